// Esteen MR image sets: text parameter files of "key (units) = [dims]
// values (note)" lines and a ".vff" pixel file whose text header, in the same
// syntax, ends with a form feed and a blank before the pixels. All files of a
// set lie in one folder.
#include "convert/readers/elscint/elscint_esteen.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

// Reads one Esteen MR set into an image record. The header step sets fixed MR defaults, takes the
// image number, series number and study from the opened file's name and folder, then loads each
// file of kFiles in turn. Each file's text is cut into lines, and each line is parsed backwards
// into key, units, dimensions, values and note. A known key is then written into the record; most
// keys assign, so a value from a later file overwrites one from an earlier file. The ".vff" file,
// read last, also names the pixel file and gives the offset of its pixels. The two globals are
// shared by every stage and by the tests.
uint8_t Esteen_Warnings_On = 0;
uint8_t Esteen_Multipart_Done = 0;

namespace {

constexpr const char* kSource = "local_Elscint_Esteen";

// The files of a set, in reading order: the folder, then the set's name when
// `by_name`, then the suffix.
struct Set_File {
  // True when the set's name goes between the folder and the suffix; this is the opened name after
  // any "_disp" is cut off. False marks a file shared by the whole folder.
  bool by_name;
  const char* suffix;
  const char* title;
};
// Order counts: later files overwrite values set by earlier ones, and parse warnings stay off only
// for index 0. The ".vff" entry must stay at index kVffFile.
constexpr Set_File kFiles[] = {
    {false, "m1log.txt", "----- ----- Esteen \"m1log.txt\" Header ----- -----"},
    {false, "scan.pv", "----- ----- Esteen \"scan.pv\" Header ----- -----"},
    {false, "scan.acq", "----- ----- Esteen \"scan.acq\" Header ----- -----"},
    {true, "_disp", "----- ----- Esteen \"_disp\" Header ----- -----"},
    {true, ".rot", "----- ----- Esteen \".rot\" Header ----- -----"},
    {true, ".vff", "----- ----- Esteen \"vff\" Header ----- -----"},
};
// Index of the ".vff" row in kFiles; Read_Header compares the loop index with it to run Take_Vff.
constexpr int kVffFile = 5;

// Keys the reader knows and passes over.
constexpr const char* kIgnoredKeys[] = {
    "ncaarank", "type", "bands", "format", "max_pixel", "slice_offset", "phase_offset", "read_offset", "phase_fov",
    "stack_number", "total_stacks", "slice_num_in_stack", "total_slices", "left_label", "right_label",
    "bottom_label", "top_label", "slice_center", "swap", "dl1", "dl2", "min_data", "max_data", "invert",
    "aspect_policy", "rst_aspect_policy", "view_policy", "bottom", "top", "left", "right", "init_bottom", "init_top",
    "init_left", "init_right", "scale_x_view", "trans_x_view", "delta_x_view", "scale_y_view", "trans_y_view",
    "delta_y_view", "ruler_type", "filter", "disp_pixel", "pixel_x", "pixel_y", "mpr_image", "viewport_top",
    "viewport_left", "hide_img", "window", "level", "time_of_day", "x_axis_type", "y_axis_type", "scan_time",
    "stack_orientation", "scan_mode", "image_matrix", "flow_compensation", "nr_of_phase_encodes", "gating",
    "field_of_view", "phase_encode_dir", "foldover_supp", "fatsat", "slice_gap", "ap_offset", "echo_time2",
    "partial_nex", "lr_offset", "water_fat_shift", "cc_offset", "flip_angle", "coil_mode", "ap_angle",
    "presat_flip", "lr_angle", "averaging_mode", "ETL", "cc_angle", "nr_of_excitations", "aspect_ratio", "save_raw",
    "dummy_scans", "interleave", "macro1", "macro2", "im_rg", "ph_rg", "interEchoTE", "multislice", "fermi_flag",
    "fermi_weight", "fermi_radius", "excite_flip", "refocus_flip", "fse_prescan", "flip_angle180", "fatsat_freq",
    "fatsat_flip", "awinfactor", "awinmagic", "awinmodifier", "scan_repeat",
};

void Parse_Warning(HWND owner, const char* line) {
  if (Esteen_Warnings_On)
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Error parsing line: " MK_BLUE "%s" MK_BLACK " ", line);
}

// Splits at white space; false when a word is longer than a word may be.
// Only the first ten words count.
bool Split_Blanks(const char* line, std::vector<std::string>* words) {
  // The caller passes an empty vector, so the words found here are the only ones.
  for (const char* p = line; *p;) {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    // The count is checked before the length, so words past the tenth are dropped without their
    // length being checked.
    if (words->size() == ESTEEN_MAX_WORDS) break;
    if (p - start > ESTEEN_WORD_SIZE) return false;
    words->emplace_back(start, static_cast<size_t>(p - start));
  }
  return true;
}

// Splits character by character: a blank starts the next word, an '=' makes
// the second word "=" and goes on with the third. False when the words would
// be too many or too long.
bool Split_Chars(const char* line, std::vector<std::string>* words) {
  // For example "size=256" gives "size", "=", "256". In "a b c d=e", the '=' jumps back to word 2
  // and overwrites word 1 with "=". The final resize then drops "d", leaving "a", "=", "e". Two
  // blanks in a row leave an empty word between them.
  words->assign(1, std::string());
  size_t cur = 0;
  for (const char* p = line; *p; ++p) {
    if (*p == ' ' || *p == '=') {
      cur = *p == ' ' ? cur + 1 : 2;
      if (cur >= ESTEEN_MAX_WORDS) return false;
      if (words->size() < cur + 1) words->resize(cur + 1);
      if (*p == '=') (*words)[1].assign(1, '=');
      (*words)[cur].clear();
      continue;
    }
    if ((*words)[cur].size() == ESTEEN_WORD_SIZE) return false;
    (*words)[cur] += *p;
  }
  // Drops any words past the current one, which remain when an '=' moved the index back to word 2.
  words->resize(cur + 1);
  return true;
}

// A bracketed word without its first and last characters.
std::string Inner(const std::string& word) { return word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string(); }

const char* Or_Dash(const std::vector<std::string>& w, size_t i) { return i < w.size() ? w[i].c_str() : "--"; }

void Add_Scaled(Vect& to, const Vect& dir, float f) {
  to.x += dir.x * f;
  to.y += dir.y * f;
  to.z += dir.z * f;
}

float Real(const std::string& s) { return static_cast<float>(atof(s.c_str())); }

std::string Unquoted(const std::string& s) {
  std::string copy = s;
  // Str_Strip_Quotes works inside the buffer; the resize makes the string's length follow the
  // first zero byte it leaves.
  Str_Strip_Quotes(copy.data());
  copy.resize(strlen(copy.c_str()));
  return copy;
}

// Up to four characters after the first `mark` in the name, stopping before
// `stop` (0: none); false when none were taken.
bool Number_After(const char* name, const char* mark, char stop, uint32_t* value) {
  // For "sl12_ec3", mark "sl" with stop '_' takes "12", giving 12, and mark "ec" with no stop
  // takes "3". atoi stops at the first non-digit, so "12a" gives 12. The value is left untouched
  // when false is returned.
  const char* at = strstr(name, mark);
  if (!at) return false;
  at += strlen(mark);
  std::string digits;
  while (digits.size() < 4 && at[digits.size()] && at[digits.size()] != stop) digits += at[digits.size()];
  if (digits.empty()) return false;
  *value = static_cast<uint32_t>(atoi(digits.c_str()));
  return true;
}

// The set's numbers and study from the opened file's name and folder; false
// after a memory error.
bool Set_Identity(HWND owner, Image_Header* ima) {
  // The opened file was the set's "_disp" file.
  if (strstr(ima->name, "_disp")) ima->name[strlen(ima->name) - 5] = '\0';
  // After the cut, "sl3_ec2_disp" reads as image 3 and series 2. The cut also lets the by-name
  // rows of kFiles rebuild each file path from the name plus a suffix, the opened file included.
  Number_After(ima->name, "sl", '_', &ima->g1.image_num);
  Number_After(ima->name, "ec", '\0', &ima->g1.series_num);
  const char* path = ima->path ? ima->path : "";
  // The study is the text after "scan_" minus its last character, the folder separator:
  // ".../scan_17/" gives "17", capped at 39 characters. A path without "scan_" leaves the study
  // unset.
  if (const char* scan = strstr(path, "scan_")) {
    std::string study(scan + 5);
    if (!study.empty()) study.pop_back();
    if (study.size() > 39) study.resize(39);
    return Record_Text_Fill(owner, &ima->g1.study_ID, study.c_str(), "ima->g1.study_ID", __LINE__, kSource);
  }
  return true;
}

// Points the record at the ".vff" file and ends its text before the pixels;
// false after a reported failure.
bool Take_Vff(HWND owner, Image_Header* ima, const std::string& path, char* text, int64_t size) {
  // The file size is kept in a 32-bit field.
  ima->file_size = static_cast<int32_t>(size);
  if (!Record_Text_Replace(owner, &ima->file_data, path.c_str(), "ima->file_data", __LINE__, kSource)) return false;
  // Finds the first form feed; the header text must go on with a blank, then the pixels. A form
  // feed at byte 500 and a blank at 501 give ima_offset 502 and a zero at byte 500, so Read_Text
  // stops at the form feed.
  const void* ff = memchr(text, 0x0C, static_cast<size_t>(size));
  int64_t offset = size;
  if (ff) {
    const int64_t at = static_cast<const char*>(ff) - text;
    // The buffer holds a zero byte after the file's last byte.
    const uint8_t next = static_cast<uint8_t>(text[at + 1]);
    if (next != 0x20) {
      Error_Fct(owner, Error_Kind,
                MK_ERROR_BARE " reading " MK_BLUE "%s" MK_BLACK ".  Expecting 0x%02X but got " MK_BLUE "0x%02X",
                path.c_str(), 0x20, next);
      return false;
    }
    offset = at + 2;
  }
  ima->ima_offset = static_cast<int32_t>(offset);
  // Without a form feed, the pixel offset is the file size and the zero lands two bytes before the
  // end.
  text[offset >= 2 ? offset - 2 : 0] = '\0';
  return true;
}

}  // namespace

