// Picker IIF files: frames of MR pixels followed by a tail, a chain of blocks
// of coded values (one block per frame) that the decoder turns into records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "platform/win_types.h"

constexpr int kIIF_Codes = 0x6100;

struct IIF_Tail_Entry {
  uint8_t defined = 0;
  uint16_t type = 0;
  uint16_t size = 0;
  int32_t value = 0;
};

struct IIF_Buffer {
  int size = 0;
  const uint8_t* data = nullptr;
};

// Reader state shared by the frame reader and the tail decoder.
extern IIF_Tail_Entry IIF_Tail_Table[kIIF_Codes];
extern uint8_t IIF_Flip_Head_Feet;
extern uint8_t IIF_Flip_Ante_Post;
extern int IIF_Series_Images[100];
extern int IIF_Series_Step;

// Typed getters of a coded value; false after a warning when the entry is
// refused.
bool IIF_Tail_Get_Int(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf, std::vector<int32_t>* out);
bool IIF_Tail_Get_Float(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf, std::vector<float>* out);
bool IIF_Tail_Get_Str(HWND owner, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf, std::string* out);

// The dump line of one table entry at `kind`, or the column header for code
// 0; written only while the trace level reaches the kind.
void IIF_Tail_Stool(HWND owner, uint32_t kind, int code, const IIF_Tail_Entry* table, const IIF_Buffer& buf);
// Decodes one block into record `*frame` of the list; 0 when a needed code
// was refused.
int IIF_Tail_Parse(HWND owner, const IIF_Buffer& buf, const IIF_Tail_Entry* table, int* frame, Image_Header_List* list);
// Walks the blocks from the first line at `pos`; 1 when the chain ended
// normally.
int IIF_Tail_Read(HWND owner, const IIF_Buffer& buf, int pos, int lines, int* frame, Image_Header_List* list);
