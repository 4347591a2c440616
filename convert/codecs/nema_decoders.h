// Frame decoders of DICOM pixel data. Each takes the owner window, the record,
// a frame's (or the whole pixel data's) bytes and their size, and returns a
// new buffer of decoded pixels, or none. A frame decoder's buffer holds one
// frame of the record as the record stands after the call (x * y * planes *
// bits allocated / 8 bytes); the whole-data decoders' buffer holds every
// frame of it. NEMA_Decompress_RLE and
// NEMA_Decompress_JPG take over the buffer they are given; the others leave it
// to the caller.
#pragma once

#include <cstdint>
#include <string>

#include "convert/core/image_header.h"

uint8_t* NEMA_Decompress_RLE(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
uint8_t* NEMA_Decompress_JPG(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
uint8_t* NEMA_Decompress_GDI(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
uint8_t* NEMA_Decompress_PVRG(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
uint8_t* NEMA_Decompress_Lossless(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
uint8_t* NEMA_Decompress_JasPer(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
// The bytes a pixel takes in the frame NEMA_Decompress_JasPer gives for the
// record it has described: grey two, colour of up to 8 bits four (three
// used), wider colour six.
int64_t NEMA_JasPer_Pixel_Bytes(const Image_Header* ima);

// The JPEG and JPEG-2000 decoders give YCbCr frames as RGB: a record whose
// photometric interpretation names a YBR model is said to be RGB (the
// partial-range names as DICOM spells them too, so that the conversion of
// stored samples never runs over decoded RGB). False after an allocation
// failure (reported).
bool NEMA_Decoded_Ybr_Is_Rgb(HWND owner, Image_Header* ima);

// The record's photometric interpretation over the frames of a record of
// several: the file's text is put back before each later frame (a decoder
// names the model it produced, RGB, and every frame is decoded as the file
// says its samples are coded), and after the last frame the record keeps the
// text that the last decoded frame left.
class NEMA_Frame_Photometric {
 public:
  explicit NEMA_Frame_Photometric(const Image_Header* ima);
  void Before(Image_Header* ima, int64_t frame) const;
  void Decoded(const Image_Header* ima);
  void End(Image_Header* ima) const;

 private:
  bool had_ = false, decoded_ = false, made_had_ = false;
  std::string text_, made_;
};

// The decoders the DICOM pixel path calls, looked up at run time so that
// tests can put scripted decoders in their place (NEMA_Decoders_Swap
// restores the table when it goes out of scope).
typedef uint8_t* (*NEMA_Decoder_Fct)(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size);
struct NEMA_Decoders {
  NEMA_Decoder_Fct rle;
  NEMA_Decoder_Fct jpg;
  NEMA_Decoder_Fct gdi;
  NEMA_Decoder_Fct pvrg;
  NEMA_Decoder_Fct lossless;
  NEMA_Decoder_Fct jasper;
};
const NEMA_Decoders& NEMA_Decoders_Get();

class NEMA_Decoders_Swap {
 public:
  NEMA_Decoders_Swap();
  NEMA_Decoders_Swap(const NEMA_Decoders_Swap&) = delete;
  NEMA_Decoders_Swap& operator=(const NEMA_Decoders_Swap&) = delete;
  ~NEMA_Decoders_Swap();
  NEMA_Decoders& decoders();

 private:
  NEMA_Decoders saved_;
};
