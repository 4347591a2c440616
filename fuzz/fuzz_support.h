// Shared set-up of the fuzz targets: messages formatted and swallowed, the
// viewer's message kinds, the shipped definition tables, and the pipeline's
// image read over every record of a list under the file's budget.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/core/image_read.h"
#include "convert/core/image_size.h"
#include "convert/core/pixel.h"
#include "convert/core/image_split.h"
#include "convert/core/orientation.h"
#include "dicom/dicom_module.h"
#include "util/message.h"
#include "util/program.h"

namespace fuzz {

inline int32_t Swallow(HWND, uint32_t, const char*) { return 1; }

// Once per process: every message is still formatted (so its arguments are
// read) but goes nowhere.
inline void Quiet_Pipeline() {
  static const bool done = [] {
    Error_Callback = &Swallow;
    Error_Kind = KIND_WARNING;
    Warning_Kind = KIND_WARNING;
    Report_Kind = KIND_REPORT;
    Table_Position_Sign = 0;
    DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
    return true;
  }();
  (void)done;
}

// A new folder of the user's own under TMPDIR (or /tmp), ending in '/'; the
// run stops when it cannot be made.
inline std::string Private_Folder(const char* prefix) {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
  if (!mkdtemp(templ.data())) {
    perror("fuzz: mkdtemp");
    abort();
  }
  return templ + "/";
}

// Writes a whole file; false when it could not be written.
inline bool Write_File(const std::string& path, const uint8_t* bytes, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || fwrite(bytes, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// The viewer's road after the header read, on every record: orientation,
// pixels, and the split of a multi-image record into its images, for a file
// of at most the images one file may give (the viewer refuses more before
// any is read). No other limit than the program's own: every record's
// pixels are read, as the per-file size budget allows them. A record's
// pixels are released once its split is done, so that a run holds one
// record's image at a time; what every record made is summed, and a file
// whose records hold more than kWidestPixel times the pixels its budget
// handed out (a reader that made its image larger than it claimed) stops
// the run. Frees the list.
// The claim counts a record's samples as its header declares them; once
// read, one-byte palette indices become four-byte colours.
constexpr int64_t kWidestPixel = 4;

inline void Read_Images(Image_Header_List list) {
  if (!list) return;
  int64_t images = 0;
  for (size_t i = 0; list[i]; ++i) images += int64_t{list[i]->z} * list[i]->t;
  int64_t held = 0;
  const File_Budget* budget = list[0] ? list[0]->budget : nullptr;
  for (size_t i = 0; images <= kFileMaxImages && list[i]; ++i) {
    Image_Header* ima = list[i];
    Image_Header_Orient(nullptr, ima);
    // As the viewer, a file stops at its first record that does not read.
    if (Vald_Image_Get_Image(nullptr, ima) <= 0) break;
    const int n = static_cast<int>(int64_t{ima->z} * ima->t);
    held += Image_Claim_Bytes(Image_Claim{ima->x, ima->y, n, Image_Pixel_Type_Bytes(ima->g2.pix_type)});
    if (budget && held > kWidestPixel * File_Budget_Spent(budget)) {
      fprintf(stderr, "fuzz: the records hold %lld bytes of pixels, the file's budget handed out %lld\n",
              static_cast<long long>(held), static_cast<long long>(File_Budget_Spent(budget)));
      abort();
    }
    if (n > 1) {
      std::vector<Image_Header*> parts(static_cast<size_t>(n), nullptr);
      Vald_Image_Image_Split(nullptr, ima, parts.data());
      for (Image_Header* part : parts) Vald_Image_Free_Header(nullptr, part);
    }
    Image_Pixels_Release(ima);
  }
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace fuzz
