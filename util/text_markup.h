// Display codes of message texts as string literals, for building marked-up
// texts at compile time. Each code stands as a literal of its own, so that a
// following letter is never read as a further hexadecimal digit of the escape.
// The values are those of the Text_Markup enum of util/message.h.
#pragma once

#define MK_BLUE "\x01"
#define MK_BLACK "\x02"
#define MK_WHITE "\x03"
#define MK_RED "\x04"
#define MK_YELLOW "\x05"
#define MK_GREEN "\x06"
#define MK_NORMAL "\xF0"
#define MK_BOLD "\xF1"
#define MK_OBLIQUE "\xF2"

// Message prefixes: four blanks, "ERROR:" or "WARNING:" in bold colour, then
// black and one blank. The _NORMAL forms also return to the normal font
// before black; the _BARE forms have no leading blanks and no trailing blank
// (the input failure texts and the readers whose texts start flush).
#define MK_ERROR "    " MK_BOLD MK_RED "ERROR:" MK_BLACK " "
#define MK_ERROR_NORMAL "    " MK_BOLD MK_RED "ERROR:" MK_NORMAL MK_BLACK " "
#define MK_ERROR_BARE MK_BOLD MK_RED "ERROR:" MK_BLACK
#define MK_WARNING "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " "
#define MK_WARNING_NORMAL "    " MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " "
#define MK_WARNING_BARE MK_BOLD MK_YELLOW "WARNING:" MK_BLACK
// "(gggg,eeee)" with the numbers in blue.
#define MK_TAG "(" MK_BLUE "%04x" MK_BLACK "," MK_BLUE "%04x" MK_BLACK ")"
