// The road of one file through the pipeline, as the viewer takes it, with one
// line of key=value pairs per image record. Shared by the image probe, its
// tests, the benchmarks and the viewer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/image_split.h"
#include "convert/core/orientation.h"
#include "util/md5.h"
#include "util/message.h"

constexpr int kProbeMaxImages = 8000;

// A value without blanks, so that a line splits on blanks alone.
inline std::string Probe_Word(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
  return s;
}

inline std::string Probe_Line(const char* path, Image_Header* ima) {
  const int64_t bytes = static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type);
  char pn[400] = "";
  if (ima->g3.patient_name.nb_part) Vald_Name_To_PN(&ima->g3.patient_name, pn, sizeof pn);
  char line[2048];
  snprintf(line, sizeof line,
           "file=%s format=%d x=%d y=%d z=%d t=%d pix_type=%d pix_store=%d photometric=%s min=%d max=%d "
           "pixel_md5=%s patient=%s modality=%s",
           Probe_Word(path).c_str(), ima->format, ima->x, ima->y, ima->z, ima->t, ima->g2.pix_type, ima->g2.pix_store,
           Probe_Word(ima->g2.pix_photometric).c_str(), ima->g2.pix_min, ima->g2.pix_max,
           ima->data ? Md5_Hex(ima->data, static_cast<size_t>(bytes)).c_str() : "-", Probe_Word(pn).c_str(),
           Image_Modality_Str(ima->modality));
  return line;
}

// Loads one file (its format recognised, or forced when not 0) and gives one
// line per image record, or only counts them in `lines_made` when `lines` is
// none; false when the file did not load.
inline bool Probe_File(const char* path, int forced_format, std::vector<std::string>* lines, int* lines_made = nullptr) {
  auto emit = [&](Image_Header* ima) {
    if (lines) lines->push_back(Probe_Line(path, ima));
    if (lines_made) ++*lines_made;
  };
  if (!forced_format) {
    const int format = Vald_Image_Format_Get(Error_Window, 0, path);
    if (format <= 2) return false;
  }
  Image_Header_List list = Vald_Image_Header_Read(Error_Window, 0, path, forced_format);
  if (!list) return false;
  bool ok = true;
  int64_t images = 0;
  for (size_t i = 0; list[i]; ++i) images += static_cast<int64_t>(list[i]->z) * list[i]->t;
  if (images > kProbeMaxImages) ok = false;
  for (size_t i = 0; ok && list[i]; ++i) {
    Image_Header* ima = list[i];
    Image_Header_Orient(Error_Window, ima);
    if (Vald_Image_Get_Image(Error_Window, ima) <= 0) {
      ok = false;
      break;
    }
    const int n = ima->z * ima->t;
    if (n <= 1) {
      emit(ima);
      continue;
    }
    std::vector<Image_Header*> parts(static_cast<size_t>(n), nullptr);
    const int made = Vald_Image_Image_Split(Error_Window, ima, parts.data());
    for (Image_Header* part : parts) {
      if (part && made == n) emit(part);
      Vald_Image_Free_Header(Error_Window, part);
    }
    if (made != n) ok = false;
  }
  Vald_Image_Header_Free_List(Error_Window, list);
  return ok;
}
