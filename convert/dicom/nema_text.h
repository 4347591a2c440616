// Marked-up message prefixes of the DICOM reader. Display codes stand as
// separate literals so that a following letter is never read as a further
// hexadecimal digit of the escape.
#pragma once

#define NT_BLUE "\x01"
#define NT_BLACK "\x02"
#define NT_RED "\x04"
#define NT_YELLOW "\x05"
#define NT_BOLD "\xF1"
// "    WARNING: " and "    ERROR: " in bold colour, the rest in black.
#define NT_WARNING "    " NT_BOLD NT_YELLOW "WARNING:" NT_BLACK " "
#define NT_ERROR "    " NT_BOLD NT_RED "ERROR:" NT_BLACK " "
// "(gggg,eeee)" with the numbers in blue.
#define NT_TAG "(" NT_BLUE "%04x" NT_BLACK "," NT_BLUE "%04x" NT_BLACK ")"