// Empty lines and lines starting with '#' or '$' are comments. Words are read from the end: an
// optional "(note)", then values back to a word starting with '[' or '=', an optional "[dims]",
// the '=', optional "(units)", and exactly one key word. Brackets are removed by cutting the first
// and last character. "size (pixels) = [2] 256 256" gives key size, units pixels, dims 2, values
// 256 and 256, and returns 2.
int Elscint_Esteen_Parse_Line(HWND owner, const char* line, Esteen_Line* out) {
  *out = Esteen_Line();
  if (!line[0] || line[0] == '#' || line[0] == '$') return 0;
  std::vector<std::string> w;
  if (!Split_Blanks(line, &w)) {
    Parse_Warning(owner, line);
    return 0;
  }
  if (w.empty()) return 0;
  // Three or more words whose second is neither units nor '=' are not parameter lines; they are
  // skipped without a warning.
  if (w.size() >= 3 && w[1][0] != '(' && w[1][0] != '=') return 0;
  // Fewer than three blank-separated words, as in "size=256" or "key= 5", are split again with '='
  // as its own word.
  if (w.size() < 3) {
    if (!Split_Chars(line, &w)) {
      Parse_Warning(owner, line);
      return 0;
    }
    if (w.size() < 3) return 0;
  }
  Error_Fct(owner, KIND_TRACE3, "nb:%d %s %s %s %s %s %s", static_cast<int>(w.size()), Or_Dash(w, 0), Or_Dash(w, 1),
            Or_Dash(w, 2), Or_Dash(w, 3), Or_Dash(w, 4), Or_Dash(w, 5));

  int i = static_cast<int>(w.size()) - 1;
  if (w[static_cast<size_t>(i)][0] == '(') {
    out->note_found = true;
    out->note = Inner(w[static_cast<size_t>(i)]);
    --i;
  }
  const int last_value = i;
  while (i >= 1 && w[static_cast<size_t>(i)][0] != '[' && w[static_cast<size_t>(i)][0] != '=') --i;
  // The scan stops at index 1 at the lowest, so the key word is never taken as a value. count is
  // the number of words between the stop and the last value, and 0 when none lie between.
  const int first_value = i + 1;
  const int count = last_value - i;
  if (i >= 0 && w[static_cast<size_t>(i)][0] == '[') {
    out->dims_found = true;
    out->dims = Inner(w[static_cast<size_t>(i)]);
    --i;
  }
  if (i < 0 || w[static_cast<size_t>(i)][0] != '=') {
    if (Esteen_Warnings_On)
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Error parsing line: " MK_BLUE "%s" MK_BLACK " (%s!=\"=\")", line,
                i >= 0 ? w[static_cast<size_t>(i)].c_str() : "");
    return 0;
  }
  --i;
  if (i >= 0 && w[static_cast<size_t>(i)][0] == '(') {
    out->units_found = true;
    out->units = Inner(w[static_cast<size_t>(i)]);
    --i;
  }
  // Any word left before the key, such as a two-word key, rejects the line.
  if (i != 0) {
    if (Esteen_Warnings_On)
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Error parsing line: " MK_BLUE "%s" MK_BLACK " (%d!=0)", line, i);
    return 0;
  }
  out->key_found = true;
  out->key = w[0];
  // The key is stored before this check, so out names the key even when 0 is returned.
  if (count < 1 || count > ESTEEN_MAX_VALUES) {
    Parse_Warning(owner, line);
    return 0;
  }
  for (int k = 0; k < count; ++k) {
    const std::string& v = w[static_cast<size_t>(first_value + k)];
    // Each value is limited to ESTEEN_VALUE_SIZE characters.
    if (v.size() > ESTEEN_VALUE_SIZE) {
      Parse_Warning(owner, line);
      return 0;
    }
    out->values[k] = v;
  }
  out->nb_values = count;
  auto part = [](bool found, const std::string& s) { return found ? s.c_str() : "--"; };
  Error_Fct(owner, KIND_TRACE1, "%s (%s) = [%s] %s %s %s (%s)", out->key.c_str(), part(out->units_found, out->units),
            part(out->dims_found, out->dims), out->values[0].c_str(), part(count > 1, out->values[1]),
            part(count > 2, out->values[2]), part(out->note_found, out->note));
  return count;
}

