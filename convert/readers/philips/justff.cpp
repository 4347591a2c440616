// JUSTFF CT files: the magic word "JUSTFF" with two zero bytes, a start byte,
// then items of a 7-byte big-endian head (tag, type, length) and their data,
// walked in file order up to the pixel item (tag 601), whose data position
// is the pixel offset. The pixels are read by the generic reader.
#include "convert/readers/philips/justff.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

// Source name passed to the reader input, the text filler and the allocation failure report.
constexpr const char* kSource = "local_Philips_JUSTFF";
// Only a block item with this tag ends the header walk; its data position becomes the pixel
// offset.
constexpr int kPixelTag = 601;
// Eight bytes "JUSTFF" plus two zero bytes, then one start byte: 9 bytes, so the item walk begins
// at offset 9.
constexpr int kStart = 9;  // magic word and start byte

// Red error prefix; only JUSTFF_Get_Float reports with it, the other converters use MK_ERROR_BARE.
#define MK_ERROR_RED MK_BOLD MK_RED "ERROR: "

// A float truncated toward zero, held inside the int range (NaN gives 0).
int32_t Truncated(float f) {
  // Only NaN compares unequal to itself; casting NaN to an int is undefined, so it is mapped to 0
  // first.
  if (!(f == f)) return 0;
  // 2147483647.0f rounds to 2^31 as a float, so this catches every value the cast could not hold;
  // for example 3e9 gives INT32_MAX.
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  // In range: the cast drops the fraction toward zero, so 40.7 gives 40 and -3.7 gives -3.
  return static_cast<int32_t>(f);
}

// Dump label of each tag the decoder handles by name (every named case there has one here);
// nullptr sends the decoder to its default branch and Raw_Value.
const char* Tag_Label(int tag) {
  switch (tag) {
    case 1: return "Patient name:";
    case 2: return "Patient ID:";
    case 4: return "Patient DoB:";
    case 5: return "Patient age:";
    case 7: return "ref. phys. name:";
    case 8: return "Operator name:";
    case 9: return "study comments ?:";
    case 11: return "scan protocol:";
    case 101: return "study ID:";
    case 102: return "image num:";
    case 103: return "series num:";
    case 104: return "image type ?:";
    case 105: return "x resolution:";
    case 106: return "y resolution:";
    case 110: return "window center:";
    case 111: return "window width:";
    case 112: return "image date:";
    case 113: return "image time:";
    case 114: return "window center 2:";
    case 115: return "window width 2:";
    case 116: return "window center 3:";
    case 117: return "window width 3:";
    case 202: return "tube current:";
    case 203: return "tube voltage:";
    case 204: return "Exposure time:";
    case 205: return "x FOV:";
    case 206: return "y FOV:";
    case 207: return "x offset:";
    case 208: return "y offset:";
    case 210: return "convolution kernel:";
    case 300: return "pilot x FOV:";
    case 301: return "pilot y FOV:";
    case 302: return "pilot angle:";
    case 404: return "z position:";
    case 406: return "slice thickness:";
    case 500: return "manufacturer:";
    case 501: return "model:";
    case 502: return "hospital name:";
    default: return nullptr;
  }
}

// The dump value of an item of another tag, by its type; false for a type
// without one.
bool Raw_Value(int type, uint32_t length, const uint8_t* data, const char** label, std::string* value) {
  char b[64];
  switch (type) {
    case JUSTFF_BYTE: *label = "byte ?:"; break;
    case JUSTFF_SHORT: *label = "short ?:"; break;
    case JUSTFF_INT: *label = "int ?:"; break;
    case JUSTFF_FLOAT: *label = "float ?:"; break;
    case JUSTFF_TEXT: *label = "string ?:"; break;
    case JUSTFF_DATE: *label = "date ?:"; break;
    case JUSTFF_TIME: *label = "time ?:"; break;
    // Block items and unknown types have no printable value; the caller then prints only the tag,
    // type and size.
    default: return false;
  }
  if (type == JUSTFF_FLOAT) {
    // A float whose length is not 4 is shown as 0.0 without a report, unlike JUSTFF_Get_Float.
    snprintf(b, sizeof b, "%f", length == 4 ? Swab_Get_Float(1, data) : 0.0f);
    *value = b;
  } else if (type <= JUSTFF_INT) {
    // Types 1 to 3 are byte, short and int (float was handled above); a length that does not fit
    // the type shows 0 without a report.
    const int v = type == JUSTFF_BYTE && length == 1   ? data[0]
                  : type == JUSTFF_SHORT && length == 2 ? Swab_Get_Short(1, data)
                  : type == JUSTFF_INT && length == 4   ? Swab_Get_Int(1, data)
                                                        : 0;
    snprintf(b, sizeof b, "%d", v);
    *value = b;
  } else {
    // Text, date and time are kept with their full length; printing through c_str stops at the
    // first zero byte.
    value->assign(reinterpret_cast<const char*>(data), length);
  }
  return true;
}

