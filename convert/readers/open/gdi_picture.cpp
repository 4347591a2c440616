// General pictures (GIF, BMP, PNG, the compressed colour TIFF kind and colour
// JPEG streams) through the platform's picture service: every picture is
// described as 8-bit red, green, blue and alpha samples and read one pixel at
// a time from the 32-bit ARGB bitmap the service decodes. Files only.
#include "convert/readers/open/gdi_picture.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_size.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/core/stream_input.h"
#include "platform/gdiplus.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_GDI";
constexpr uint16_t kModalitySC = Modality_Letters('S', 'C');
constexpr UINT kMaxSide = 65535;  // the record's x and y are 16-bit

// The input path as wide characters, whole: a path is never cut, so that a
// long one opens its own file and no other. Empty when it does not convert.
std::vector<wchar_t> Wide_Path(const char* path) {
  std::vector<wchar_t> wide;
  if (!path) return wide;
  mbstate_t state{};
  const char* from = path;
  const size_t n = mbsrtowcs(nullptr, &from, 0, &state);
  if (n == static_cast<size_t>(-1)) return wide;
  wide.resize(n + 1);
  state = mbstate_t{};
  from = path;
  mbsrtowcs(wide.data(), &from, n + 1, &state);
  return wide;
}

void Report_Unreadable(HWND owner) {
  Error_Fct(owner, 2, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Unable to read image with GDI+");
}

// One opened picture: the service started, the holder allocated and the
// bitmap created from the file (none when the file does not decode). All of
// it is released when the picture goes.
class Picture {
 public:
  explicit Picture(const char* path) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    holder_ = static_cast<GpBitmap**>(Gdiplus_Holder());
    if (!holder_) return;
    *holder_ = nullptr;
    const std::vector<wchar_t> wide = Wide_Path(path);
    if (!wide.empty() && GdipCreateBitmapFromFile(wide.data(), holder_) != Gdiplus::Ok)
      refusal_ = platform::LastPictureRefusal();
  }
  ~Picture() {
    if (holder_) {
      if (*holder_) GdipDisposeImage(*holder_);
      GdipFree(holder_);
    }
    Gdiplus::GdiplusShutdown(token_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool Held() const { return holder_ != nullptr; }
  GpBitmap* Bitmap() const { return holder_ ? *holder_ : nullptr; }

  // Says why the service refused the picture, when it told: the size rule's
  // refusal of the size the picture declares (on its own, as the service
  // holds each picture), else what is wrong with the file.
  void Report_Refusal(HWND owner) const {
    if (refusal_.width && refusal_.height) {
      File_Budget_Scope alone(nullptr);
      Image_Claim claim;
      claim.x = static_cast<int64_t>(refusal_.width);
      claim.y = static_cast<int64_t>(refusal_.height);
      claim.pixel_bytes = 4;
      if (!Image_Claim_Allowed(owner, claim, static_cast<int64_t>(refusal_.data_bytes),
                               refusal_.coded ? Image_Data::CODED : Image_Data::PLAIN))
        return;
    }
    if (!refusal_.reason.empty())
      Error_Fct(owner, Error_Kind, MK_ERROR "%s picture not read: " MK_BLUE "%s" MK_BLACK, refusal_.format,
                refusal_.reason.c_str());
  }

  // The picture's size into the record; 0 x 0 when it did not decode or does
  // not fit the record's 16-bit sides.
  void Size(Image_Header* ima) const {
    UINT width = 0, height = 0;
    GdipGetImageHeight(Bitmap(), &height);
    GdipGetImageWidth(Bitmap(), &width);
    if (width > kMaxSide || height > kMaxSide) width = height = 0;
    ima->y = static_cast<uint16_t>(height);
    ima->x = static_cast<uint16_t>(width);
  }

 private:
  static void* Gdiplus_Holder() { return GdipAlloc(sizeof(GpBitmap*)); }

  ULONG_PTR token_ = 0;
  GpBitmap** holder_ = nullptr;
  platform::PictureRefusal refusal_;
};

void Describe(Image_Header* ima) {
  ima->g2.pix_store = 8;
  ima->g2.pix_size = 8;
  ima->g2.pix_plane = 4;
  ima->g2.pix_config = 0;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->g2.pix_high_bit = 7;
  ima->g2.compression = 1;
  ima->z = 1;
  ima->t = 1;
  ima->modality = kModalitySC;
  ima->flags |= SLICE_ORG_BOT;
}

}  // namespace

int PNG_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in PNG_Read_Header()");
  if (ima->input_type != INPUT_FILE) return 0;
  Describe(ima);
  Picture picture(ima->input);
  if (!picture.Held()) {
    Report_Unreadable(owner);
    return 0;
  }
  picture.Size(ima);
  // The TIFF header reader says itself why a TIFF picture gave no picture.
  if (!picture.Bitmap() && ima->format != FORMAT_TIFF_PICTURE) picture.Report_Refusal(owner);
  return 1;
}

int GDI_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GDI_Read_Image()");
  return GDI_Read_Image_File(owner, ima, ima->input);
}

int GDI_Read_Image_File(HWND owner, Image_Header* ima, const char* path) {
  if (ima->input_type != INPUT_FILE) return 0;
  ima->flags |= SLICE_ORG_BOT;
  ima->modality = kModalitySC;
  ima->z = 1;
  ima->t = 1;
  Picture picture(path);
  if (!picture.Held()) {
    Report_Unreadable(owner);
    return 0;
  }
  picture.Size(ima);
  if (!ima->x || !ima->y) {
    Report_Unreadable(owner);
    return 0;
  }
  const int64_t bytes =
      Image_Size_Product({ima->g2.pix_store / 8, ima->g2.pix_plane, ima->t, ima->y, ima->x, ima->z});
  const int64_t needed = Image_Size_Product({4, ima->x, ima->y});
  uint8_t* data = bytes >= needed ? static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes))) : nullptr;
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->data", bytes, 1);
    return 0;
  }
  free(ima->data);
  ima->data = data;
  Gdiplus::ARGB colour = 0xFF000000u;
  uint8_t* out = data;
  for (INT row = 0; row < ima->y; ++row) {
    for (INT col = 0; col < ima->x; ++col, out += 4) {
      Gdiplus::ARGB value;
      if (GdipBitmapGetPixel(picture.Bitmap(), col, row, &value) == Gdiplus::Ok) colour = value;
      out[0] = static_cast<uint8_t>(colour >> 16);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour);
      out[3] = static_cast<uint8_t>(colour >> 24);
    }
  }
  return 1;
}