// Keys match exactly, case included. Numbers come from the first value through atof and atoi,
// which give 0 for text that is not numeric. Read_Text ignores the result.
int Elscint_Esteen_Set_Key(HWND owner, Image_Header* ima, const Esteen_Line& l) {
  const std::string& key = l.key;
  const std::string& v1 = l.values[0];
  const std::string& v2 = l.values[1];
  const bool units = l.units_found;
  Error_Fct(owner, Dump_Kind, "%20.20s: %s%s%s%s%s %s%s%s", key.c_str(), MK_BLUE, v1.c_str(),
            l.nb_values > 1 ? (" " + v2).c_str() : "", l.nb_values > 2 ? (" " + l.values[2]).c_str() : "", MK_BLACK,
            units ? "(" : "", units ? l.units.c_str() : "", units ? ")" : "");
  Image_Group_1& g1 = ima->g1;
  const float r = Real(v1);
  const int n = atoi(v1.c_str());
  if (key == "weight") {
    ima->g3.patient_weight = r;
  } else if (key == "sex") {
    // Takes the first character left after the quotes are stripped; an empty value gives a zero
    // byte.
    ima->g3.patient_sex = Unquoted(v1)[0];
  } else if (key == "bdate") {
    Vald_Date_Set_Str(&ima->g3.birth_date, Unquoted(v1).c_str(), "dd/mm/yyyy");
  } else if (key == "patient_id") {
    if (!Make_Vald_Name_From_Str(&ima->g3.patient_name, Unquoted(v1).c_str(), NAME_ORDER_DEFAULT)) return 0;
  } else if (key == "size") {
    ima->x = static_cast<uint16_t>(n);
    // A one-value size line leaves the second value empty, so y becomes 0.
    ima->y = static_cast<uint16_t>(atoi(v2.c_str()));
  } else if (key == "bits") {
    ima->g2.pix_store = ima->g2.pix_size = static_cast<uint16_t>(n);
    ima->flags |= IMA_BYTE_ORDER_KNOWN;
  } else if (key == "scale_factor") {
    // The file holds the inverse of the record's scale: 4 gives 0.25.
    ima->g2.pix_scale = 1.0f / r;
  } else if (key.size() == 3 && key[0] == 't' && key[1] >= '1' && key[1] <= '3' && key[2] >= '1' && key[2] <= '3') {
    // t1k: column direction (negated), t2k: row direction, t3k: normal
    // (negated); k picks x, y or z.
    Vect& dir = key[1] == '1' ? g1.orient_v : key[1] == '2' ? g1.orient_h : g1.orient_n;
    // For example "t21 = 0.5" sets orient_h.x to 0.5, and "t13 = 0.5" sets orient_v.z to -0.5.
    float* c = key[2] == '1' ? &dir.x : key[2] == '2' ? &dir.y : &dir.z;
    *c = key[1] == '2' ? r : -r;
    // Only t11 marks the orientation known; the other eight entries are stored whenever they
    // occur.
    if (key == "t11") ima->flags |= IMA_ORIENTATION_KNOWN;
  } else if (key == "read_fov") {
    g1.dim.x = g1.dim.y = r;
  } else if (key == "o14") {
    // Each o-line adds to the origin along the direction vector as it stands when the line is
    // applied, so the origin depends on the t-lines read before it. Each o-key's sign is the
    // opposite of its t-row's sign.
    Add_Scaled(g1.org, g1.orient_v, r);
  } else if (key == "o24") {
    Add_Scaled(g1.org, g1.orient_h, -r);
  } else if (key == "o34") {
    Add_Scaled(g1.org, g1.orient_n, r);
  } else if (key == "slice_number") {
    // Counts and window values of 0 or below keep what was there, for example the image number
    // taken from the file name.
    if (n > 0) g1.image_num = static_cast<uint32_t>(n);
  } else if (key == "slices_in_stack" || key == "slices_per_stack") {
    if (n > 0) g1.nb_images_acq = static_cast<uint16_t>(n);
  } else if (key == "def_window") {
    if (n > 0) ima->g2.window_width = n;
  } else if (key == "def_level") {
    if (n > 0) ima->g2.window_center = n;
  } else if (key == "coil_name") {
    if (!Record_Text_Fill(owner, &ima->g4.mr.receiving_coil, v1.c_str(), "ima->g4.mr.receiving_coil", __LINE__,
                          kSource))
      return 0;
  } else if (key == "slice_thickness") {
    g1.size.z = r;
  } else if (key == "repetition_time") {
    ima->g4.mr.tr = r;
  } else if (key == "echo_time" || key == "echo_time1") {
    ima->g4.mr.te = r;
  } else if (key == "patient_position") {
    // Words other than the two listed leave the field as it was.
    if (v1 == "supine") ima->g3.patient_position = 1;
    else if (v1 == "prone") ima->g3.patient_position = 2;
  } else if (key == "patient_orientation") {
    if (v1 == "head_first") ima->g3.patient_entry = 0x10;
    else if (v1 == "feet_first") ima->g3.patient_entry = 0x20;
  } else {
    // Known keys the record has no field for return 1. Any other key warns when warnings are on
    // and returns 0.
    for (const char* k : kIgnoredKeys)
      if (key == k) return 1;
    if (Esteen_Warnings_On)
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Unknown argument: " MK_BLUE "%s", key.c_str());
    return 0;
  }
  return 1;
}