// The image kind of tag 104: scan type, flags and axes; the dump suffix.
const char* Set_Image_Kind(Image_Header* ima, int kind) {
  Image_Group_1& g1 = ima->g1;
  switch (kind) {
    // Pilot: horizontally centred, bottom origin, rows running toward the feet.
    case 0:
      ima->scan_type = SCAN_SCOUT;
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT;
      g1.axis_y_dir = AXIS_FEET;
      return " = PILOT";
    // Axial: centred origin, columns toward the left and rows toward posterior.
    case 1:
      ima->scan_type = SCAN_AXIAL;
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      g1.axis_x_dir = AXIS_LEFT;
      g1.axis_y_dir = AXIS_POSTERIOR;
      return " = AXIAL";
    // Derived: only the centring flags; axes stay as they were.
    case 5:
      ima->scan_type = SCAN_DERIVED;
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      return " = DERIVED";
    // Any other kind leaves the record unchanged and only marks the dump.
    default: return " = Unknown";
  }
}

// The pilot's plane and origin from its angle in degrees.
void Set_Pilot_Angle(Image_Header* ima, float a) {
  // Only a scout image is changed, so tag 104 with kind 0 must come before tag 302 in the file.
  // The origin is read as it stands, so tags 207, 208 and 404 count only if they come earlier. The
  // y offset moves into z: an origin of (10, -20, 5) becomes (10, 0, 25) before the angle cases.
  if (!(ima->scan_type & SCAN_SCOUT)) return;
  Vect& o = ima->g1.org;
  o.z -= o.y;
  o.y = 0;
  // Each 90-degree sector centred on 0, 90, 180 and 270 sets the plane, the column axis and the
  // in-plane origin. Negative angles fall in the first case. Angles of 315 or more, and NaN, only
  // get the z move above.
  if (a < 45) {
    ima->scan_type |= SCAN_CORONAL;
    ima->g1.axis_x_dir = AXIS_LEFT;
  } else if (a < 135) {
    ima->scan_type |= SCAN_SAGITTAL;
    // Sagittal at 90 degrees: the x offset becomes the y offset.
    o.y = o.x;
    o.x = 0;
    ima->g1.axis_x_dir = AXIS_POSTERIOR;
  } else if (a < 225) {
    ima->scan_type |= SCAN_CORONAL;
    // Coronal seen from behind at 180 degrees: the x offset and the column direction are mirrored.
    o.x = -o.x;
    ima->g1.axis_x_dir = AXIS_RIGHT;
  } else if (a < 315) {
    ima->scan_type |= SCAN_SAGITTAL;
    o.y = -o.x;
    o.x = 0;
    ima->g1.axis_x_dir = AXIS_ANTERIOR;
  }
}

// The age of a text such as "045Y": the leading digits, by the last letter.
void Set_Age(Image_Header* ima, const char* text) {
  // The text comes terminated from JUSTFF_Get_Str; an empty text sets nothing.
  const size_t n = strlen(text);
  if (!n) return;
  int value = 0;
  // Digits are read until the first non-digit or until the value reaches 100000, so the int cannot
  // overflow (at most 999999). "045Y" gives 45.
  for (size_t i = 0; i < n && isdigit(static_cast<unsigned char>(text[i])) && value < 100000; ++i)
    value = value * 10 + (text[i] - '0');
  // Values above 65535 wrap in the cast, for example 70000 becomes 4464.
  const uint16_t v = static_cast<uint16_t>(value);
  // The unit comes from the last character; any other last character, lowercase included, stores
  // nothing.
  switch (text[n - 1]) {
    case 'Y': ima->g3.age_years = v; break;
    case 'M': ima->g3.age_months = v; break;
    case 'D': ima->g3.age_days = v; break;
    default: break;
  }
}

