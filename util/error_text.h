// Texts for error numbers: the runtime's text of an errno value, the decorated
// text of a Windows-style error code of the platform layer, the name of the
// common dialogs' last extended error, and OpenGL error names.
#pragma once

#include <cstdint>

// The runtime's text for the number (the calling thread's errno when 0), in
// a small per-thread ring that stays valid for a few further calls.
const char* Error_Text_Errno(int error_number);

// "(facility=...) [NAME] " followed by the system text of the code (the
// thread's last error when 0), or "--- ? ---" when the code has no system
// text. One text per thread, rebuilt by every call, at most 255 characters.
const char* Error_Text_Windows(uint32_t code);

// The name of the common dialogs' last extended error, or null when it is 0
// or unknown.
const char* Error_Text_Dialog();

const char* Error_Text_OpenGL(uint32_t code);

// The bracketed name of a Windows error code (its low 16 bits), or null.
const char* Error_Code_Name(uint32_t code);

// The Windows error code that stands for an errno value.
uint32_t Error_Code_From_Errno(int error_number);
