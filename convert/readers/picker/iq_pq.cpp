// Picker IQ/PQ slices: a 280-byte text head describes a directory of named
// records and a data area holding their values as text; the pixels follow at
// IMFIOFS (8192 by default), plain or in the difference coding decoded here.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/orientation.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/picker/picker.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_Picker_IQ";
// The head is read as text and ends at its first zero byte, which limits what the searches below
// see.
constexpr int kHeadText = 280;
constexpr int kTable = 8192;  // bytes of the directory and of the data area
constexpr int kValueMax = 179;
// An entry's name is its first 8 bytes, followed by its value's offset and length as 16-bit
// numbers; the directory buffer has 12 spare bytes so the last entry can be read even when entries
// are shorter.
constexpr int kEntryRead = 12;  // bytes of an entry that are read

void Header_Error(HWND owner, const Image_Header* ima, const char* text) {
  Error_Fct(owner, Error_Kind, MK_ERROR "%s in IQ/PQ header of image", text);
  if (ima->name && ima->name[0]) Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "file: " MK_BLUE "%s", ima->name);
}

// The size and count of a table description at `p` in the head text, whose
// characters run to `len`; the failing check's text otherwise.
const char* Table_Description(const char* text, size_t len, size_t p, int* size, int* count) {
  // A key is expected at a fixed distance from the table name, with its number one character after
  // the key and at most three digits. Example: "dbrec recsz:  16 nrecs: 512" gives a size of 16
  // and a count of 512; a negative number or a missing key is refused.
  auto field = [&](size_t at, const char* key, int* value) {
    const size_t k = strlen(key);
    if (at + k > len || strncmp(text + at, key, k) != 0) return false;
    const size_t num = at + 7;
    if (num >= len) return false;
    char digits[4] = {};
    memcpy(digits, text + num, std::min<size_t>(3, len - num));
    return sscanf(digits, "%3d", value) == 1 && *value >= 0;
  };
  if (!field(p + 6, "recsz:", size)) return "Unable to match \"recsz:\"";
  if (!field(p + 17, "nrecs:", count)) return "Unable to match \"nrecs:\"";
  return nullptr;
}

// Only the first four characters count; any other word keeps the axis direction already set.
uint8_t Direction(const std::string& v, uint8_t old) {
  const std::string w = v.substr(0, 4);
  if (w == "POST") return 3;
  if (w == "RIGH") return 2;
  if (w == "LEFT") return 1;
  if (w == "ANTE") return 4;
  if (w == "FEET") return 6;
  if (w == "HEAD") return 5;
  return old;
}

// The working values of one header read.
struct Work {
  // Set by COUCHIM or SCNTHKM and used by COUCHIX and SCNTHKN, so the divisor must come earlier in
  // the directory: SCNTHKM 10 then SCNTHKN 50 gives a thickness of 5.0; otherwise the raw number
  // is used.
  int divisor = 1;
  // Used for scout slices only, to move the origin along z in Complete_Geometry.
  int pilot_origin = 0;
  // Negated reconstruction centre, applied to the origin of non-scout slices.
  float centre_x = 0, centre_y = 0;
  // Size of the input, taken before it is closed.
  int64_t real_size = 0;
};

// Fills the field with the trimmed value; Record_Text_Fill's result becomes File_Record's result.
#define TEXT(field) Record_Text_Fill(owner, &(field), Picker_Trimmed(value).c_str(), "ima->" #field, __LINE__, kSource)

