// JPEG files, JPEG-2000 files in their box structure and bare JPEG-2000 code
// streams. The header step reads the file once to analyse its markers; the
// image step, shared with the ATL stills, the JPEG-coded DICOM records and
// the pictures of the LEAD and Pegasus files, decodes grey frames through
// the program's codec and lossless decoder, JPEG-2000 pictures through
// OpenJPEG, and hands colour frames to the picture service reader.
#include "convert/readers/open/jpeg.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/jpeg2000_codec.h"
#include "convert/codecs/jpeg_codec.h"
#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/jpeg_markers.h"
#include "convert/core/format_codes.h"
#include "convert/core/image_postproc.h"
#include "convert/core/pixel.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/readers/open/gdi_picture.h"
#include "convert/readers/open/jpeg_handlers.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_JPEG";
constexpr int32_t kSignedRangeLimit = 10000;
constexpr const char* kUnreadable = "Unable to read JPEG image";

// The decimal run of digits that ends `name`, removed from it; false when
// the name does not end in a digit.
bool Take_Number(std::string* name, uint32_t* value) {
  size_t end = name->size();
  size_t start = end;
  while (start > 0 && (*name)[start - 1] >= '0' && (*name)[start - 1] <= '9') --start;
  if (start == end) return false;
  uint64_t v = 0;
  for (size_t i = start; i < end; ++i) {
    v = v * 10 + static_cast<uint64_t>((*name)[i] - '0');
    if (v > UINT32_MAX) v = UINT32_MAX;
  }
  *value = static_cast<uint32_t>(v);
  name->resize(start);
  return true;
}

// The JP2 signature box opens the buffer.
bool Is_JP2(const uint8_t* data, int32_t length) {
  static const uint8_t kSignature[8] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
  return length >= 8 && memcmp(data, kSignature, 8) == 0;
}

// Cuts the name behind its last digit; false when no digit remains.
bool Cut_Behind_Last_Digit(std::string* name) {
  const size_t last = name->find_last_of("0123456789");
  if (last == std::string::npos) return false;
  name->resize(last + 1);
  return true;
}

}  // namespace

void JPEG_Name_Numbers(const char* path, Image_Header* ima) {
  std::string name = Path_Split(path).name;
  if (!Cut_Behind_Last_Digit(&name)) return;
  Take_Number(&name, &ima->g1.image_num);
  if (!name.empty() && Cut_Behind_Last_Digit(&name)) Take_Number(&name, &ima->g1.series_num);
}

int32_t JPEG_Stream_Offset(const uint8_t* data, int32_t length, Image_Header* ima) {
  if (!Is_JP2(data, length)) return 0;
  const int32_t offset = JPG2K_Box(data, length, ima);
  return offset >= 0 && offset <= length ? offset : 0;
}

bool JPEG_Apply_Storage_Code(Image_Header* ima, int code) {
  Image_Group_2& g2 = ima->g2;
  switch (code) {
    case JPEG_STORE_LOSSLESS:
    case JPEG_STORE_JPEG2000:
      g2.compression = static_cast<uint16_t>(code);
      g2.pix_swap = 0;
      return true;
    case JPEG_STORE_DCT_GREY:
      g2.compression = static_cast<uint16_t>(code);
      g2.pix_swap = g2.pix_size > 8 ? 1 : 0;
      return true;
    case JPEG_STORE_JPEG_LS:
    case JPEG_STORE_ARITHMETIC:
    case JPEG_STORE_COLOUR:
      g2.compression = JPEG_STORE_COLOUR;
      g2.pix_store = 8;
      g2.pix_size = 8;
      g2.pix_plane = 4;
      g2.pix_config = 0;
      g2.pix_sign = 0;
      g2.pix_swap = 0;
      g2.pix_high_bit = 7;
      ima->z = 1;
      ima->t = 1;
      return true;
    default:
      return false;
  }
}

