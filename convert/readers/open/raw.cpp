// The system's own Raw image file: a text header of key:value pairs that
// describes plain pixels, either in front of them (ended by a form feed) or
// alone, naming its data file with "file_name". The generic reader reads the
// pixels from `file_data` at `ima_offset`.
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_postproc.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/text_header.h"
#include "util/person_name.h"
#include "util/text_markup.h"

int Raw_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);

namespace {

constexpr const char* kSource = "local_Raw";
// This is the line limit passed to Read_Header_Line.
constexpr int kLineBuffer = 512;  // 511 characters a line
// At most 10 comments are stored, each cut to 80 characters; later comments are only dumped.
constexpr int kComments = 10;
constexpr size_t kCommentWidth = 80;

// Compares the first five letters of a lower-cased word.
bool Word_Is(const std::string& word, const char* name) { return strncmp(word.c_str(), name, 5) == 0; }

// The parse state shared across header lines: the owner, the record and the count of stored
// comments. Comment stores comment text and Pair applies one key:value pair.
struct Raw_Parse {
  HWND owner;
  Image_Header* ima;
  int comments = 0;

  bool Comment(const std::string& text) {
    // A comment marker with no text after it stores nothing and uses no slot.
    if (text.empty()) return true;  // a marker at the end of the line
    Error_Fct(owner, Dump_Kind, "%s", text.c_str());
    if (comments >= kComments) return true;
    // The slot is counted before the store, so a failed store still uses it up.
    char** slot = &ima->g3.comments[comments++];
    return Text_Header_Store(owner, slot, text, kCommentWidth, kSource, __LINE__, "ima->g3.comments[num_comment]");
  }