// Files one directory record; false after a memory error.
bool File_Record(HWND owner, Image_Header* ima, const std::string& name, const std::string& value, Work& w) {
  // atoi and atof read a leading number and give 0 for text. Names are matched exactly, unknown
  // ones are ignored, and several records use state set by earlier ones, so directory order
  // matters.
  const int n = atoi(value.c_str());
  const float f = static_cast<float>(atof(value.c_str()));
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  if (name == "COMNT_1") return TEXT(g3.comments[0]);
  if (name == "COMNT_2") return TEXT(g3.comments[1]);
  if (name == "COMNT_3") return TEXT(g3.comments[2]);
  if (name == "COMNT_4") return TEXT(g3.comments[3]);
  if (name == "COMNT_D") return TEXT(g1.image_comment);
  if (name == "CONTR") {
    g4.contrast_flag = 1;
    return TEXT(g4.contrast_str);
  }
  if (name == "PATID") return TEXT(g3.patient_ID);
  if (name == "PRTSCAN") return TEXT(g4.scan_protocol);
  if (name == "RCNREVL") return TEXT(g4.software_version);
  if (name == "SCNHOSP") return TEXT(g3.hospital_name);
  if (name == "TYP_GNT") return TEXT(g4.model);
  if (name == "COUCH") {
    // Hundredths, stored twice: 12345 gives a table position and origin z of 123.45.
    g1.org.z = g4.table_position = static_cast<float>(n) / 100.0f;
  } else if (name == "COUCHHT") {
    // Tenths: 855 gives 85.5.
    g4.table_height = static_cast<float>(n) / 10.0f;
  } else if (name == "COUCHIM" || name == "SCNTHKM") {
    w.divisor = n;
  } else if (name == "COUCHIX") {
    g1.spacing.z = static_cast<float>(n) / static_cast<float>(w.divisor);
  } else if (name == "SCNTHKN") {
    g1.size.z = static_cast<float>(n) / static_cast<float>(w.divisor);
  } else if (name == "F_CMPRS") {
    // Stored one higher than the file value, so 0 gives plain pixels (1) and 1 or more gives the
    // difference coding (2 or more) in Picker_Read_Image.
    g2.compression = static_cast<uint8_t>(n + 1);
  } else if (name == "GTILT") {
    g4.gantry_tilt = static_cast<float>(n * 0.1);
  } else if (name == "IMFIOFS") {
    ima->ima_offset = n;
  } else if (name == "IMFISIZ") {
    // The stream is never taken as longer than the input.
    ima->file_size = static_cast<int32_t>(std::min<int64_t>(w.real_size, n));
  } else if (name == "IMNUM") {
    g1.image_num = static_cast<uint32_t>(n);
  } else if (name == "IMTYPE") {
    // Only PILO, IMAG and SLIC prefixes set a scan type; others keep the previous one.
    const std::string k = value.substr(0, 4);
    if (k == "PILO") ima->scan_type = SCAN_SCOUT;
    else if (k == "IMAG" || k == "SLIC") ima->scan_type = SCAN_AXIAL;
  } else if (name == "LABTOP") {
    g1.axis_y_dir = Direction(value, g1.axis_y_dir);
  } else if (name == "LABLEFT") {
    g1.axis_x_dir = Direction(value, g1.axis_x_dir);
  } else if (name == "MODAL") {
    // CT gets signed 16-bit samples and any other modality unsigned 12-bit ones, both in 16-bit
    // storage.
    g2.pix_plane = 1;
    g2.pix_store = 16;
    if (value.compare(0, 2, "CT") == 0) {
      ima->modality = MODALITY_CT;
      g2.pix_size = 16, g2.pix_high_bit = 15, g2.pix_sign = 1;
    } else {
      ima->modality = MODALITY_MR;
      g2.pix_size = 12, g2.pix_high_bit = 11, g2.pix_sign = 0;
    }
  } else if (name == "OPERID") {
    Make_Vald_Name_From_Fmt(&g3.operator_name, "%s", value.c_str(), 0);
  } else if (name == "REFPHY") {
    Make_Vald_Name_From_Fmt(&g3.referring_name, "%s", value.c_str(), 0);
  } else if (name == "REFRAD") {
    Make_Vald_Name_From_Fmt(&g3.radiologist_name, "%s", value.c_str(), 0);
  } else if (name == "PATNAM") {
    Make_Vald_Name_From_Str(&g3.patient_name, value.c_str(), 0);
  } else if (name == "PATAGYR") {
    g3.age_years = static_cast<uint16_t>(n);
  } else if (name == "PATSEX") {
    g3.patient_sex = value.empty() ? '\0' : value[0];
  } else if (name == "PILTORG") {
    w.pilot_origin = n;
  } else if (name == "PILTFSZ") {
    // Tested when the record is met, so it applies only if IMTYPE came earlier in the directory.
    if (ima->scan_type & SCAN_SCOUT) g1.dim.x = g1.dim.y = static_cast<float>(n);
  } else if (name == "RCNFSIZ") {
    // Applied only while no field size is set, so a scout field size met first is kept.
    if (g1.dim.x == UNDEFINED_VALUE) g1.dim.x = g1.dim.y = static_cast<float>(n);
  } else if (name == "POSHF") {
    // Any word but HEAD counts as feet first; likewise any word but SUPI gives position 2.
    g3.patient_entry = value == "HEAD" ? 0x10 : 0x20;
  } else if (name == "POSPRN") {
    g3.patient_position = value == "SUPI" ? 1 : 2;
  } else if (name == "RCNCX") {
    w.centre_x = static_cast<float>(-n);
  } else if (name == "RCNCY") {
    w.centre_y = static_cast<float>(-n);
  } else if (name == "RCNMTRX") {
    ima->x = ima->y = static_cast<uint16_t>(n);
  } else if (name == "SCNDATE") {
    Vald_Date_Set_Str(&g1.image_date, value.c_str(), "yymmdd");
  } else if (name == "SCNTIME") {
    Vald_Time_Set_Str(&g1.image_time, value.c_str(), "hhmmssff");
  } else if (name == "SCNKV") {
    g4.kvp = f;
  } else if (name == "SCNMA") {
    g4.tube_current = f;
  } else if (name == "SCNMAS") {
    g4.exposure = f;
    // Scan time is mAs over mA when SCNMA came earlier: 200 mAs at 100 mA gives 2.
    if (g4.tube_current != 0 && f != 0) g4.scan_time = f / g4.tube_current;
  } else if (name == "STNUM") {
    g1.study_num = static_cast<uint32_t>(n);
  } else if (name == "LEVEL") {
    g2.window_center = n;
  } else if (name == "WINDOW") {
    g2.window_width = n;
  }
  return true;
}