void JPEG_Signed_Test(HWND owner, Image_Header* ima) {
  Image_Group_2& g2 = ima->g2;
  if (g2.pix_plane != 1) return;
  Image_Image_Min_Max(owner, ima);
  const int32_t delta_1 = g2.pix_max - g2.pix_min;
  Error_Fct(owner, KIND_TRACE3, "JPEG_Read_Image: delta_1 = %d", delta_1);
  if (delta_1 <= kSignedRangeLimit) return;
  g2.pix_type = static_cast<uint8_t>(g2.pix_type | 1);
  g2.pix_sign = 1;
  g2.pix_min = g2.pix_max = 0;
  Image_Image_Min_Max(owner, ima);
  const int32_t delta_2 = g2.pix_max - g2.pix_min;
  Error_Fct(owner, KIND_TRACE3, "JPEG_Read_Image: delta_2 = %d", delta_2);
  // On equal ranges the signed reading stays: no sample lies above the
  // signed maximum, so no value changes.
  if (delta_1 < delta_2) {
    g2.pix_type = static_cast<uint8_t>(g2.pix_type & ~1u);
    g2.pix_sign = 0;
    g2.pix_min = g2.pix_max = 0;
  }
}

namespace {

// The planes a JPEG-2000 picture's record takes of the channels the decoder
// gives: the first of two (grey and alpha), the first three of more (colour
// and alpha), else all.
uint32_t JPEG2000_Record_Planes(uint32_t channels) { return channels == 2 ? 1 : std::min<uint32_t>(channels, 3); }

// The record of a JPEG-2000 picture as the decoder gives it: the channels and
// bits of a JP2 file's palette; grey of grey and alpha; colour unsigned (the
// samples of signed colour are clipped to it) at the bits of its widest
// component; the sign of grey and the byte order as the code stream states
// them.
void JPEG2000_Describe(Image_Header* ima, const uint8_t* file, int32_t length, int32_t offset) {
  Image_Group_2& g2 = ima->g2;
  int32_t bits = g2.pix_size;
  int32_t channels = g2.pix_plane;
  const int32_t palette = Is_JP2(file, length) ? JPG2K_Palette(file, length, bits, &bits) : 0;
  if (palette) channels = palette;
  g2.pix_plane = static_cast<uint8_t>(JPEG2000_Record_Planes(static_cast<uint32_t>(channels)));
  if (!palette && g2.pix_plane > 1)
    bits = std::max(bits, JPG2K_Stream_Bits(file + offset, length - offset, g2.pix_plane));
  g2.pix_size = static_cast<uint16_t>(bits);
  g2.pix_store = static_cast<uint16_t>((bits + 7) / 8 * 8);
  if (palette || g2.pix_plane > 1) g2.pix_sign = 0;
  ima->flags |= IMA_SAMPLES_STATED;
}

}  // namespace

int JPEG_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in JPEG_Read_Header()");
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_sign = 0;
  ima->flags = 0x4;
  if (ima->input_type == INPUT_FILE && ima->g1.image_num == 0) JPEG_Name_Numbers(ima->input, ima);
  if (ima->modality == 0) ima->modality = Modality_Letters('S', 'C');

  std::vector<uint8_t> bytes;
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read_All(&bytes, __LINE__)) return 0;
  }
  const int32_t length = static_cast<int32_t>(bytes.size());
  const int32_t offset = JPEG_Stream_Offset(bytes.data(), length, ima);
  const uint8_t* stream = bytes.data() + offset;
  if (length - offset < 2 || stream[0] != 0xFF || (stream[1] != 0xD8 && stream[1] != 0x4F)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "invalid JPEG stream!");
    return 0;
  }
  const int code = JPEG_Analyse_Header(stream, length - offset, ima);
  if (!JPEG_Apply_Storage_Code(ima, code)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "unrecognized JPEG image");
    return 0;
  }
  if (code == JPEG_STORE_JPEG2000) JPEG2000_Describe(ima, bytes.data(), length, offset);
  return 1;
}

