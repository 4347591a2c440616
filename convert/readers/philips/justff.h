// JUSTFF files: a magic word, a start byte, then tagged items (tag, type,
// length, data) up to the pixel item.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "util/date_time.h"

// Item types.
enum JUSTFF_Type : int {
  JUSTFF_BYTE = 1,
  JUSTFF_SHORT = 2,
  JUSTFF_INT = 3,
  JUSTFF_FLOAT = 4,
  JUSTFF_TEXT = 5,
  JUSTFF_BLOCK = 6,
  JUSTFF_DATE = 7,
  JUSTFF_TIME = 8,
};

// The tag decoder: fills the record from one item's data (`length` bytes,
// not terminated); 1.
int Philips_JUSTFF_Read_Header_2(Image_Header* ima, int tag, int type, uint32_t length, const uint8_t* data);

// Value converters; a type or length that does not fit is reported and
// gives 0, 0.0, none, or leaves the record as it was.
int JUSTFF_Get_Int(int type, uint32_t length, const uint8_t* data);
float JUSTFF_Get_Float(int type, uint32_t length, const uint8_t* data);
char* JUSTFF_Get_Str(int type, uint32_t length, const uint8_t* data);  // malloc, the caller frees
void JUSTFF_Get_Date(Date_Record* date, int type, uint32_t length, const uint8_t* data);
void JUSTFF_Get_Time(Time_Record* time, int type, uint32_t length, const uint8_t* data);