#undef TEXT

void Complete_Geometry(HWND owner, Image_Header* ima, const Work& w) {
  Image_Group_1& g1 = ima->g1;
  // Pixel spacing is field size over matrix: 250 over 256 gives about 0.977.
  g1.spacing.x = g1.dim.x / static_cast<float>(ima->x);
  g1.spacing.y = g1.dim.y / static_cast<float>(ima->y);
  g1.size.x = g1.spacing.x;
  g1.size.y = g1.spacing.y;
  const bool scout = ima->scan_type & SCAN_SCOUT;
  // Example: matrix 256 and pilot origin 100 give 100 + 128 - 256 = -28 pixels, so org.z grows by
  // 28 spacings.
  if (scout) g1.org.z -= static_cast<float>(w.pilot_origin + (ima->x >> 1) - ima->x) * g1.spacing.x;
  // An absent or zero IMFIOFS means 8192.
  if (ima->ima_offset == 0) ima->ima_offset = 8192;
  // Head first negates origin z and tilt, and position 2 negates the tilt again, so a head-first
  // slice in position 2 keeps the file's tilt sign.
  if (ima->g3.patient_entry == 0x10) {
    g1.org.z = -g1.org.z;
    ima->g4.gantry_tilt = -ima->g4.gantry_tilt;
  }
  if (ima->g3.patient_position == 2) ima->g4.gantry_tilt = -ima->g4.gantry_tilt;
  Vect h = g1.orient_h, v = g1.orient_v, n = g1.orient_n;
  Image_Orientation(owner, ima, h, v, n);
  if (!scout) {
    // centre_x holds -RCNCX, so the origin moves by +RCNCX along h: RCNCX 10 adds 10 h.
    Vect_Add_Self(g1.org, Vect_Scalar_Mult(-w.centre_x, h));
    Vect_Add_Self(g1.org, Vect_Scalar_Mult(-w.centre_y, v));
  }
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  g1.orient_mode = 0;
}

}  // namespace