namespace {

// The pixels of a JPEG-2000 picture laid out as the record describes them:
// x * y pixels of g2.pix_plane samples of g2.pix_store bits, interleaved, each
// sample little-endian. A JP2 file is decoded whole, so that the library
// applies its boxes (channel definitions; an sYCC colour space is turned into
// RGB here, as the library's own tools do). None, after a message when the
// picture is not the one the record describes, when it does not decode.
uint8_t* JPEG2000_Samples(HWND owner, Image_Header* ima, const uint8_t* data, int32_t length, int32_t offset,
                          int64_t* bytes) {
  const bool jp2 = Is_JP2(data, length);
  const uint32_t planes = ima->g2.pix_plane ? ima->g2.pix_plane : 1;
  const int width = ima->g2.pix_store / 8;
  auto refuse = [&](uint32_t components, uint32_t w, uint32_t h) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "JPEG-2000 picture of " MK_BLUE "%u" MK_BLACK " components of " MK_BLUE "%ux%u" MK_BLACK
                       " is not the header's " MK_BLUE "%u" MK_BLACK " of " MK_BLUE "%dx%d" MK_BLACK " at %d bits",
              components, w, h, planes, ima->x, ima->y, ima->g2.pix_store);
  };
  // The code stream's own components, on the record's grid.
  const uint32_t components = static_cast<uint32_t>(JPG2K_Stream_Components(data + offset, length - offset));
  const JPEG2000_Shape header{ima->x, ima->y, components};
  JPEG2000_Shape found;
  opj_image_t* image = jp2 ? JPEG2000_Decode(data, length, OPJ_CODEC_JP2, header, &found)
                           : JPEG2000_Decode(data + offset, length - offset, OPJ_CODEC_J2K, header, &found);
  if (!image) {
    if (found.components && !(found == header)) refuse(found.components, found.width, found.height);
    return nullptr;
  }
  const JPEG2000_Shape grid = JPEG2000_Grid(image);
  if (JPEG2000_Record_Planes(image->numcomps) != planes || grid.width != ima->x || grid.height != ima->y ||
      width < 1 || width > 4 || ima->g2.pix_store % 8 != 0) {
    refuse(image->numcomps, grid.width, grid.height);
    opj_image_destroy(image);
    return nullptr;
  }
  const int64_t pixels = static_cast<int64_t>(ima->x) * ima->y;
  *bytes = pixels * planes * width;
  auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(*bytes)));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima_in", *bytes, 1);
    opj_image_destroy(image);
    return nullptr;
  }
  const bool sycc = (image->color_space == OPJ_CLRSPC_SYCC || JPEG2000_Chroma_Subsampled(image)) && planes >= 3;
  // Colour components narrower than the record (mixed bits, a palette's
  // columns) are scaled to its bits, wider ones cut to them, as OpenJPEG's
  // tool brings components to one precision.
  const int prec = std::clamp<int>(planes > 1 ? ima->g2.pix_size : static_cast<int>(image->comps[0].prec), 1, 31);
  const int32_t top = static_cast<int32_t>((int64_t(1) << prec) - 1);
  int up[3] = {0, 0, 0}, down[3] = {0, 0, 0};
  // Signed samples of an unsigned record (colour) are clipped to its range.
  bool clip = false;
  for (uint32_t c = 0; c < planes; ++c) {
    clip = clip || (image->comps[c].sgnd && !ima->g2.pix_sign);
    const int own = std::clamp<int>(static_cast<int>(image->comps[c].prec), 1, 31);
    up[c] = std::max(prec - own, 0);
    down[c] = std::max(own - prec, 0);
  }
  uint8_t* p = out;
  std::vector<int32_t> rows(static_cast<size_t>(ima->x) * planes);
  for (uint32_t y = 0; y < ima->y; ++y) {
    for (uint32_t c = 0; c < planes; ++c) JPEG2000_Row(image, static_cast<int>(c), y, ima->x, rows.data() + c * ima->x);
    for (uint32_t x = 0; x < ima->x; ++x) {
      int32_t v[3] = {0, 0, 0};
      for (uint32_t c = 0; c < planes; ++c)
        v[c] = static_cast<int32_t>(static_cast<int64_t>(rows[c * ima->x + x]) * (int64_t(1) << up[c]) >> down[c]);
      if (sycc) JPEG2000_Ycc_To_Rgb(v, prec);
      for (uint32_t c = 0; c < planes; ++c) {
        const int32_t s = clip ? std::clamp(v[c], 0, top) : v[c];
        for (int b = 0; b < width; ++b) *p++ = static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * b));
      }
    }
  }
  opj_image_destroy(image);
  // The samples are interleaved and in little-endian order, whatever the
  // record said of the data it came from.
  ima->g2.pix_config = 0;
  ima->g2.pix_swap = 0;
  return out;
}

