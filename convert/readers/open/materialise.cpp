// Materialise image files: a text header of "KEY value" lines, then plain
// pixels at the offset HEADER_SIZE gives.
#include "convert/readers/open/materialise.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Materialise";
// A line may hold 80 characters; the 81st stored character makes Read_Line fail.
constexpr int kMaxLine = 80;

// The header reader needs to tell a clean end of input from a read failure, because it reports the
// end itself.
enum Line_Result { LINE_OK, LINE_END_OF_INPUT, LINE_ERROR };

// One header line: up to a line feed, carriage returns dropped, a tab read
// as ':', other unprintable bytes (NUL apart) reported and read as '_'.
Line_Result Read_Line(HWND owner, Reader_Input& in, std::string* line) {
  line->clear();
  for (;;) {
    int c = in.Get_Byte(__LINE__);
    // A negative byte means the end of the input or a failure, and Failed() tells the two apart.
    // Text read before the end without a line feed is returned as LINE_END_OF_INPUT, so the header
    // must end before the input does.
    if (c < 0) return in.Failed() ? LINE_ERROR : LINE_END_OF_INPUT;
    if (c == '\n') return LINE_OK;
    if (c == '\r') continue;
    if (c == '\t') c = ':';
    // A NUL is kept here, and the header loop cuts the line at it.
    if (c != 0 && (c < 0x20 || c > 0x7E)) {
      Error_Fct(owner, Error_Kind, MK_ERROR " Non print. caract. 0x%02X in header", c);
      c = '_';
    }
    // The length test comes after the substitutions, and a skipped carriage return does not count
    // toward it.
    if (static_cast<int>(line->size()) >= kMaxLine) {
      Error_Fct(owner, Error_Kind, MK_ERROR "line too long (>80) in Materialise header");
      return LINE_ERROR;
    }
    line->push_back(static_cast<char>(c));
  }
}

// The match is exact and case-sensitive. For example, "S" gives 16 bits, signed, with high bit 15,
// while an unknown name leaves all the pixel fields as they were.
void Set_Pixel_Type(Image_Header* ima, const std::string& type) {
  static constexpr struct {
    const char* name;
    uint16_t bits;
    uint8_t sign;
  } kTypes[] = {{"UB", 8, 0}, {"UC", 8, 0}, {"US", 16, 0}, {"S", 16, 1}, {"UI", 32, 0}, {"I", 32, 1}};
  for (const auto& t : kTypes) {
    if (type != t.name) continue;
    ima->g2.pix_store = ima->g2.pix_size = t.bits;
    ima->g2.pix_sign = t.sign;
    ima->g2.pix_high_bit = static_cast<uint8_t>(t.bits - 1);
  }
}

}  // namespace

int Materialise_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Materialise_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ Materialise Header ------ ------");
  std::string line;
  for (;;) {
    const Line_Result r = Read_Line(owner, in, &line);
    if (r == LINE_ERROR) return 0;
    if (r == LINE_END_OF_INPUT) {
      Conv_Report_Read_Failure(owner, kSource, __LINE__, in.Name().c_str(), 0, 1, 0);
      return 0;
    }
    // A NUL ends the line's text.
    line.resize(strlen(line.c_str()));
    // The key ends at the first ':' or space, and the value starts after the run of colons and
    // spaces that follows. For example, "X_SIZE: 512" gives "X_SIZE" and "512", and a tab reads as
    // ':', so "X_SIZE\t512" gives the same. A key with nothing after it gets an empty value.
    const size_t cut = line.find_first_of(": ");
    const std::string key = line.substr(0, cut);
    // An empty line, or one that starts with ':' or a space, ends the header with success.
    if (key.empty()) return 1;
    const size_t start = cut == std::string::npos ? line.size() : line.find_first_not_of(": ", cut);
    std::string value = start == std::string::npos ? std::string() : line.substr(start);
    Error_Fct(owner, Dump_Kind, "%25s : %s", key.c_str(), value.c_str());
    const char* v = value.c_str();
    if (key == "HEADER_END") return 1;
    // atoi returns 0 for text that is not a number, and each size is cut to 16 bits, so 70000
    // becomes 4464.
    if (key == "X_SIZE") ima->x = static_cast<uint16_t>(atoi(v));
    if (key == "Y_SIZE") ima->y = static_cast<uint16_t>(atoi(v));
    if (key == "Z_SIZE") ima->z = static_cast<uint16_t>(atoi(v));
    // Without HEADER_SIZE, ima_offset keeps the value the record already had.
    if (key == "HEADER_SIZE") ima->ima_offset = atoi(v);
    if (key == "PIXEL_TYPE") Set_Pixel_Type(ima, value);
    // A single PIXEL_SIZE sets both the x and the y spacing.
    if (key == "PIXEL_SIZE") ima->g1.spacing.x = ima->g1.spacing.y = static_cast<float>(atof(v));
    if (key == "GANTRY_TILT") ima->g4.gantry_tilt = static_cast<float>(atof(v));
    if (key == "SLICE_POS") ima->g1.org.z = static_cast<float>(atof(v));
    if (key == "PATIENT_NAME") Make_Vald_Name_From_Str(&ima->g3.patient_name, v, 0);
    if (key == "IMAGE_NAME" || key == "INSTITUTE") {
      const bool image = key == "IMAGE_NAME";
      // Trimming works inside the buffer, so the c_str() below stops at the NUL that the trim
      // leaves.
      Str_Trim(value.data());
      if (!Record_Text_Fill(owner, image ? &ima->g1.image_comment : &ima->g3.hospital_name, value.c_str(),
                            image ? "ima->g1.image_comment" : "ima->g3.hospital_name", __LINE__, kSource))
        return 0;
    }
  }
}

int Materialise_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Materialise_Read_Header()");
  // These defaults come before the header is read: one slice, one frame, the OT modality and no
  // byte swap. Z_SIZE can later replace z.
  ima->z = ima->t = 1;
  ima->modality = MODALITY_OT;
  ima->g2.pix_swap = 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  const int ok = Materialise_Read_Header_2(owner, in, ima);
  in.Close();
  return ok;
}