int Elscint_Esteen_Read_Text(HWND owner, char* text, Image_Header* ima) {
  char* save = nullptr;
  // strtok_r writes zeros into the text and skips runs of separators, so empty lines yield no
  // piece.
  for (char* piece = strtok_r(text, ";\n", &save); piece; piece = strtok_r(nullptr, ";\n", &save)) {
    Str_Trim(piece);
    Error_Fct(owner, KIND_TRACE3, "line (%s)", piece);
    Esteen_Line line;
    if (Elscint_Esteen_Parse_Line(owner, piece, &line)) Elscint_Esteen_Set_Key(owner, ima, line);
  }
  return 1;
}

int Elscint_Esteen_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Elscint_Esteen_Read_Header()");
  // Fixed values for every Esteen set; the header files can overwrite the matrix, pixel size and
  // window, but not the modality or scan type.
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  ima->modality = MODALITY_MR;
  ima->scan_type = SCAN_AXIAL;
  ima->ima_offset = 0;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Elscint", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "Esteen", "ima->g4.model", __LINE__, kSource))
    return 0;
  ima->g2.pix_plane = 1;
  ima->g2.pix_sign = 0;
  // The trace stream is reopened for writing at the global trace path; the by-name file paths read
  // below are written to it.
  if (ima->input_trace && Input_Trace_Path[0]) ima->input_trace = freopen(Input_Trace_Path, "w", ima->input_trace);

  // Without a file name there is no set name to build paths from.
  if (!ima->name || !ima->name[0]) {
    Reader_Multipart_Warning(owner, &Esteen_Multipart_Done);
    return 0;
  }
  if (!Set_Identity(owner, ima)) return 0;

  const std::string folder = ima->path ? ima->path : "";
  int read = 0;
  bool vff = false;
  for (int f = 0; f < static_cast<int>(std::size(kFiles)); ++f) {
    const Set_File& file = kFiles[f];
    // With folder "/d/scan_17/" and name "sl3_ec2", this gives "/d/scan_17/scan.pv" and
    // "/d/scan_17/sl3_ec2.vff".
    const std::string path = folder + (file.by_name ? ima->name : "") + file.suffix;
    int64_t size = 0;
    char* text = Conv_Get_File(owner, path.c_str(), &size);
    // Files that cannot be read are skipped; only the ".vff" file is required, and that is checked
    // after the loop.
    if (!text) continue;
    ++read;
    // Index 0 is m1log.txt.
    Esteen_Warnings_On = f > 0;
    Error_Fct(owner, Dump_Kind, MK_BOLD "%s", file.title);
    if (file.by_name && ima->input_trace) fprintf(ima->input_trace, "%s\n", path.c_str());
    if (f == kVffFile) {
      // Runs before the text pass so the text ends at the form feed and the pixel bytes are not
      // parsed as lines.
      if (!Take_Vff(owner, ima, path, text, size)) {
        Conv_Free_File(text);
        return 0;
      }
      vff = true;
    }
    Elscint_Esteen_Read_Text(owner, text, ima);
    Conv_Free_File(text);
  }
  // Turned back on so later calls of the parse stages warn.
  Esteen_Warnings_On = 1;
  // Without its pixel file a set has nothing to show.
  if (!read || !vff) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " missing files \".rot\", \".vff\", or \"_disp\"");
    Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "All files must be in the same directory");
    return 0;
  }
  return 1;
}
