// Siemens private elements: 3D ultrasound volumes, NM frames and raw
// headers of the older scanners, image numbers of the CM VA0 block and the
// spectroscopy data of non-image files.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/image_header.h"
#include "convert/core/reader_table.h"
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text.h"

namespace {

// Decodes Siemens private elements into the first record of the list, with one public handler per
// private creator. The ultrasound handler passes group 0039 to Ultrasound_Volume, which sets the
// orientation, origin and spacing and can split the volume into two interleaved frames.
// Private_Parse_SIEMENS_MED routes each element to a helper: raw headers decoded by the named
// scanner's reader, NM frames that grow the slice or time count one frame at a time, and frame
// times appended to a vector. The CM VA0 handler parses texts such as "SER 12-3" into study,
// series and image numbers, and the CSA non-image handler turns the record into a spectrum read
// from (7FE1,xx10).
constexpr const char* kSourceMED = "NEMA_Private_SIEMENS_MED";
constexpr const char* kSourceNonImage = "NEMA_Private_SIEMENS_CSA_N_IMA";

// A null first text never matches.
bool Same(const char* a, const char* b) { return a && !strcmp(a, b); }

// ---- SIEMENS MED SMS USG ---------------------------------------------------

void Ultrasound_Volume(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  const int low = tag->element & 0xFF;
  if (low == 0x00) {
    if (NEMA_Read_Value_Str(owner, tag, 0)) tag->flags |= TAG_USED;
    return;
  }
  if (low == 0x04) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return;
    std::string text = s[0];
    Str_Trim(text.data());
    // The text is trimmed and compared without regard to case. Any other type only produces a
    // warning, and the tag is marked used either way.
    if (!strcasecmp(text.c_str(), "PreScanConverted")) {
      ima->g1.orient_mode = 0x6548;
      ima->g1.orient_h = Vect{1, 0, 0};
      ima->g1.orient_v = Vect{0, 1, 0};
      ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
    } else {
      Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Voxel Data is in Cartesian system.");
      Error_Fct(owner, Warning_Kind, MK_BOLD "\t\t Please contact Brantholme");
    }
    tag->flags |= TAG_USED;
    return;
  }
  // Element xx05 must also read as text before its float value is taken; the other elements are
  // read only as floats.
  if (low == 0x05 && !NEMA_Read_Value_Str(owner, tag, 0)) return;
  const bool known = low == 0x05 || low == 0x06 || low == 0x07 || low == 0x08 || (low >= 0x23 && low <= 0x26) ||
                     (low >= 0x34 && low <= 0x37);
  if (!known) return;
  float* f = NEMA_Read_Value_Float(owner, tag, 0);
  if (!f) return;
  const float v = f[0];
  Image_Group_1& g1 = ima->g1;
  switch (low) {
    case 0x05:
    // Both elements set the z origin to the value plus 90, and whichever comes later wins.
    case 0x06: g1.org.z = v + 90; break;
    // A spacing over a single row, column or slice would be infinite.
    case 0x07: if (ima->z > 1) g1.spacing.z = v / (float)(ima->z - 1); break;
    case 0x08: g1.us_radius = -v; return;
    // Extents are divided by the gaps between samples: an extent of 60 over 31 slices gives a
    // spacing of 2. Rows and columns work the same way, with y changing sign.
    case 0x23: if (ima->x > 1) g1.spacing.x = v / (float)(ima->x - 1); break;
    // The y origin is 90 minus the value, so 30 gives 60.
    case 0x24: g1.org.y = 90 - v; break;
    case 0x25: if (ima->y > 1) g1.spacing.y = -(v / (float)(ima->y - 1)); break;
    case 0x26: g1.org.x = v; break;
    case 0x34:
      // Two interleaved volumes.
      if (!Image_Resize_Image_Vectors(owner, ima, (uint16_t)(ima->z / 2), 2)) return;
      g1.spacing.z *= 2;
      break;
    // Elements xx35 to xx37 have no case of their own and are only marked used.
    default: break;
  }
  tag->flags |= TAG_USED;
}

// ---- SIEMENS MED -----------------------------------------------------------

const char kShortRaw[] = MK_WARNING MK_TAG " Raw header of " MK_BLUE "%d" MK_BLACK " bytes, " MK_BLUE "%d" MK_BLACK
                         " needed: not decoded";

