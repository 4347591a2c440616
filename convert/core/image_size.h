// What an input may make the program allocate for its pixels: the one rule
// that every image read goes by before the image's buffer is made (the
// pipeline's image read for every record, and the decoders whose streams
// declare a size of their own).
//
// An image of at most kImageFreeBytes bytes may come from any input: a short
// file is padded, as a truncated image needs. A larger image must be one that
// the bytes holding it can plausibly fill: samples stored as they are need at
// least 1 / kPlainShortfall of the image present; coded samples give at most
// kCodedExpansion bytes of image per byte of data. Anything else is refused
// with one message before anything is allocated.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int64_t kImageFreeBytes = int64_t{1} << 24;
constexpr int64_t kPlainShortfall = 16;
constexpr int64_t kCodedExpansion = 2048;

enum class Image_Data : uint8_t { PLAIN, CODED };

// The image a header or a stream declares.
struct Image_Claim {
  int64_t x = 0, y = 0;      // pixels of one image
  int64_t images = 1;        // images of that size
  int64_t pixel_bytes = 1;   // bytes one pixel takes once read, all its samples
};

// Bytes of the claimed image; -1 when a factor is negative or the product
// does not fit 63 bits.
int64_t Image_Claim_Bytes(const Image_Claim& claim);

// Whether `data_bytes` bytes of data of the given kind can hold the claimed
// image. When they cannot, reports at the error kind
//   "    ERROR: Image of %lldx%lld pixels x %lld (%s) is more than %s of data can hold!"
// and gives false.
bool Image_Claim_Allowed(HWND owner, const Image_Claim& claim, int64_t data_bytes, Image_Data kind);

// The record's image: x by y pixels, z x t images, pix_plane samples a pixel
// (at least one), each of pix_store bits taking whole bytes (a sample
// narrower than a byte takes one once unpacked).
Image_Claim Image_Record_Claim(const Image_Header* ima);
// The bytes the record's pixels come from: the input's size, or the size of
// the data file that `file_data` names beside a file input when that one is
// larger.
int64_t Image_Record_Data_Bytes(const Image_Header* ima);
// Samples of compression 0 and 255 (the generic read) and of 0x80 (a DICOM
// data set's native data) are stored as they are; every other code is a
// coding.
Image_Data Image_Record_Data_Kind(const Image_Header* ima);
