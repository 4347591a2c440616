// The viewer's message sink: where every library message goes once the
// program has installed it (message area, boxes, console, trace, audit and
// error-log files), the ring that carries texts of other threads to the
// message area, the trace header and the run-time trace level switch.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win_types.h"
#include "tools/input.h"

// WM_USER + 1: texts wait in the message ring.
constexpr UINT WM_THREAD_MESSAGES = 0x0400 + 1;

constexpr int MESSAGE_RING_SLOTS = 128;
constexpr int MESSAGE_RING_SLOT_SIZE = 1024;

struct Message_Ring_Type {
  char text[MESSAGE_RING_SLOTS][MESSAGE_RING_SLOT_SIZE];
  uint16_t head;  // next slot to write
  uint16_t tail;  // next slot to read; head == tail: empty
};
extern Message_Ring_Type Message_Ring;

// Once-per-run flags: the error log's dated header was written, the
// scratch-folder box was shown.
extern uint8_t Sink_Error_Log_Header_Done;
extern uint8_t Sink_Scratch_Warning_Done;

// Forgets the warning noted last; the next warning written into the message
// area is noted with the count of lines written there before it.
void Sink_Note_Warnings();
// The message area's count of lines written (`Text::lines_written`) when the
// first warning since Sink_Note_Warnings was written, -1 when none was.
int64_t Sink_First_Warning_Line();

// The handler installed in Error_Callback. 1, or 0 for a question answered No.
int32_t Sink_Message(HWND owner, uint32_t kind, const char* text);
// Opens a log file for appending (a name without folder lies in Scratch_Dir);
// null when its folder cannot be made or the file does not open.
FILE* Sink_Open_File(const char* name);
// Restarts the trace file and writes the trace header through Error_Fct.
void Sink_Write_Header();
// Ctrl with a digit: 0 turns tracing off, 1 sets level 1, 2..9 level 2.
void Trace_Set_Level(Tools_Key key);

// Takes the oldest unread text of the ring into `out` (at least
// MESSAGE_RING_SLOT_SIZE bytes); false when the ring is empty.
bool Message_Ring_Take(char* out);