  bool Pair(const std::string& key, std::string value);
};

// The value is parsed once as an integer n and once as a real r, and each numeric key takes
// whichever it needs. The caller has already lower-cased the key and stripped the quotes from the
// value. The result is false only for a bad magic, a bad file name, or a failed name or text
// store; an unknown key only warns.
bool Raw_Parse::Pair(const std::string& key, std::string value) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_Group_3& g3 = ima->g3;
  const char* v = value.c_str();
  const int64_t n = Text_Header_Int(v);
  const float r = Text_Header_Real(v);
  // The axis letter picks the component: x or h gives x, y or v gives y, and z or d gives z. For
  // example, "inc_h:0.5" sets spacing.x to 0.5.
  auto axis = [&](Vect& vect, char c) {
    if (c == 'x' || c == 'h') vect.x = r;
    if (c == 'y' || c == 'v') vect.y = r;
    if (c == 'z' || c == 'd') vect.z = r;
  };
  auto lower = [&]() {
    std::string w = value;
    for (char& c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return w;
  };

  if (key == "magic") {
    if (value != "RAW_DATA") {
      Error_Fct(owner, Error_Kind, MK_ERROR "bad magic (%s) in RAW header", v);
      return false;
    }
  } else if (key == "image_type") {
    std::string upper = value;
    Str_Upper(upper.data());
    ima->modality = Image_Modality_Code(upper.c_str());
  } else if (key == "x") {
    ima->x = static_cast<uint16_t>(n);
  } else if (key == "y") {
    ima->y = static_cast<uint16_t>(n);
  } else if (key == "z") {
    ima->z = static_cast<uint16_t>(n);
  } else if (key == "pixel_store") {
    // pixel_store sets the size and the high bit only while they are still 0, so order matters.
    // "pixel_store:16" then "pixel_size:12" gives store 16, size 12 and high bit 15. The reverse
    // order gives store 16, size 12 and high bit 11.
    g2.pix_store = static_cast<uint16_t>(n);
    if (g2.pix_size == 0) g2.pix_size = g2.pix_store;
    if (g2.pix_high_bit == 0) g2.pix_high_bit = static_cast<uint8_t>(n - 1);
  } else if (key == "pixel_size") {
    g2.pix_size = static_cast<uint16_t>(n);
    if (g2.pix_store < g2.pix_size) g2.pix_store = g2.pix_size;
    if (g2.pix_high_bit == 0) g2.pix_high_bit = static_cast<uint8_t>(n - 1);
  } else if (key == "pixel_sign") {
    g2.pix_sign = static_cast<uint8_t>(n);
  } else if (key == "pixel_high_bit") {
    g2.pix_high_bit = static_cast<uint8_t>(n);
  } else if (key == "pixel_swap") {
    g2.pix_swap = static_cast<uint8_t>(n);
  } else if (key == "pixel_plane") {
    g2.pix_plane = static_cast<uint8_t>(n);
  } else if (key == "pixel_config") {
    g2.pix_config = static_cast<uint8_t>(n);
  } else if (key == "pixel_pading") {
    g2.pix_fill = static_cast<int32_t>(n);
  } else if (key == "pixel_offset") {
    g2.pix_offset = r;
  } else if (key == "pixel_scale") {
    g2.pix_scale = r;
  } else if (key == "float_offset") {
    g2.float_offset = r;
  } else if (key == "float_scale") {
    g2.float_scale = r;
  } else if (key == "file_offset") {
    ima->ima_offset = static_cast<int32_t>(n);
  } else if (key == "image_offset") {
    ima->image_head = static_cast<int32_t>(n);
  } else if (key.size() == 5 && key.compare(0, 4, "inc_") == 0 && strchr("xyzhvd", key[4])) {
    axis(g1.spacing, key[4]);
  } else if (key.size() == 5 && key.compare(0, 4, "dim_") == 0 && strchr("xyzhvd", key[4])) {
    axis(g1.dim, key[4]);
  } else if (key.size() == 5 && key.compare(0, 4, "org_") == 0 && strchr("xyz", key[4])) {
    axis(g1.org, key[4]);
  } else if (key.size() == 7 && key.compare(0, 6, "dir_h_") == 0 && strchr("xyz", key[6])) {
    axis(g1.orient_h, key[6]);
  } else if (key.size() == 7 && key.compare(0, 6, "dir_v_") == 0 && strchr("xyz", key[6])) {
    axis(g1.orient_v, key[6]);
  } else if (key == "epais" || key == "thickness") {
    g1.size.z = r;
  } else if (key == "axis_syst") {
    g1.orient_mode = static_cast<uint16_t>(n);
  } else if (key == "axis_trust") {
    // The value of axis_trust is ignored: the key alone sets both orientation flags.
    ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  } else if (key == "slice_orientation") {
    const std::string w = lower();
    // Only five letters are compared, so any value starting with "trans" or "axial" counts as
    // transverse, and "Sagittal" matches after lower-casing.
    if (Word_Is(w, "transverse") || Word_Is(w, "axial")) ima->scan_type = 1;
    if (Word_Is(w, "sagittal")) ima->scan_type = 2;
    if (Word_Is(w, "coronal")) ima->scan_type = 4;
    if (Word_Is(w, "oblique")) ima->scan_type = 8;
  } else if (key == "file_name") {
    // An empty file_name keeps the current data file.
    if (value.empty()) return true;
    std::string path;
    if (!Reader_Named_Path(ima, value, &path)) {
      Error_Fct(owner, Error_Kind, MK_ERROR "bad file name (%s) in RAW header", v);
      return false;
    }
    // From here on, the pixels are read from the named file instead of this one.
    free(ima->file_data);
    ima->file_data = strdup(path.c_str());
    if (!ima->file_data) {
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima->file_data");
      return false;
    }
    if (ima->input_trace) fprintf(ima->input_trace, "%s\n", ima->file_data);
  } else if (key == "study_num") {
    g1.study_num = static_cast<uint32_t>(n);
  } else if (key == "serie_num" || key == "series_num") {
    g1.series_num = static_cast<uint32_t>(n);
  } else if (key == "image_num") {
    g1.image_num = static_cast<uint32_t>(n);
  } else if (key == "patient_name") {
    if (!Make_Vald_Name_From_Str(&g3.patient_name, v, NAME_ORDER_DEFAULT)) return false;
  } else if (key == "patient_id") {
    if (!Record_Text_Fill(owner, &g3.patient_ID, v, "ima->g3.patient_ID", __LINE__, kSource)) return false;
  } else if (key == "patient_age") {
    Image_Set_Patient_Age(ima, value.data());
  } else if (key == "patient_sex") {
    // The first character of the value is stored as it stands, and an empty value stores 0.
    if (value == "Unknown") g3.patient_sex = 'O';
    else g3.patient_sex = value[0];
  } else if (key == "patient_weight") {
    g3.patient_weight = r;
  } else if (key == "hospital") {
    if (!Record_Text_Fill(owner, &g3.hospital_name, v, "ima->g3.hospital_name", __LINE__, kSource)) return false;
  } else if (key == "physician") {
    if (!Make_Vald_Name_From_Str(&g3.physician_name, v, NAME_ORDER_DEFAULT)) return false;
  } else if (key == "radiologist") {
    if (!Make_Vald_Name_From_Str(&g3.radiologist_name, v, NAME_ORDER_DEFAULT)) return false;
  } else if (key == "patient_orientation") {
    const std::string w = lower();
    if (Word_Is(w, "head_in")) g3.patient_entry = 0x10;
    if (Word_Is(w, "feet_in")) g3.patient_entry = 0x20;
  } else if (key == "patient_rotation") {
    const std::string w = lower();
    if (Word_Is(w, "supine")) g3.patient_position = 1;
    if (Word_Is(w, "prone")) g3.patient_position = 2;
    if (Word_Is(w, "left_decubitus")) g3.patient_position = 3;
    if (Word_Is(w, "right_decubitus")) g3.patient_position = 4;
  } else {
    Error_Fct(owner, Warning_Kind, MK_WARNING "unknown key word (%s) in RAW header", key.c_str());
  }
  return true;
}

bool Any_Component(const Vect& v) { return v.x != 0 || v.y != 0 || v.z != 0; }

}  // namespace