// A raw header in the layout of the system the record names. The value is
// decoded only when it holds every byte its decoder reads.
void Raw_Header(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  // Only the SOMATOM PLUS model or the SOMATOM HIQ or MAGNETOM station selects a decoder; any
  // other system leaves the tag alone.
  const bool plus = Same(ima->g4.model, "SOMATOM PLUS") || Same(ima->g4.station, "SOMATOM HIQ");
  const bool magnetom = !plus && Same(ima->g4.station, "MAGNETOM");
  if (!plus && !magnetom) return;
  const int needed = plus ? SOMATOM_PLUS_HEADER_USED : NUMARIS_2_HEADER_BYTES;
  if (tag->length < needed) {
    Error_Fct(owner, Warning_Kind, kShortRaw, tag->group, tag->element, tag->length, needed);
    return;
  }
  // A value left in the input is loaded here.
  const uint8_t* h = NEMA_Read_Value_Buffer(owner, tag, VR_OB);
  if (!h) return;
  // The NUMARIS decoder runs only when the first byte is not 8 and the second is not 0, after
  // which pixels are read from byte 8192 uncompressed. Otherwise the tag is still marked used but
  // the record stays unchanged.
  if (plus) {
    Siemens_SomatomPlus_Read_Header_2(owner, h, ima);
  } else if (h[0] != 8 && h[1] != 0) {
    Siemens_NUMARIS_2_Read_Header_2(owner, h, ima);
    ima->ima_offset = 8192;
    ima->g2.compression = 0;
  }
  tag->flags |= TAG_USED;
}

bool New_Vector(HWND owner, uint16_t** v, size_t n, const char* var) {
  // The old vector is released first, and at least one zeroed element is allocated even when the
  // count is 0; on failure the pointer is left null.
  free(*v);
  *v = static_cast<uint16_t*>(calloc(n ? n : 1, sizeof(uint16_t)));
  if (!*v) Report_Alloc_Failure(owner, __LINE__, kSourceMED, ALLOC_CALLOC, var, (int64_t)n, sizeof(uint16_t));
  return *v != nullptr;
}

// One frame of NM pixel data: the record grows by a slice (static) or a
// time frame (dynamic) per further frame, and the frame's value position
// joins the offset table.
bool NM_Frame(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  Image_NM& nm = ima->g4.nm;
  // An existing offset vector shows that an earlier frame was seen: the first frame keeps the
  // counts, and each later frame adds a slice or a time point.
  const bool more = ima->ima_offset_vect != nullptr;
  const char* kind = nm.image_type_3;
  uint16_t z = ima->z, t = ima->t;
  // A missing or STATIC type grows the slice count, DYNAMIC grows the time count, and any other
  // type grows neither.
  if (!kind || !strcmp(kind, "STATIC")) z = (uint16_t)(z + (more ? 1 : 0));
  else if (!strcmp(kind, "DYNAMIC")) t = (uint16_t)(t + (more ? 1 : 0));
  // Every per-image vector follows the new image count.
  if ((z != ima->z || t != ima->t) && !Image_Resize_Image_Vectors(owner, ima, z, t)) return false;
  const size_t n = (size_t)z * t;
  // STATIC records get energy window 1 and detectors numbered 1 to n. A missing type grows the
  // count but rebuilds no vectors.
  if (kind && !strcmp(kind, "STATIC")) {
    if (!New_Vector(owner, &nm.energy_window_vector, n, "ima->g4.nm.energy_window_vector") ||
        !New_Vector(owner, &nm.detector_vector, n, "ima->g4.nm.detector_vector"))
      return false;
    for (size_t j = 0; j < n; ++j) {
      nm.energy_window_vector[j] = 1;
      nm.detector_vector[j] = (uint16_t)(j + 1);
    }
    if (!NEMA_NM_Set_Count(owner, nm, 0x0011, 1) || !NEMA_NM_Set_Count(owner, nm, 0x0021, (uint16_t)n)) return false;
  } else if (kind && !strcmp(kind, "DYNAMIC")) {
    if (!New_Vector(owner, &nm.energy_window_vector, n, "ima->g4.nm.energy_window_vector") ||
        !New_Vector(owner, &nm.detector_vector, n, "ima->g4.nm.detector_vector") ||
        !New_Vector(owner, &nm.phase_vector, n, "ima->g4.nm.phase_vector") ||
        !New_Vector(owner, &nm.time_slice_vector, n, "ima->g4.nm.time_slice_vector"))
      return false;
    // DYNAMIC records get 1 for energy window, detector and phase, with time slices numbered 1 to
    // n.
    for (size_t j = 0; j < n; ++j) {
      nm.energy_window_vector[j] = nm.detector_vector[j] = nm.phase_vector[j] = 1;
      nm.time_slice_vector[j] = (uint16_t)(j + 1);
    }
    if (!NEMA_NM_Set_Count(owner, nm, 0x0031, z) || !NEMA_NM_Set_Count(owner, nm, 0x0101, t) ||
        !NEMA_NM_Set_Count(owner, nm, 0x0011, 1) || !NEMA_NM_Set_Count(owner, nm, 0x0021, 1))
      return false;
  }
  // A record with no images stores no offset.
  if (n == 0) return true;
  void* offsets = ima->ima_offset_vect;
  // Extending the table keeps the earlier entries, and this frame's value offset goes into the
  // last slot. For example, a static record growing from 2 to 3 slices stores it in entry 2.
  if (!Image_Resize_Array(owner, &offsets, more ? n : 0, n, sizeof(int32_t), kSourceMED, "ima->ima_offset_vect"))
    return false;
  ima->ima_offset_vect = static_cast<int32_t*>(offsets);
  ima->ima_offset_vect[n - 1] = tag->offset;
  ima->g2.compression = 0;
  return true;
}

