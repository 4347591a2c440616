// JPEG-2000 code streams and JP2 files held in memory, decoded whole by
// OpenJPEG (libopenjp2): the one decoder of the DICOM frames and of the
// JPEG-2000 picture files.
#pragma once

#include <openjpeg.h>

#include <cstdint>

// The image a code stream's header describes: its width and height (the
// grid of its least subsampled component, the image area when none is) and
// its components.
struct JPEG2000_Shape {
  uint32_t width = 0, height = 0, components = 0;
  bool operator==(const JPEG2000_Shape&) const = default;
};

// The threads a decode may use: where the library was built for threads, as
// many as the cores the calling thread may run on, else one; a
// JPEG2000_Threads_Scope holds them to `most` (at least one) on its thread
// while it lives (a decode that runs beside others).
int JPEG2000_Threads();
class JPEG2000_Threads_Scope {
 public:
  explicit JPEG2000_Threads_Scope(int most);
  ~JPEG2000_Threads_Scope();
  JPEG2000_Threads_Scope(const JPEG2000_Threads_Scope&) = delete;
  JPEG2000_Threads_Scope& operator=(const JPEG2000_Threads_Scope&) = delete;

 private:
  int saved_;
};

// Decodes `length` bytes of a raw code stream (OPJ_CODEC_J2K) or of a JP2
// file (OPJ_CODEC_JP2) with JPEG2000_Threads() threads; the library's
// messages go to the trace, in the order the library gave them, once the
// decode is over (the library may give them on its own threads). The stream is
// decoded only when its header describes the `expected` image: the library
// allocates by the header, so a header that says more than the caller takes
// stops the decode before anything is allocated. `found`, when given,
// receives what the header describes (zeros when it does not read). The
// image, which the caller releases with opj_image_destroy, or none when the
// header describes another image, or the stream does not decode to its end
// (cut or damaged) or gives no samples.
opj_image_t* JPEG2000_Decode(const uint8_t* data, int64_t length, OPJ_CODEC_FORMAT format,
                             const JPEG2000_Shape& expected, JPEG2000_Shape* found = nullptr);

// The shape of an image: the grid of its least subsampled component across
// and down, and its components.
JPEG2000_Shape JPEG2000_Grid(const opj_image_t* image);

// The sample of component c at pixel (x, y) of the image's grid
// (JPEG2000_Grid): a subsampled component gives the sample that covers the
// pixel (the last of its row or column past its end), 0 when it has none.
int32_t JPEG2000_Sample_At(const opj_image_t* image, int c, uint32_t x, uint32_t y);

// The samples of component c under the first w pixels of row y of the
// image's grid, as JPEG2000_Sample_At gives them, into out[0..w).
void JPEG2000_Row(const opj_image_t* image, int c, uint32_t y, uint32_t w, int32_t* out);

// Whether a picture of three components is YCbCr by its layout: its second
// component subsampled otherwise than its first (the component transform of a
// code stream needs components of one size), as OpenJPEG's tools take it.
bool JPEG2000_Chroma_Subsampled(const opj_image_t* image);

// A pixel's Y, Cb and Cr of `prec` bits (chroma centred on half the range)
// turned into R, G and B in place, each held to 0..2^prec - 1, by the
// formulas of OpenJPEG's tools.
void JPEG2000_Ycc_To_Rgb(int32_t v[3], int prec);
