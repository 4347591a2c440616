// Elscint lossless-RICE images: the compressed element (07A1,100A) gathered
// from the input and decoded through its resolution pyramid. The image reader
// RICE_Read_Image is declared with the pipeline's readers
// (convert/core/readers.h).
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Decodes one level of a lossless-RICE stream into w x h unsigned 16-bit
// samples (malloc), or none. A call with a count other than 0 starts a stream
// at `bytes`; a call with count 0 goes on with the current stream (the
// coarser levels). w and h below 1 are refused.
uint16_t* RICE_Decode_Level(const uint8_t* bytes, int64_t count, int w, int h);

// The Rice-coded differences: blocks of 16 values sharing one option, the
// last block holding the rest.
void RICE_Decode_Residuals(uint16_t* values, int64_t count);
void RICE_Decode_Block(uint16_t* values, int count);
// The next n bits of the stream (1 <= n <= 16), most significant first.
uint32_t RICE_Get_Bits(int n);
// The number of 0 bits before the next 1 bit, which is consumed.
uint32_t RICE_Get_FS();
void RICE_Build_Zero_Table();
// The sample of a mapped difference from its predictor.
uint16_t RICE_Unmap(uint16_t predictor, uint16_t mapped);

// What an Elscint element gathering found: the joined values of the
// consecutive (07A1,100A) elements from `ima_offset` on and the code named by
// (07A1,1011) (0 none, 1 "PMSCT_RGB1", 2 "PMSCT_RLE1").
struct Elscint_Stream {
  uint8_t* bytes = nullptr;  // malloc; none when nothing was gathered
  int64_t size = 0;
  int kind = 0;
};
// The element walk of the RICE reader (`pmsct` false: an element of another
// group fails the read, (07A1,1010) and (07A1,1011) end the gathering) and of
// the PMSCT reader (`pmsct` true: another group ends the gathering, 1010 is
// passed over and 1011 names the code). false after a reported failure.
bool Elscint_Gather(HWND owner, Image_Header* ima, const char* source, bool pmsct, Elscint_Stream* out);

// The entry traces of the RICE and PMSCT readers: the reader's name and the
// record's byte order and VR mode.
void Elscint_Trace_Entry(HWND owner, const char* reader, const Image_Header* ima);

// The code name test of (07A1,1011): the value's first min(length, 9) bytes
// against those of each name; 0, 1 or 2 as in Elscint_Stream::kind.
int Elscint_Code_Kind(const uint8_t* value, int64_t length);