// Appends a frame time; the vector keeps at least t entries.
bool Frame_Time(HWND owner, Image_Header* ima, float value) {
  Image_Group_1& g1 = ima->g1;
  // The old length equals the size allocated by the previous call, and the new size covers the
  // next entry and at least t entries. With t of 4 and no times yet, 4 slots are allocated and the
  // first time goes to slot 0; the fifth time grows the vector to 5.
  const size_t old_n = g1.frame_time_vector ? std::max<size_t>(g1.nb_temporal_pos, ima->t) : 0;
  const size_t n = std::max<size_t>((size_t)g1.nb_temporal_pos + 1, ima->t);
  void* v = g1.frame_time_vector;
  if (!Image_Resize_Array(owner, &v, old_n, n, sizeof(float), kSourceMED, "ima->g1.frame_time_vector")) return false;
  g1.frame_time_vector = static_cast<float*>(v);
  g1.frame_time_vector[g1.nb_temporal_pos++] = value;
  return true;
}

// ---- SIEMENS CM VA0 --------------------------------------------------------

// The decimal number at a position of the text; 0 when there is none.
uint32_t Number_At(const std::string& text, size_t at) {
  // Reading past the end gives 0, and strtol also gives 0 when no digits start at that position.
  if (at >= text.size()) return 0;
  return (uint32_t)strtol(text.c_str() + at, nullptr, 10);
}

void Numbers(const char* value, Image_Group_1& g1) {
  std::string v = value;
  // The number is read from index 6, just after the word and one separator. It replaces the image
  // number only when larger, and the old image number moves to the acquisition number, so image 3
  // followed by "IMAGE 7" gives image 7 and acquisition 3.
  if (!v.compare(0, 5, "IMAGE")) {
    const uint32_t n = Number_At(v, 6);
    if (g1.image_num < n) {
      g1.acquisition_num = g1.image_num;
      g1.image_num = n;
    }
  } else if (!v.compare(0, 4, "SCAN")) {
    if (g1.study_num == 0) g1.study_num = Number_At(v, 5);
  } else if (!v.compare(0, 3, "SER")) {
    // For "SER 12-3" the text is cut at the dash: index 4 of the first part gives study 12, and
    // the part after the dash gives series 3. Each field is filled only while it is 0, and without
    // a dash the series reads as 0.
    const size_t dash = v.find('-', 3);
    const std::string after = dash == std::string::npos ? std::string() : v.substr(dash + 1);
    if (dash != std::string::npos) v.resize(dash);
    if (g1.study_num == 0) g1.study_num = Number_At(v, 4);
    if (g1.series_num == 0) g1.series_num = Number_At(after, 0);
  } else if (!v.compare(0, 7, "STU/IMA")) {
    // The search starts at index 7 to skip the slash inside the prefix, so "STU/IMA 5/17" gives
    // image 17 when no image number is set yet.
    const size_t slash = v.find('/', 7);
    if (g1.image_num == 0 && slash != std::string::npos) g1.image_num = Number_At(v, slash + 1);
  }
}

