// SOMATOM DR CT files: the plain image file (format 55) and its tape copy
// (format 56, a 64-byte tape header in front and every block 2048 bytes
// further on). The block decoders and the expansion of compressed images.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int kSomatomDR_Tape_Size = 64;
constexpr int kSomatomDR_Binary_Size = 512;
constexpr int kSomatomDR_Annotation_Size = 1024;

int Siemens_Somatom_DR_Read_Tape_Header(HWND owner, const uint8_t* tape, Image_Header* ima);
int Siemens_Somatom_DR_Read_Binary_Info(HWND owner, const uint8_t* info, Image_Header* ima);
int Siemens_Somatom_DR_Read_Annotation(HWND owner, const uint8_t* note, Image_Header* ima);
// Expands `n` compressed bytes (the row table, then the delta stream) into
// `data`: 1, or 0 when the buffer cannot be had or the bytes do not hold the
// image (a negative margin, a short table or stream; reported).
int Siemens_Somatom_DR_Uncompress(HWND owner, Image_Header* ima, const uint8_t* bytes, int64_t n);
// The model text of a model designation code.
const char* Siemens_Somatom_DR_Model(int code);
