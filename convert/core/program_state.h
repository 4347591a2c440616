// The conversion library's program-wide hooks and flags, gathered in one
// place: Conv_State_Reset puts every one back to its value at start, as a
// host program or a test starts from them.
#pragma once

void Conv_State_Reset();
