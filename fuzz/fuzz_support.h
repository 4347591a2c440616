// Shared set-up of the fuzz targets: messages formatted and swallowed, the
// viewer's message kinds, the shipped definition tables, and the pipeline's
// image read over every record of a list.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/core/image_read.h"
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

// Pixels are read for the first kMaxRecords records of a list, at any size:
// the pipeline refuses an image that its input cannot plausibly fill, so a
// small input cannot make a read a large one. Records after those are read
// for their headers only, so that a damaged count cannot make every run a
// long one.
constexpr size_t kMaxRecords = 16;
// A record of several images is split into records of one image each when
// it holds at most this many: every part copies the record's per-image
// vectors, so the split's cost grows with the square of the image count,
// which the size rule does not bound.
constexpr int64_t kMaxImages = 64;

// The viewer's road after the header read: orientation, pixels, and the
// split of a multi-image record into its images. Each record's pixels are
// released once it is done, so that a run holds one image at a time. Frees
// the list.
inline void Read_Images(Image_Header_List list) {
  if (!list) return;
  for (size_t i = 0; list[i] && i < kMaxRecords; ++i) {
    Image_Header* ima = list[i];
    const int64_t images = int64_t{ima->z} * ima->t;
    Image_Header_Orient(nullptr, ima);
    if (Vald_Image_Get_Image(nullptr, ima) <= 0) continue;
    if (images > 1 && images <= kMaxImages) {
      const int n = static_cast<int>(images);
      Image_Header* parts[kMaxImages] = {};
      Vald_Image_Image_Split(nullptr, ima, parts);
      for (int k = 0; k < n; ++k) Vald_Image_Free_Header(nullptr, parts[k]);
    }
    free(ima->data);
    ima->data = nullptr;
  }
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace fuzz
