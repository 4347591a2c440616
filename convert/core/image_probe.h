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
#include "convert/core/image_size.h"
#include "convert/core/image_split.h"
#include "convert/core/orientation.h"
#include "util/md5.h"
#include "util/message.h"
#include "util/text_markup.h"

constexpr int kProbeMaxImages = static_cast<int>(kFileMaxImages);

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

// The geometry and identity of a record that a user checks against another
// tool, as " key=value" pairs after the usual ones (the record's own values,
// floats with %g; "-" where there is none).
inline std::string Probe_Fields(Image_Header* ima) {
  const Image_Group_1& g1 = ima->g1;
  auto vect = [](const Vect& v) {
    char b[96];
    snprintf(b, sizeof b, "%g,%g,%g", v.x, v.y, v.z);
    return std::string(b);
  };
  auto date = [](const Date_Record& d) {
    int y = 0, m = 0, day = 0;
    if (!Vald_Date_Get(&d, &y, &m, &day)) return std::string("-");
    char b[32];
    snprintf(b, sizeof b, "%04d%02d%02d", y, m, day);
    return std::string(b);
  };
  auto time = [](const Time_Record& t) {
    int h = 0, m = 0;
    float sec = 0;
    if (!Vald_Time_Get(&t, &h, &m, &sec)) return std::string("-");
    char b[48];
    snprintf(b, sizeof b, "%02d:%02d:%g", h, m, sec);
    return std::string(b);
  };
  auto text = [](const char* t) { return t && *t ? Probe_Word(t) : std::string("-"); };
  const Image_Group_3& g3 = ima->g3;
  char age[24] = "-";
  if (g3.age_years) snprintf(age, sizeof age, "%dY", g3.age_years);
  else if (g3.age_months) snprintf(age, sizeof age, "%dM", g3.age_months);
  else if (g3.age_days) snprintf(age, sizeof age, "%dD", g3.age_days);
  char pn[400] = "";
  if (g3.patient_name.nb_part) Vald_Name_To_PN(&g3.patient_name, pn, sizeof pn);
  const char sex[2] = {g3.patient_sex ? g3.patient_sex : '-', 0};
  char line[4096];
  snprintf(line, sizeof line,
           " study_num=%u series_num=%u acquisition_num=%u image_num=%u slice_location=%g slice_thickness=%g "
           "slice_spacing=%g spacing_x=%g spacing_y=%g spacing_z=%g origin=%s orient_row=%s orient_col=%s "
           "patient_position=%d patient_entry=%d tr=%g te=%g ti=%g flip_angle=%g kvp=%g ma=%g frame_time=%g "
           "rescale_slope=%g rescale_intercept=%g window_center=%d window_width=%d study_date=%s study_time=%s "
           "patient_name=%s patient_id=%s patient_sex=%s patient_age=%s manufacturer=%s model=%s",
           g1.study_num, g1.series_num, g1.acquisition_num, g1.image_num, ima->g4.slice_location, g1.size.z,
           g1.spacing.z, g1.spacing.x, g1.spacing.y, g1.spacing.z, vect(g1.org).c_str(), vect(g1.orient_h).c_str(),
           vect(g1.orient_v).c_str(), g3.patient_position, g3.patient_entry, ima->g4.mr.tr, ima->g4.mr.te,
           ima->g4.mr.ti, ima->g4.mr.flip_angle, ima->g4.kvp, ima->g4.tube_current, g1.frame_time, ima->g2.pix_scale,
           ima->g2.pix_offset, ima->g2.window_center, ima->g2.window_width, date(g1.study_date).c_str(),
           time(g1.study_time).c_str(), text(pn).c_str(), text(g3.patient_ID).c_str(), sex,
           age, text(ima->g4.manufacturer).c_str(), text(ima->g4.model).c_str());
  return line;
}

// Loads one file (its format recognised, or forced when not 0) and gives one
// line per image record, or only counts them in `lines_made` when `lines` is
// none; false when the file did not load.
// With `fields`, each line carries the Probe_Fields pairs too.
// `visit`, when given, sees each record of a line with its index, before the
// record is freed.
typedef void (*Probe_Visit)(void* context, const Image_Header* ima, int index);
inline bool Probe_File(const char* path, int forced_format, std::vector<std::string>* lines, int* lines_made = nullptr,
                       bool fields = false, Probe_Visit visit = nullptr, void* context = nullptr) {
  int index = 0;
  auto emit = [&](Image_Header* ima) {
    if (lines) lines->push_back(Probe_Line(path, ima) + (fields ? Probe_Fields(ima) : std::string()));
    if (lines_made) ++*lines_made;
    if (visit) visit(context, ima, index);
    ++index;
  };
  if (!forced_format) {
    // The viewer's answers to a file it takes for no image.
    const int format = Vald_Image_Format_Get(Error_Window, 0, path);
    if (format <= 2) {
      Error_Fct(Error_Window, Error_Kind,
                format == 0   ? MK_ERROR "in header of image ! (%s)"
                : format == 2 ? MK_ERROR "Not an image (%s)"
                              : MK_ERROR "Unrecognised file, read as a raw image only (%s)",
                path);
      return false;
    }
  }
  Image_Header_List list = Vald_Image_Header_Read(Error_Window, 0, path, forced_format);
  if (!list) return false;
  bool ok = true;
  int64_t images = 0;
  for (size_t i = 0; list[i]; ++i) images += static_cast<int64_t>(list[i]->z) * list[i]->t;
  // As many images as the viewer takes from one file, before any is read.
  if (images > kProbeMaxImages) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR "too many images! (%lld, Maximum of %d images at a time)",
              static_cast<long long>(images), kProbeMaxImages);
    ok = false;
  }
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
