// PET station text export files: a preamble, a dictionary of groups and
// their keys, and data lines of '|'-separated values with the pixels of each
// image inside the text as a blob of raw bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/core/image_header.h"

// The reader's limits: group definitions and frames of one file, and the
// highest slice number an image may give (the most images the pipeline
// takes from one file).
constexpr int kGemsPetMaxGroups = 20;
constexpr int kGemsPetMaxFrames = 20;
constexpr int kGemsPetMaxSlice = 8000;
constexpr int kGemsPetIdRoom = 256;  // ids keep at most 255 characters

// One image group line.
struct GE_GEMS_PET_Image {
  char image_id[kGemsPetIdRoom];
  char image_set_id[kGemsPetIdRoom];
  char frame_id[kGemsPetIdRoom];
  int32_t slice_number;
  int32_t index;  // image_time + 1; 0 marks an empty slot
  uint16_t width;
  uint16_t height;
  uint16_t depth;
  float thickness;
  float pixel_width;
  float pixel_height;
  Vect position;
  int32_t blob_offset;
  int32_t blob_id;
  float scale_factor;
  float min_pixel_value;
  float max_pixel_value;
  int32_t total_counts;
  float image_duration;
  int32_t compression;
  Date_Record date;
  Time_Record time;
};

// One frame group line and the images placed into it by slice number.
struct GE_GEMS_PET_Frame {
  char frame_id[kGemsPetIdRoom];
  float table_height;
  float start_location;
  int32_t slice_count;
  int32_t nb_present;
  int32_t first_present;
  int32_t last_present;
  int32_t last_index;
  Date_Record date;
  Time_Record time;
  // Slot i holds slice number i + 1; grown to the highest slice placed.
  std::vector<GE_GEMS_PET_Image> slots;
};

// Cuts a line at every '|' (made a NUL byte): a token starts the line and
// follows every '|' but a last one. An empty line has no token.
// Tokens are appended to `tokens`; a failed growth is reported, leaves it
// empty and gives 0.
int GE_GEMS_PET_Split_Tokens(char* line, std::vector<char*>* tokens);

// Copies one image group record into another, member by member; the date
// and time texts are shared, not duplicated: `dest` takes them over. Gives
// `dest`.
GE_GEMS_PET_Image* GE_GEMS_PET_Image_Copy(GE_GEMS_PET_Image* dest, const GE_GEMS_PET_Image* src);

// The group parsers: keys (the definition's tokens, absent for an empty
// one) pair with values by position; position 0 is the group name.
int GE_GEMS_PET_Group_Patient(Image_Header* ima, int count, char** keys, char** values);
int GE_GEMS_PET_Group_Exam(Image_Header* ima, int count, char** keys, char** values);
int GE_GEMS_PET_Group_Scan(Image_Header* ima, int count, char** keys, char** values);
int GE_GEMS_PET_Group_Imageset(Image_Header* ima, int count, char** keys, char** values);
int GE_GEMS_PET_Group_Frame(GE_GEMS_PET_Frame* frame, int count, char** keys, char** values);
// Clears `image` (without releasing anything it held) and fills it.
GE_GEMS_PET_Image* GE_GEMS_PET_Group_Image(GE_GEMS_PET_Image* image, int count, char** keys, char** values);

void GE_GEMS_PET_Set_Date(Date_Record* date, const char* value);
void GE_GEMS_PET_Set_Time(Time_Record* time, const char* value);

// Walks the groups of a whole file held in `data` (`size` bytes and a NUL
// behind them; changed in place) and leaves one record per image in the
// list. The number of frames plus one, or 0 on failure.
int GE_GEMS_PET_Read_Groups(HWND owner, char* data, int64_t size, Image_Header_List* list);