// ---- SIEMENS CSA NON-IMAGE -------------------------------------------------

void Free_Spectro_Data(Image_Spectro& sp) {
  // Every string and point array of each entry is freed, then the entry array itself; the count
  // drops to 0 so a new set can be stored.
  for (size_t k = 0; sp.data && k < sp.nb_spectro_data; ++k) {
    Spectro_Data& d = sp.data[k];
    for (void* p : {(void*)d.x, (void*)d.y, (void*)d.i, (void*)d.title_x, (void*)d.title_y, (void*)d.title_i,
                    (void*)d.units_x, (void*)d.units_y, (void*)d.units_i})
      free(p);
  }
  free(sp.data);
  sp.data = nullptr;
  sp.nb_spectro_data = 0;
}

// The spectrum: complex samples, real then imaginary little-endian floats.
bool Spectrum(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE2, "(7FE1,xx10) -> %d bytes", tag->length);
  const uint8_t* value = NEMA_Read_Value_Buffer(owner, tag, VR_OB);
  // Without a value the record is left as it was, and the call still counts as success.
  if (!value) return true;
  // The record's storage (the frame table of pixel data ahead of the
  // spectrum) is released by its format's row before the record turns
  // spectroscopy, whose records carry none.
  if (ima->g2.storage) {
    const Reader_Row& row = Reader_Row_Of(ima->format);
    if (row.storage_free) row.storage_free(owner, ima);
  }
  ima->format = 0x1103;
  Image_Spectro& sp = ima->g4.spectro;
  Free_Spectro_Data(sp);
  sp.data = static_cast<Spectro_Data*>(calloc(1, sizeof(Spectro_Data)));
  if (!sp.data) {
    Report_Alloc_Failure(owner, __LINE__, kSourceNonImage, ALLOC_CALLOC, "spectro->data", 1, sizeof(Spectro_Data));
    return false;
  }
  sp.nb_spectro_data = 1;
  Spectro_Data& d = sp.data[0];
  d.type = 256;
  // Each sample takes 8 bytes (a real float and an imaginary float), so 4096 bytes give 512 points
  // and any partial sample at the end is dropped.
  d.n = tag->length / 8;
  // Titles and point arrays of the one entry.
  char** titles[3] = {&d.title_x, &d.title_y, &d.title_i};
  static const char* const kTitles[3] = {"Time", "Amplitude", "Phase"};
  static const char* const kTitleVars[3] = {"spectro->data[0].title_x", "spectro->data[0].title_y",
                                            "spectro->data[0].title_i"};
  float** points[3] = {&d.x, &d.y, &d.i};
  static const char* const kPointVars[3] = {"spectro->data[0].x", "spectro->data[0].y", "spectro->data[0].i"};
  for (int k = 0; k < 3; ++k) {
    if (!(*titles[k] = strdup(kTitles[k]))) {
      Report_Strdup_Failure(owner, __LINE__, kSourceNonImage, kTitleVars[k]);
      return false;
    }
    // At least one float is allocated even for an empty value. If an allocation fails, the pieces
    // already allocated stay attached to the single entry, where the next Free_Spectro_Data
    // releases them.
    if (!(*points[k] = static_cast<float*>(malloc((d.n ? (size_t)d.n : 1) * sizeof(float))))) {
      Report_Alloc_Failure(owner, __LINE__, kSourceNonImage, ALLOC_MALLOC, kPointVars[k], d.n, sizeof(float));
      return false;
    }
  }
  for (int32_t k = 0; k < d.n; ++k) {
    // x holds the sample index, y the real part and i the imaginary part.
    d.x[k] = (float)k;
    d.y[k] = Swab_Get_Float(0, value + 8 * (size_t)k);
    d.i[k] = Swab_Get_Float(0, value + 8 * (size_t)k + 4);
  }
  return true;
}

}  // namespace

