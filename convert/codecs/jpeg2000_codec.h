// JPEG-2000 code streams and JP2 files held in memory, decoded whole by
// OpenJPEG (libopenjp2): the one decoder of the DICOM frames and of the
// JPEG-2000 picture files.
#pragma once

#include <openjpeg.h>

#include <cstdint>

// Decodes `length` bytes of a raw code stream (OPJ_CODEC_J2K) or of a JP2
// file (OPJ_CODEC_JP2); the library's messages go to the trace. The image,
// which the caller releases with opj_image_destroy, or none when the stream
// does not decode to its end (cut or damaged) or gives no samples.
opj_image_t* JPEG2000_Decode(const uint8_t* data, int64_t length, OPJ_CODEC_FORMAT format);

// The sample of component c at pixel (x, y) of component 0's grid: a
// subsampled component gives the sample that covers the pixel, 0 when it has
// none.
int32_t JPEG2000_Sample_At(const opj_image_t* image, int c, uint32_t x, uint32_t y);
