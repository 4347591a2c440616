// The ten read positions shared by every reader of a memory stream (the
// conversion library's stream input and the DICOM library's loads of values
// left in the input), taken in turn.
#pragma once

#include <cstdint>

extern int32_t Stream_Position_Ring[10];
extern int32_t Stream_Position_Index;

// Takes the next read position, set to 0; returns its slot.
int Stream_Position_Take();