// A date or time item of the expected type and length whose first four
// characters hold no zero byte; a mismatch is reported.
bool Date_Time_Item(int want_type, uint32_t want_length, int type, uint32_t length, const uint8_t* data) {
  // Shared check of the date (type 7, 8 bytes) and time (type 9, 9 bytes) converters.
  if (type != want_type) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR_BARE " expecting type %d but got type %d", want_type, type);
    return false;
  }
  if (length != want_length) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR_BARE " expecting date value but got %d bytes",
              static_cast<int>(length));
    return false;
  }
  // Safe to scan 4 bytes since the length already matched. A zero byte among them fails without a
  // report.
  return !memchr(data, 0, 4);
}

}  // namespace

// Byte values are unsigned 0..255. Short and int values are read with byte-order flag 1, as the
// item heads are.
int JUSTFF_Get_Int(int type, uint32_t length, const uint8_t* data) {
  HWND owner = Error_Window;
  switch (type) {
    case JUSTFF_BYTE:
      if (length == 1) return data[0];
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " expecting byte value but got %d bytes", static_cast<int>(length));
      return 0;
    case JUSTFF_SHORT:
      if (length == 2) return Swab_Get_Short(1, data);
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " expecting short value but got %d bytes", static_cast<int>(length));
      return 0;
    case JUSTFF_INT:
      if (length == 4) return Swab_Get_Int(1, data);
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " expecting int value but got %d bytes", static_cast<int>(length));
      return 0;
    // Float, text, block, date and time items are all rejected here with a report.
    default:
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " expecting type 1, 2 or 3 but got type %d", type);
      return 0;
  }
}

float JUSTFF_Get_Float(int type, uint32_t length, const uint8_t* data) {
  if (type != JUSTFF_FLOAT) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR_RED "expecting type 4 but got type %d", type);
    return 0.0f;
  }
  if (length != 4) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR_RED "float value but got %d bytes", static_cast<int>(length));
    return 0.0f;
  }
  return Swab_Get_Float(1, data);
}

// One extra byte holds the terminator, so the item data need not be terminated; a zero byte inside
// the data shortens the string for its users.
char* JUSTFF_Get_Str(int type, uint32_t length, const uint8_t* data) {
  if (type != JUSTFF_TEXT) {
    Error_Fct(Error_Window, Error_Kind, MK_ERROR_BARE " expecting type 5 but got type %d", type);
    return nullptr;
  }
  auto* s = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!s) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "str", static_cast<int64_t>(length) + 1, 1);
    return nullptr;
  }
  memcpy(s, data, length);
  s[length] = '\0';
  return s;
}

// The 8 characters are copied into a zeroed 9-byte buffer so the text is terminated, for example
// "19991231" as yyyymmdd.
void JUSTFF_Get_Date(Date_Record* date, int type, uint32_t length, const uint8_t* data) {
  if (!Date_Time_Item(JUSTFF_DATE, 8, type, length, data)) return;
  char text[9] = {};
  memcpy(text, data, 8);
  Vald_Date_Set_Str(date, text, "yyyymmdd");
}

// Nine characters hhmmss plus a 3-character seconds fraction: "123045.50" gives 12 hours, 30
// minutes and 45.50 seconds.
void JUSTFF_Get_Time(Time_Record* time, int type, uint32_t length, const uint8_t* data) {
  if (!Date_Time_Item(JUSTFF_TIME, 9, type, length, data)) return;
  const std::string t(reinterpret_cast<const char*>(data), 9);
  const int hours = atoi(t.substr(0, 2).c_str());
  const int minutes = atoi(t.substr(2, 2).c_str());
  const float seconds = strtof(t.substr(4, 5).c_str(), nullptr);
  Vald_Time_Set_Float(time, hours, minutes, seconds);
}