Image_Header_List Private_Parse_SIEMENS_MED_SMS_USG(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                    Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_MED_SMS_USG(%04x,%04x)", tag->group, tag->element);
  // (0019,xx00) is marked used without being read.
  if (tag->group == 0x0019 && (tag->element & 0xFF) == 0x00) tag->flags |= TAG_USED;
  else if (tag->group == 0x0039) Ultrasound_Volume(owner, tag, list[0]);
  return list;
}

Image_Header_List Private_Parse_SIEMENS_MED(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                            Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_MED(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  if (tag->group == 0x0031 && tag->element == 0x1020) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return list;
    std::string text = s[0];
    Str_Trim(text.data());
    // Only emission and transmission are stored (after trimming, in any case) as upper-case words;
    // any other text leaves the type unchanged.
    const char* kind = !strcasecmp(text.c_str(), "emission")       ? "EMISSION"
                       : !strcasecmp(text.c_str(), "transmission") ? "TRANSMISSION"
                                                                   : nullptr;
    if (kind && !NEMA_Take_Text(owner, kSourceMED, &ima->g4.nm.image_type_4, kind, "ima->g4.nm.image_type_4"))
      return nullptr;
  } else if (tag->group == 0x0041 && (tag->element & 0xFF) == 0x70) {
    // The value is only reported, and the tag stays unmarked.
    if (int32_t* v = NEMA_Read_Value_Int(owner, tag, VR_SL))
      Error_Fct(owner, Report_Kind, "(%04x,%04x): %d ", tag->group, tag->element, v[0]);
  } else if (tag->group == 0x7003 && tag->element == 0x1010) {
    Raw_Header(owner, tag, ima);
  } else if (tag->group == 0x7FE3) {
    // The mask keeps the low six bits, so elements xx17, xx57, xx97 and xxD7 all add to the
    // temporal resolution, and the other two cases match in the same way.
    switch (tag->element & 0x3F) {
      case 0x17:
        // Each value is added to the resolution already held rather than replacing it.
        if (int32_t* v = NEMA_Read_Value_Int(owner, tag, VR_SL)) ima->g1.temporal_resolution += (float)v[0];
        break;
      case 0x1E:
        if (int32_t* v = NEMA_Read_Value_Int(owner, tag, VR_SL))
          if (!Frame_Time(owner, ima, (float)v[0])) return nullptr;
        break;
      case 0x3F:
        if (!NM_Frame(owner, tag, ima)) return nullptr;
        break;
      default: break;
    }
  }
  return list;
}

Image_Header_List Private_Parse_SIEMENS_CM_VA0(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                               Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_CM_VA0(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0051 || tag->element != 0x1010) return list;
  char** s = NEMA_Read_Value_Str(owner, tag, VR_LO);
  if (!s) return list;
  // Values are parsed in order. SCAN, SER and STU/IMA fill their fields only while they are 0, so
  // the first such value wins, whereas IMAGE keeps the largest number.
  for (uint32_t k = 0; k < tag->vm; ++k) Numbers(s[k], list[0]->g1);
  return list;
}

Image_Header_List Private_Parse_SIEMENS_CSA_N_IMA(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_CSA_N_IMA(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  const int low = tag->element & 0xFF;
  if (tag->group == 0x0029 && (low == 0x08 || low == 0x09)) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return list;
    // Both elements are traced, but only xx09 is kept as the spectrum name; a failure to store it
    // aborts the parse.
    Error_Fct(owner, KIND_TRACE2, low == 0x08 ? "(0029,xx08) = %s" : "(0029,xx09) = %s", s[0]);
    if (low == 0x09 && !NEMA_Take_Text(owner, kSourceNonImage, &ima->g4.spectro.name, s[0], "spectro->name"))
      return nullptr;
  } else if (tag->group == 0x7FE1 && low == 0x10) {
    if (!Spectrum(owner, tag, ima)) return nullptr;
  }
  return list;
}

// Traces the element and returns the list unchanged.
Image_Header_List Private_Parse_SIEMENS_SMS_AX(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                               Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_SMS_AX(%04x,%04x)", tag->group, tag->element);
  return list;
}