// Sets defaults, reads the head, finds the two table descriptions in it, reads the directory and
// data area, files each named record and completes the geometry; any read or table error returns
// 0.
int Picker_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Picker_Read_Header()");
  ima->z = ima->t = 1;
  // Samples are byte-swapped by default when the plain image is read.
  ima->g2.pix_swap = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Picker", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  // One spare zero byte so the text always ends even when all 280 bytes are nonzero.
  char text[kHeadText + 1] = {};
  if (!in.Read(text, kHeadText, __LINE__)) return 0;
  const size_t len = strlen(text);
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ Picker IQ/PQ header ------");
  {
    const std::string head(text, len);
    size_t at = 0;
    while (at <= head.size()) {
      const size_t end = std::min(head.find('\n', at), head.size());
      Error_Fct(owner, Dump_Kind, "%s", head.substr(at, end - at).c_str());
      at = end + 1;
    }
  }
  int entry_size = 0, entries = 0, unit_size = 0, units = 0;
  // The first "dbrec" describes the directory, and the first "rdb" followed by two spaces
  // describes the data area.
  const char* dbrec = strstr(text, "dbrec");
  if (!dbrec) {
    Header_Error(owner, ima, "Unable to find \"dbrec\"");
    return 0;
  }
  if (const char* bad = Table_Description(text, len, static_cast<size_t>(dbrec - text), &entry_size, &entries)) {
    Header_Error(owner, ima, bad);
    return 0;
  }
  const char* rdb = strstr(text, "rdb  ");
  if (!rdb) {
    Header_Error(owner, ima, "Unable to find \"rdb\"");
    return 0;
  }
  if (const char* bad = Table_Description(text, len, static_cast<size_t>(rdb - text), &unit_size, &units)) {
    Header_Error(owner, ima, bad);
    return 0;
  }
  // Both tables are held in 8192 bytes at most.
  const int directory_bytes = entry_size * entries, data_bytes = unit_size * units;
  if (directory_bytes > kTable || data_bytes > kTable) {
    Error_Fct(owner, Error_Kind, MK_ERROR "IQ/PQ table of %d bytes exceeds %d bytes",
              std::max(directory_bytes, data_bytes), kTable);
    return 0;
  }
  std::vector<uint8_t> directory(kTable + kEntryRead, 0), data(kTable, 0);
  // The directory and then the data area follow the head directly, read in that order.
  if (!in.Read(directory.data(), directory_bytes, __LINE__)) return 0;
  if (!in.Read(data.data(), data_bytes, __LINE__)) return 0;
  Work w;
  w.real_size = in.Size();
  in.Close();

  for (int i = 0; i < entries; ++i) {
    // Entries are entry_size apart but only their first 12 bytes are read.
    const uint8_t* e = directory.data() + static_cast<size_t>(i) * static_cast<size_t>(entry_size);
    // Nine bytes so an 8-character name is still terminated.
    char name_buf[9] = {};
    memcpy(name_buf, e, 8);
    const std::string name(name_buf);
    const int offset = Swab_Get_Short(1, e + 8), length = Swab_Get_Short(1, e + 10);
    // An entry whose value falls outside the data area is skipped with a trace, not treated as
    // fatal.
    if (offset < 0 || length < 0 || length > kValueMax || offset + length > data_bytes) {
      Error_Fct(owner, KIND_TRACE1, "--> record %s: value (%d, %d bytes) outside the data area", name.c_str(), offset,
                length);
      continue;
    }
    std::string value(reinterpret_cast<const char*>(data.data()) + offset, static_cast<size_t>(length));
    // Cut at the first zero byte.
    value.resize(strlen(value.c_str()));
    Error_Fct(owner, Dump_Kind, MK_BLACK "%s" MK_BLUE "\t(%s)", name.c_str(), value.c_str());
    if (!File_Record(owner, ima, name, value, w)) return 0;
  }
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ------ ------ ------");
  // Run once all records are filed, since the geometry combines values that may arrive in any
  // order.
  Complete_Geometry(owner, ima, w);
  return 1;
}