// Each case stores the value into the record and fills `value` for one dump line printed at the
// end with the tag's label and any kind suffix. Every path returns 1, so a bad item never stops
// the header walk.
int Philips_JUSTFF_Read_Header_2(Image_Header* ima, int tag, int type, uint32_t length, const uint8_t* data) {
  HWND owner = Error_Window;
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  const char* label = Tag_Label(tag);
  std::string value;
  const char* suffix = "";
  char number[64];
  // Returns its argument after recording it as dump text, so the stored and the shown number are
  // the same.
  auto shown_int = [&](int v) {
    snprintf(number, sizeof number, "%d", v);
    value = number;
    return v;
  };
  auto shown_float = [&](float v) {
    snprintf(number, sizeof number, "%f", v);
    value = number;
    return v;
  };
  // A text item, kept only while the record's text is empty.
  auto text = [&](char** field, const char* var) {
    // A wrong type is reported inside JUSTFF_Get_Str; the dump then shows the label with an empty
    // value.
    char* s = JUSTFF_Get_Str(type, length, data);
    if (!s) return;
    value = s;
    if (field) Record_Text_Fill(owner, field, s, var, __LINE__, kSource);
    free(s);
  };
  // With whole_family set, the whole text goes in as the first name part, and only while the name
  // has no part yet, so the first such item wins. The patient name is parsed on every item.
  auto name = [&](Person_Name* field, bool whole_family) {
    char* s = JUSTFF_Get_Str(type, length, data);
    if (!s) return;
    value = s;
    if (!whole_family)
      Make_Vald_Name_From_Str(field, s, 0);
    else if (!field->nb_part)
      Make_Vald_Name_From_Parts(field, s, nullptr, nullptr, nullptr, nullptr);
    free(s);
  };
  // Dump copy capped at `width` bytes and cut at the first zero byte. Date and time still show
  // their text when the converter rejects them.
  auto raw = [&](size_t width) {
    value.assign(reinterpret_cast<const char*>(data), length < width ? length : width);
    value.resize(strnlen(value.c_str(), value.size()));
  };
  switch (tag) {
    case 1: name(&g3.patient_name, false); break;
    case 2: text(&g3.patient_ID, "ima->g3.patient_ID"); break;
    case 4:
      raw(8);
      // The birth date is set only while undefined, so the first item that defines it is kept.
      if (g3.birth_date.state == DT_UNDEFINED) JUSTFF_Get_Date(&g3.birth_date, type, length, data);
      break;
    case 5:
      // Only text items are taken; other types give an empty value with no report.
      if (char* s = type == JUSTFF_TEXT ? JUSTFF_Get_Str(type, length, data) : nullptr) {
        value = s;
        Set_Age(ima, s);
        free(s);
      }
      break;
    case 7: name(&g3.referring_name, true); break;
    case 8: name(&g3.operator_name, true); break;
    // Study comments are shown but not stored.
    case 9: text(nullptr, nullptr); break;
    case 11: text(&g4.scan_protocol, "ima->g4.scan_protocol"); break;
    // A rejected item stores 0, since JUSTFF_Get_Int gives 0 after its report.
    case 101: g1.study_num = static_cast<uint32_t>(shown_int(JUSTFF_Get_Int(type, length, data))); break;
    case 102: g1.image_num = static_cast<uint32_t>(shown_int(JUSTFF_Get_Int(type, length, data))); break;
    case 103: g1.series_num = static_cast<uint32_t>(shown_int(JUSTFF_Get_Int(type, length, data))); break;
    // The kind also sets scan type, flags and axes; tag 302 depends on it.
    case 104: suffix = Set_Image_Kind(ima, shown_int(JUSTFF_Get_Int(type, length, data))); break;
    // Matrix sizes are cut to 16 bits.
    case 105: ima->x = static_cast<uint16_t>(shown_int(JUSTFF_Get_Int(type, length, data))); break;
    case 106: ima->y = static_cast<uint16_t>(shown_int(JUSTFF_Get_Int(type, length, data))); break;
    // The three center tags share one field, so the last one in the file wins.
    case 110: case 114: case 116:
      ima->g2.window_center = Truncated(shown_float(JUSTFF_Get_Float(type, length, data)));
      break;
    case 111: case 115: case 117:
      ima->g2.window_width = Truncated(shown_float(JUSTFF_Get_Float(type, length, data)));
      break;
    case 112:
      raw(8);
      JUSTFF_Get_Date(&g1.image_date, type, length, data);
      break;
    case 113:
      raw(9);
      JUSTFF_Get_Time(&g1.image_time, type, length, data);
      break;
    case 202: g4.tube_current = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 203: g4.kvp = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 204: g4.scan_time = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 205: g1.dim.x = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 206: g1.dim.y = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    // Offsets add to the origin that was zeroed before the walk. The y offset is subtracted.
    case 207: g1.org.x += shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 208: g1.org.y -= shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 210: text(&g4.convolution_kernel, "ima->g4.convolution_kernel"); break;
    // Pilot fields of view are only shown.
    case 300: case 301: shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 302: Set_Pilot_Angle(ima, shown_float(JUSTFF_Get_Float(type, length, data))); break;
    case 404: g1.org.z += shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 406: g1.size.z = shown_float(JUSTFF_Get_Float(type, length, data)); break;
    case 500: text(&g4.manufacturer, "ima->g4.manufacturer"); break;
    case 501: text(&g4.model, "ima->g4.model"); break;
    case 502: text(&g3.hospital_name, "ima->g3.hospital_name"); break;
    default:
      // With a zero Dump_Kind, unknown tags are skipped without formatting; their label stays
      // null, so nothing is printed.
      if (!Dump_Kind) break;
      if (!Raw_Value(type, length, data, &label, &value)) {
        // Returns early because there is no label to print below.
        Error_Fct(owner, Dump_Kind, "(%03x) ?:   (type:%d) size:%d", tag, type, static_cast<int>(length));
        return 1;
      }
      break;
  }
  if (label) Error_Fct(owner, Dump_Kind, "(%03x) %-19s " MK_BLUE "%s" MK_BLACK "%s", tag, label, value.c_str(), suffix);
  return 1;
}

