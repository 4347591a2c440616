// Analyze 7.5 images: a 348-byte header in either byte order (format 104 big-
// endian, 105 little-endian) and the pixels in the ".img" file of the same
// name beside it, read by the generic reader. The header is taken in its
// three parts: key (40 bytes), image dimension (108) and history (200).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

int Analyze_Read_Header_Key(HWND owner, const uint8_t* buffer, Image_Header* ima);
int Analyze_Read_Header_Dimension(HWND owner, const uint8_t* buffer, Image_Header* ima);
int Analyze_Read_Header_History(HWND owner, const uint8_t* buffer, Image_Header* ima);

namespace {

constexpr const char* kSource = "local_Analyze";
constexpr int kKeySize = 40, kDimensionSize = 108, kHistorySize = 200;

// Mode 1 reads most significant byte first, 0 least significant first.
Swab_Mode Mode(const Image_Header* ima) { return ima->g2.pix_swap ? 1 : 0; }

int16_t I16(const uint8_t* p, const Image_Header* ima) { return static_cast<int16_t>(Swab_Get_UShort(Mode(ima), p)); }
int32_t I32(const uint8_t* p, const Image_Header* ima) { return Swab_Get_Int(Mode(ima), p); }
float F32(const uint8_t* p, const Image_Header* ima) { return Swab_Get_Float(Mode(ima), p); }

// A text field of `width` bytes, ended at its first NUL.
std::string Text(const uint8_t* p, size_t width) {
  const char* s = reinterpret_cast<const char*>(p);
  return std::string(s, strnlen(s, width));
}

// A float cut to a 32-bit integer (values outside the range stop at its ends).
int32_t Cut(float v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

struct Orientation {
  const char* name;
  uint16_t scan_type;
  uint8_t axis_x, axis_y;
  bool mirror;
};

const Orientation kOrientations[] = {
    {"Transverse", 1, AXIS_LEFT, AXIS_POSTERIOR, true},    {"Coronal", 4, AXIS_LEFT, AXIS_FEET, true},
    {"Sagittal", 2, AXIS_POSTERIOR, AXIS_FEET, true},      {"Transverse Flipped", 1, AXIS_LEFT, AXIS_POSTERIOR, false},
    {"Coronal Flipped", 4, AXIS_LEFT, AXIS_FEET, false},   {"Sagittal Flipped", 2, AXIS_POSTERIOR, AXIS_FEET, false},
};

}  // namespace

int Analyze_Read_Header_Key(HWND owner, const uint8_t* buffer, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Analyze_Read_Header_Key()");
  Error_Fct(owner, Dump_Kind, "------ ------ Analyze Header ------ ------");
  Error_Fct(owner, Dump_Kind, "sizeof_hdr     : %d", I32(buffer + 0, ima));
  Error_Fct(owner, Dump_Kind, "data_type      : %s", Text(buffer + 4, 10).c_str());
  Error_Fct(owner, Dump_Kind, "db_name        : %s", Text(buffer + 14, 18).c_str());
  Error_Fct(owner, Dump_Kind, "extents        : %d", I32(buffer + 32, ima));
  Error_Fct(owner, Dump_Kind, "session_error  : %d", I16(buffer + 36, ima));
  return 1;
}

// Offsets below are those of the header less the 40 bytes of the key.
int Analyze_Read_Header_Dimension(HWND owner, const uint8_t* buffer, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Analyze_Read_Header_Dimension()");
  int16_t dim[8];
  float pixdim[8];
  for (int i = 0; i < 8; ++i) {
    dim[i] = I16(buffer + 0 + 2 * i, ima);
    pixdim[i] = F32(buffer + 36 + 4 * i, ima);
  }
  const int16_t datatype = I16(buffer + 30, ima);
  const int16_t bitpix = I16(buffer + 32, ima);
  const float vox_offset = F32(buffer + 68, ima);
  const float cal_max = F32(buffer + 84, ima), cal_min = F32(buffer + 88, ima);
  const int32_t glmax = I32(buffer + 100, ima), glmin = I32(buffer + 104, ima);

  Error_Fct(owner, Dump_Kind, "dim[0]         : %d", dim[0]);
  for (int i = 1; i <= dim[0] && i <= 7; ++i) {
    Error_Fct(owner, Dump_Kind, "dim[%d]         : %d", i, dim[i]);
    Error_Fct(owner, Dump_Kind, "pixdim[%d]      : %f", i, pixdim[i]);
  }
  Error_Fct(owner, Dump_Kind, "datatype       : %d", datatype);
  Error_Fct(owner, Dump_Kind, "bitpix         : %d", bitpix);
  Error_Fct(owner, Dump_Kind, "vox_offset     : %f", vox_offset);
  Error_Fct(owner, Dump_Kind, "cal_max        : %f", cal_max);
  Error_Fct(owner, Dump_Kind, "cal_min        : %f", cal_min);
  Error_Fct(owner, Dump_Kind, "glmax          : %d", glmax);
  Error_Fct(owner, Dump_Kind, "glmin          : %d", glmin);

  ima->x = static_cast<uint16_t>(dim[1]);
  ima->y = static_cast<uint16_t>(dim[2]);
  if (dim[0] >= 3) ima->z = static_cast<uint16_t>(dim[3]);
  if (dim[0] >= 4) ima->t = static_cast<uint16_t>(dim[4]);
  Image_Group_2& g2 = ima->g2;
  g2.largest_value = glmax;
  g2.smallest_value = glmin;
  ima->g1.spacing.x = pixdim[1];
  ima->g1.spacing.y = pixdim[2];
  if (dim[0] >= 3) ima->g1.spacing.z = pixdim[3];
  if (dim[0] >= 4) ima->g1.spacing.t = pixdim[4];
  g2.pix_size = static_cast<uint16_t>(bitpix);

  // Samples of one byte are never swapped; float samples follow the header's
  // byte order like the integers; a colour pixel's three bytes keep their
  // order whatever the header's order (a swap would exchange red and blue).
  switch (datatype) {
    case 2:
      g2.pix_sign = 0;
      g2.pix_swap = 0;
      g2.pix_store = 8;
      break;
    case 4:  // signed 16 bits
    case 8:  // signed 32 bits
      g2.pix_sign = 1;
      g2.pix_store = static_cast<uint16_t>(4 * datatype);
      break;
    case 16:
      g2.pix_plane = 1;
      g2.pix_config = 1;
      g2.pix_sign = 0;
      g2.pix_store = 32;
      break;
    case 128:  // bitpix counts the three samples of a pixel
      g2.pix_plane = 3;
      g2.pix_sign = 0;
      g2.pix_swap = 0;
      g2.pix_size = g2.pix_store = 8;
      break;
    default:  // 1-bit samples included: they are packed eight to a byte
      Error_Fct(owner, Error_Kind, MK_ERROR "Unsupported pixel data type! (val=" MK_BLUE "%d" MK_BLACK ")", datatype);
      return 0;
  }

  const int32_t offset = Cut(vox_offset);
  if (offset >= 0) {
    ima->file_head = offset;
    ima->ima_offset = offset;
  } else {
    ima->image_head = offset == INT32_MIN ? INT32_MAX : -offset;
  }
  return 1;
}

// Offsets below are those of the header less the 148 bytes in front.
int Analyze_Read_Header_History(HWND owner, const uint8_t* buffer, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Analyze_Read_Header_History()");
  const std::string descrip = Text(buffer + 0, 80), aux_file = Text(buffer + 80, 24);
  const std::string originator = Text(buffer + 105, 10), generated = Text(buffer + 115, 10);
  const std::string scannum = Text(buffer + 125, 10), patient_id = Text(buffer + 135, 10);
  const std::string exp_date = Text(buffer + 145, 10), exp_time = Text(buffer + 155, 10);
  int orient = static_cast<int8_t>(buffer[104]);
  if (orient >= '0' && orient <= '9') orient -= '0';
  const Orientation* o = orient >= 0 && orient < 6 ? &kOrientations[orient] : nullptr;

  Error_Fct(owner, Dump_Kind, "orient         : %d (%s)", orient, o ? o->name : "?");
  Error_Fct(owner, Dump_Kind, "descrip        : %s", descrip.c_str());
  Error_Fct(owner, Dump_Kind, "aux_file       : %s", aux_file.c_str());
  Error_Fct(owner, Dump_Kind, "originator     : %s", originator.c_str());
  Error_Fct(owner, Dump_Kind, "generated      : %s", generated.c_str());
  Error_Fct(owner, Dump_Kind, "scannum        : %s", scannum.c_str());
  Error_Fct(owner, Dump_Kind, "patient_id     : %s", patient_id.c_str());
  Error_Fct(owner, Dump_Kind, "exp_date       : %s", exp_date.c_str());
  Error_Fct(owner, Dump_Kind, "exp_time       : %s", exp_time.c_str());

  if (o) {
    ima->scan_type = o->scan_type;
    ima->g1.axis_x_dir = o->axis_x;
    ima->g1.axis_y_dir = o->axis_y;
    if (o->mirror) ima->flags |= IMA_MIRROR_V;
  }
  if (!Record_Text_Fill(owner, &ima->g1.study_comment, descrip.c_str(), "ima->g1.study_comment", __LINE__, kSource))
    return 0;
  if (ima->g3.physician_name.nb_part == 0 && !originator.empty() &&
      !Make_Vald_Name_From_Fmt(&ima->g3.physician_name, "%10.10s", originator.c_str(), 0))
    return 0;
  return Record_Text_Fill(owner, &ima->g3.patient_ID, patient_id.c_str(), "ima->g3.patient_ID", __LINE__, kSource)
             ? 1
             : 0;
}

int Analyze_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Analyze_Read_Header()");
  ima->modality = MODALITY_OT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = ima->format == FORMAT_ANALYZE ? 1 : 0;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Analyze", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  if (ima->input_type != INPUT_FILE) {
    // The pixels lie in a file beside the header, which a stream has not.
    Error_Fct(owner, Error_Kind, MK_ERROR "Analyze header needs its \".img\" file: stream input is not read");
    return 0;
  }

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  uint8_t key[kKeySize], dimension[kDimensionSize], history[kHistorySize];
  const bool ok = in.Read(key, kKeySize, __LINE__) && Analyze_Read_Header_Key(owner, key, ima) &&
                  in.Read(dimension, kDimensionSize, __LINE__) &&
                  Analyze_Read_Header_Dimension(owner, dimension, ima) && in.Read(history, kHistorySize, __LINE__) &&
                  Analyze_Read_Header_History(owner, history, ima);
  in.Close();
  if (!ok) return 0;

  const std::string img = std::string(ima->path ? ima->path : "") + (ima->name ? ima->name : "") + ".img";
  if (!Record_Text_Replace(owner, &ima->file_data, img.c_str(), "ima->file_data", __LINE__, kSource)) return 0;
  if (ima->input_trace) fprintf(ima->input_trace, "%s\n", ima->file_data);
  // The datatype states the sign, the header's own byte order that of the
  // samples: the image read takes them as they are.
  ima->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
  return 1;
}
