// Fonar MR studies: a header file of tagged records (identification,
// patient, scan, pilot and image records) and, beside it, the pixel file of
// the same name without the extension. The walk turns the image and pilot
// records into one record per series; the parsers fill the texts.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/core/image_header.h"
#include "util/swab.h"

// Set once the memory-stream refusal has been written in this run.
extern uint8_t Fonar_Multipart_Done;

// The walk's state for one header file. The record has no working fields for
// readers, so the walk keeps its own: the current series (-1 before the first
// image or pilot), the angles that started it, each series record's count of
// images and pilots, and where the next image's pixels begin in the pixel file.
struct Fonar_Walk {
  int series = -1;
  bool angles_set = false;
  int16_t angle_1 = 0;
  int16_t angle_2 = 0;
  std::vector<int> counts = std::vector<int>(1, 0);
  int64_t data_offset = 0;
};

// One record as the handlers see it: the bytes from the tag's '!' on, and
// how many of them belong to the record (its length less the two length
// bytes). Fields outside the record read as absent.
struct Fonar_Record {
  const uint8_t* bytes;
  int length;

  bool Has(int offset, int n) const { return offset >= 0 && n >= 0 && offset + n <= length; }
};

typedef int64_t (*Fonar_Handler)(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);

// Walks the records of a header file of `size` bytes; always 1.
int Fonar_Read_Header_2(HWND owner, const uint8_t* buffer, int64_t size, Image_Header_List* list, Fonar_Walk* walk);
// Adds an image (1) or pilot (0) record to the current series, starting a new
// series first when the angles changed; its image size in bytes, or 0 after
// a memory error.
int64_t Fonar_Add_Image(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk, int image_flag,
                        Swab_Mode mode);
// The orientation vectors of a series record from the angles and the edge
// labels of its first record; 0 when a label is not known.
int Fonar_Orientation(HWND owner, const Fonar_Record& rec, Image_Header* series, Swab_Mode mode);

int64_t Fonar_Read_IMG02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_IMG03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_SCT02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_SCT03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_IND(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_PAT00(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_PAT03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_SCN02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);
int64_t Fonar_Read_SCN03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk);

// A series time text as the parser stores it: "hh:mm AM" and "hh:mm PM"
// become 24-hour "hh:mm"; other texts stay.
void Fonar_Time_Text(char* text);