int Picker_Read_Compressed(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Picker_Read_Compressed()");
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  if (!in.Seek(ima->ima_offset, __LINE__)) return 0;
  int32_t count = 0;
  if (!in.Read_I32(1, &count, __LINE__)) return 0;
  // The count is of 16-bit words: 1000 gives 2000 bytes; if only 1500 remain, the stream is cut to
  // 1500 with an error.
  uint32_t length = static_cast<uint32_t>(count) * 2u;
  // Room left after the offset and the 4-byte count, within both the recorded file size and the
  // input, never below zero.
  const int64_t limit = std::max<int64_t>(0, std::min<int64_t>(ima->file_size, in.Size()) - ima->ima_offset - 4);
  if (length > limit) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Data stream is truncated!");
    length = static_cast<uint32_t>(limit);
  }
  Error_Fct(owner, KIND_TRACE1, "data lenght: %d /vs/ %d", static_cast<int>(length), static_cast<int>(limit));
  // One zero byte behind the stream completes an odd last word.
  uint8_t* stream = in.Read_New(length, "buffer", __LINE__, 1);
  if (!stream) return 0;
  in.Close();
  const int64_t pixels = static_cast<int64_t>(ima->x) * ima->y;
  // The decoder writes 16-bit pixels whatever the record's description says.
  int16_t* out = static_cast<int16_t*>(calloc(static_cast<size_t>(pixels ? pixels : 1), 2));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", pixels, 2);
    free(stream);
    return 0;
  }
  free(ima->data);
  ima->data = reinterpret_cast<uint8_t*>(out);

  // v is the running sample that difference words add to; j is the next pixel to write.
  int16_t v = 0;
  int64_t j = 0;
  bool invalid_reported = false;
  // Pixels beyond x*y are dropped.
  auto put = [&](int16_t p) {
    if (j < pixels) out[j++] = p;
  };
  auto add = [&](int d) {
    v = static_cast<int16_t>(v + d);
    put(v);
  };
  // Sign extension: s4 maps 0x8..0xF to -8..-1 and s6 maps 0x20..0x3F to -32..-1.
  auto s4 = [](int n) { return (n & 0x8) ? (n & 0xF) - 16 : (n & 0xF); };
  auto s6 = [](int n) { return (n & 0x20) ? (n & 0x3F) - 64 : (n & 0x3F); };
  // Each 2-byte word adds one to three pixels or a run; once the image is full the loop stops and
  // reports the extra words.
  for (uint32_t i = 0; i < length; i += 2) {
    if (j >= pixels) {
      Error_Fct(owner, KIND_REPORT, MK_ERROR "in data stream!");
      break;
    }
    const int b0 = stream[i], b1 = stream[i + 1];
    const int w = (b0 & 0x3F) * 256 + b1;
    // The top two bits pick the family and the next two the variant. Example: bytes 0x10 0x0E are
    // top 0, kind 1, and add s4(0xE) = -2 to v.
    const int top = b0 >> 6, kind = (b0 >> 4) & 3;
    bool valid = true;
    if (top == 0 && kind == 1) {
      add(s4(b1));
    } else if (top == 0 && kind == 2) {
      add(s4(b1 >> 4));
      add(s4(b1));
    } else if (top == 0 && kind == 3) {
      add(s4(b0));
      add(s4(b1 >> 4));
      add(s4(b1));
    } else if (top == 1 && kind == 1) {
      add(s6(b1));
    } else if (top == 1 && kind == 2) {
      // The upper 6-bit difference is w's bits 6..11, the low nibble of b0 joined with the top two
      // bits of b1.
      add(s6(w >> 6));
      add(s6(b1));
    } else if (top == 2) {
      // An absolute 14-bit signed sample that restarts the differences: w = 0x3FFF gives -1.
      v = static_cast<int16_t>((w & 0x2000) ? w - 0x4000 : w);
      put(v);
    } else if (top == 3) {
      // A run of w pixels of -1000 that leaves v unchanged, so the next difference continues from
      // the last sample; the run is cut at the image end.
      for (int k = 0; k < w && j < pixels; ++k) put(-1000);
    } else {
      // Top 0 or 1 with variant 0, and top 1 with variant 3, are invalid: the word is skipped and
      // only the first such word is reported.
      valid = false;
    }
    if (!valid && !invalid_reported) {
      Error_Fct(owner, Error_Kind, MK_ERROR "in data stream!");
      invalid_reported = true;
    }
  }
  free(stream);
  return 1;
}

int Picker_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Picker_Read_Image()");
  // An F_CMPRS of 1 or more, stored plus one, selects the difference-coded stream.
  if (ima->g2.compression >= 2) return Picker_Read_Compressed(owner, ima);
  // Bytes to read: x*y samples of pix_store bits, 512*512*2 for a 512 matrix at 16 bits.
  const int64_t n = static_cast<int64_t>(ima->x) * ima->y * (ima->g2.pix_store / 8);
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  if (!in.Seek(ima->ima_offset, __LINE__)) return 0;
  uint8_t* pixels = in.Read_New(n, "ima->data", __LINE__);
  if (!pixels) return 0;
  in.Close();
  // Exchanges the two bytes of each 16-bit sample; a trailing odd byte is left alone.
  if (ima->g2.pix_swap)
    for (int64_t i = 0; i + 1 < n; i += 2) std::swap(pixels[i], pixels[i + 1]);
  free(ima->data);
  ima->data = pixels;
  return 1;
}
