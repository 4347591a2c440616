// Steps shared by the two X-ray angiography readers (run files of
// lossless-JPEG or raw 8-bit frames, with their study data in companion
// files), and the stages the tests reach.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Set once the multi-part warning of each reader was written in this run.
extern uint8_t Camtronics_Multipart_Done;
extern uint8_t Optimed_Multipart_Done;

// Appends a copy of the list's first record as slot `count` (the list then
// holding count + 1 records and its null slot). The copy, or none after a
// memory error (reported; the list stays valid).
Image_Header* XA_Append_Copy(HWND owner, Image_Header_List* list, int count, const char* source, int line);

// Reads `head_size` bytes at the record's `ima_offset`, then the frame data
// whose length `data_length` gives from them. The data (free), or none: a
// read failure (reported) leaves *length at -1, a length of 0 or less is
// given back in *length without a message.
uint8_t* XA_Read_Frame(HWND owner, const Image_Header* ima, const char* source, uint8_t* head, int head_size,
                       int64_t (*data_length)(const uint8_t*), int64_t* length);

// Decodes one lossless JPEG frame into the record's pixels. The frame must
// have the record's width and height and hold the bytes it describes. 1, or
// 0 after "Unable to read JPEG image".
int XA_Lossless_Pixels(HWND owner, Image_Header* ima, const uint8_t* stream, int64_t length);

// Dump_Kind lowered by `steps` for the frames after the first, never below
// the kind that writes nothing (10).
uint32_t XA_Lowered_Dump_Kind(int steps);

int Camtronics_XA_Read_Exam(HWND owner, const uint8_t* bytes, int64_t size, Image_Header* ima);
int Camtronics_XA_Read_Run(HWND owner, const uint8_t* header, Image_Header* ima);

int Optimed_Read_ARCHIVE_PAT(HWND owner, const uint8_t* bytes, int64_t size, Image_Header* ima, int inject_num);
int Optimed_Read_Header_2(HWND owner, const uint8_t* head);