int Raw_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Raw_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ Raw Header ------ ------");
  Raw_Parse parse{owner, ima};
  std::string line;
  for (;;) {
    // The loop goes on only while lines end in a line feed. A line ended any other way, such as by
    // the form feed before attached pixels or by the end of the input, is still parsed and then
    // ends the header.
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    line.resize(strlen(line.c_str()));  // a NUL ends the line's text
    std::string comment;
    // The comment is cut off before the line is split into tokens.
    if (Text_Header_Cut_Comment(&line, &comment) && !parse.Comment(comment)) return 0;
    for (const std::string& token : Text_Header_Tokens(line, " \t\r\n,;", true)) {
      size_t quotes = 0;
      for (char c : token) quotes += c == '"';
      // A token with an odd number of quotes rejects the whole header.
      if (quotes % 2) {
        Error_Fct(owner, Error_Kind, MK_ERROR "bad number of quotes (%s) in RAW header!", token.c_str());
        return 0;
      }
      const size_t colon = token.find(':');
      // The first token without a colon ends this line's pairs, and the rest of the line is
      // ignored.
      if (colon == std::string::npos) break;
      std::string key = token.substr(0, colon);
      Str_Lower(key.data());
      std::string value = token.substr(colon + 1);
      Str_Strip_Quotes(value.data());
      value.resize(strlen(value.c_str()));
      Text_Header_Dump(owner, key.c_str(), value.c_str());
      if (!parse.Pair(key, value)) return 0;
    }
    if (end != Reader_Input::LINE_FEED) break;
  }

  Image_Group_2& g2 = ima->g2;
  if (ima->x == 0 || ima->y == 0 || g2.pix_size == 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "missing X, Y or TYPE in RAW header");
    return 0;
  }
  // The float scale is folded into the pixel scale and offset. For example, pix_scale 2,
  // float_scale 4, float_offset 1 and pix_offset 3 give pix_scale 0.5 and pix_offset 2 * 1 + 3 =
  // 5.
  if (g2.float_scale != 0) {  // NaN counts as not 0
    const float scale = g2.pix_scale;
    g2.pix_scale = scale / g2.float_scale;
    g2.pix_offset = scale * g2.float_offset + g2.pix_offset;
  }
  // The byte order always counts as known; pixel_swap, which defaults to 0, decides it.
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  // The orientation counts as known when both direction vectors have a nonzero component, just as
  // when axis_trust is given.
  if (Any_Component(ima->g1.orient_h) && Any_Component(ima->g1.orient_v))
    ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  return 1;
}

int Raw_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Raw_Read_Header()");
  // These defaults come before the header is read: one slice, one frame, no byte swap and the OT
  // modality. The z, pixel_swap and image_type keys can replace them.
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->modality = MODALITY_OT;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  const int ok = Raw_Read_Header_2(owner, in, ima);
  in.Close();
  return ok ? 1 : 0;
}