// Samples of the picture's `length` bytes (JP2 boxes included) by the
// record's storage code, in a buffer of at least the bytes the record
// describes; none when no decoder took it.
uint8_t* Decode_Stream(HWND owner, Image_Header* ima, const uint8_t* read, int32_t length) {
  const int32_t offset = JPEG_Stream_Offset(read, length, ima);
  const uint8_t* stream = read + offset;
  length -= offset;
  uint8_t* samples = nullptr;
  int64_t bytes = 0;
  if (ima->g2.compression == JPEG_STORE_LOSSLESS) {
    JPEG_Lossless_State ll;
    samples = JPEG_Lossless_Image(stream, length, &ll);
    if (samples) bytes = static_cast<int64_t>(ll.width) * ll.height * ll.Nf * ((ll.precision + 7) / 8);
  } else if (ima->g2.compression == JPEG_STORE_DCT_GREY) {
    JpegSetWarningHandler(JPEG_Warning_Handler);
    JpegSetErrorHandler(JPEG_Error_Handler);
    JpegSetTraceHandler(nullptr);
    int32_t width = 0, height = 0, components = 0, sample_bytes = 0;
    samples = JpegDecodeMemory(stream, length, &width, &height, &components, &sample_bytes, Trace_Mode);
    if (samples) bytes = static_cast<int64_t>(width) * height * components * sample_bytes;
  } else if (ima->g2.compression == JPEG_STORE_JPEG2000) {
    samples = JPEG2000_Samples(owner, ima, read, length + offset, offset, &bytes);
  }
  // A stream whose frame holds fewer samples than the record describes
  // would be read past its end.
  if (samples && bytes < Image_Raw_Size(ima)) {
    free(samples);
    samples = nullptr;
  }
  return samples;
}

// Decodes the picture's bytes into the record's data, reformatted; then the
// signed test, except for JPEG-2000 pictures, whose code stream says whether
// its samples are signed. 0 after the error text `failure` when no decoder
// produced samples, or when the reformatting failed.
int Decode_Picture(HWND owner, Image_Header* ima, uint8_t* read, int32_t length, const char* failure) {
  uint8_t* samples = Decode_Stream(owner, ima, read, length);
  free(read);
  if (!samples) {
    Error_Fct(owner, Error_Kind, MK_ERROR "%s", failure);
    return 0;
  }
  uint8_t* data = Image_Read_Process(owner, ima, samples);
  if (!data) {
    free(samples);
    return 0;
  }
  ima->data = data;
  if (ima->g2.compression != JPEG_STORE_JPEG2000) JPEG_Signed_Test(owner, ima);
  return 1;
}

}  // namespace

int JPEG_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in JPEG_Read_Image()");
  if (ima->g2.compression == JPEG_STORE_COLOUR) return GDI_Read_Image(owner, ima);

  uint8_t* read = nullptr;
  int32_t length = 0;
  {
    Reader_Input in(owner, kSource);
    bool opened = false;
    if (ima->input_type == INPUT_FILE)
      opened = in.Open_File(ima->file_data && *ima->file_data ? ima->file_data : ima->input, __LINE__);
    else
      opened = in.Open(ima, __LINE__);
    if (!opened || !in.Seek(ima->ima_offset, __LINE__)) return 0;
    length = ima->file_size - ima->ima_offset;
    if (length <= 0) {
      Error_Fct(owner, Error_Kind, MK_ERROR "Unable to read JPEG image");
      return 0;
    }
    read = in.Read_New(length, "ima_in", __LINE__);
    if (!read) return 0;
  }
  return Decode_Picture(owner, ima, read, length, kUnreadable);
}

int JPEG_Read_Picture_File(HWND owner, Image_Header* ima, const char* failure) {
  if (!JPEG_Apply_Storage_Code(ima, ima->g2.compression)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "%s", failure);
    return 0;
  }
  // The pixel kind follows the description the storage code gave.
  ima->g2.pix_type = 0;
  Image_Pixel_Type_Set(owner, ima);
  const char* path = ima->file_data && *ima->file_data ? ima->file_data : ima->input;
  if (ima->g2.compression == JPEG_STORE_COLOUR) {
    if (GDI_Read_Image_File(owner, ima, path)) return 1;
    Error_Fct(owner, Error_Kind, MK_ERROR "%s", failure);
    return 0;
  }
  uint8_t* read = nullptr;
  int64_t length = 0;
  {
    Reader_Input in(owner, kSource);
    const bool opened = ima->input_type == INPUT_FILE ? in.Open_File(path, __LINE__) : in.Open(ima, __LINE__);
    if (!opened) return 0;
    length = in.Size();
    if (length <= 0 || length > INT32_MAX) {
      Error_Fct(owner, Error_Kind, MK_ERROR "%s", failure);
      return 0;
    }
    read = in.Read_New(length, "ima_in", __LINE__);
    if (!read) return 0;
  }
  return Decode_Picture(owner, ima, read, static_cast<int32_t>(length), failure);
}