int Philips_JUSTFF_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_JUSTFF_Read_Header()");
  // Defaults come first so the items can override them: a single 12-bit unsigned CT slice stored
  // in 16 bits with swapped bytes.
  ima->flags |= IMA_BYTE_ORDER_KNOWN | SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = MODALITY_CT;
  ima->z = ima->t = 1;
  Image_Group_2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
  g2.pix_sign = 0;
  g2.pix_swap = 1;
  g2.pix_offset = -1000.0f;
  ima->g2.compression = 0;
  ima->g1.orient_mode = 0;
  // Zeroed because tags 207, 208 and 404 add to the origin instead of setting it.
  ima->g1.org = Vect{0, 0, 0, 0};

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ JUSTFF header ------ ------");
  uint8_t start[kStart];
  if (!in.Read(start, kStart, __LINE__)) return 0;
  // All 8 bytes are compared, the two zero bytes included; the start byte is only shown.
  if (memcmp(start, "JUSTFF\0\0", 8) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " invalid magic word (JUSTFF!=%6.6s)",
              std::string(reinterpret_cast<const char*>(start), 6).c_str());
    return 0;
  }
  Error_Fct(owner, Dump_Kind, "start val:  (%02x)", start[8]);

  // `offset` follows the file position by adding head and data lengths, without asking the reader.
  const int64_t size = ima->file_size;
  int64_t offset = kStart;
  bool found = false;
  while (offset < size) {
    uint8_t head[7];
    // A file ending inside a head fails the whole header read.
    if (!in.Read(head, 7, __LINE__)) return 0;
    offset += 7;
    // Head layout: 2-byte tag, 1-byte type, 4-byte length.
    const int tag = Swab_Get_UShort(1, head);
    const int type = head[2];
    const uint32_t length = Swab_Get_UInt(1, head + 3);
    if (type == JUSTFF_BLOCK && tag == kPixelTag) {
      // The head was already counted, so this is the position of the first pixel byte.
      ima->ima_offset = static_cast<int32_t>(offset);
      Error_Fct(owner, Dump_Kind, "image offset: %d", ima->ima_offset);
      found = true;
      break;
    }
    if (type == JUSTFF_BLOCK) {
      // A block reaching past the end ends the walk.
      offset += length;
      // An offset equal to the size also ends the walk, since no further head can follow.
      if (offset >= size) break;
      // Other blocks are skipped by seeking over their data and never decoded.
      if (!in.Seek(offset, __LINE__)) return 0;
      continue;
    }
    // Empty items are neither decoded nor dumped.
    if (length == 0) continue;
    // Each item's data is read into a fresh buffer, freed right after decoding.
    uint8_t* data = in.Read_New(length, "data", __LINE__);
    if (!data) return 0;
    offset += length;
    Philips_JUSTFF_Read_Header_2(ima, tag, type, length, data);
    free(data);
  }
  in.Close();
  // The walk can end without the pixel item by reaching the file size or by a block that runs past
  // it.
  if (!found) {
    // No pixel item: nothing to read the image from.
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " invalid file header");
    return 0;
  }
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ------ ------ ------");
  return 1;
}
