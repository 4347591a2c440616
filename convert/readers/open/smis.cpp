// SMIS MR image files: a 512-byte binary header (fields and a comment), the
// pixels, a 120-byte sample file name and a text parameters file of
// ":KEY value ..." lines with a clinical extension after ":END".
#include "convert/readers/open/smis.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/path.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_SMIS";
// The binary header and the comment block are each this long, so the pixels start at twice this
// offset.
constexpr int kHeaderBytes = 256;
// The sample file name that sits between the pixels and the parameters text.
constexpr int kSampleNameBytes = 120;

// The words of one parameters line: the key in slot 0, empty slots beyond
// the line's last word.
struct Words {
  // The slots are cleared before each line is split, so words from the previous line do not
  // remain.
  char slot[SMIS_MAX_WORDS][SMIS_WORD_SIZE];
  int count = 0;

  // Words past the line's end read as "", so atoi and atof give 0 for values the line lacks.
  const char* at(int i) const { return i < count ? slot[i] : ""; }
  const char* last() const { return count ? slot[count - 1] : ""; }
  // A copy of word i without one pair of surrounding double quotes.
  std::string unquoted(int i) const {
    // Str_Strip_Quotes shortens the text in place; the resize then drops the characters left
    // behind its new NUL.
    std::string s = at(i);
    Str_Strip_Quotes(s.data());
    s.resize(strlen(s.c_str()));
    return s;
  }
};

// Splits a text at any of the separator characters into at most `max` parts.
int Split_Parts(const std::string& text, const char* separators, std::string* parts, int max) {
  // Parts are copied until `max` is reached or no separator remains, and text after the max-th
  // separator is dropped. For example, "0:03:12.5" with ":/" gives "0", "03" and "12.5", while
  // "Hd/Sup/x" with max 2 gives "Hd" and "Sup". Slots not reached keep their old contents.
  int n = 0;
  size_t start = 0;
  while (n < max) {
    const size_t end = text.find_first_of(separators, start);
    parts[n++] = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return n;
}

void Set_Orientation(HWND owner, Image_Header* ima, const Words& w) {
  // Converts tenths of a degree to radians, so a word of "900" becomes 90 degrees.
  constexpr float kTenthDegree = 0.1f * 0.017453292f;
  const float ax = static_cast<float>(atoi(w.at(1))) * kTenthDegree;
  const float ay = static_cast<float>(atoi(w.at(2))) * kTenthDegree;
  const float az = static_cast<float>(atoi(w.at(3))) * kTenthDegree;
  // Words 1 to 3 give the rotations about X, Y and Z, applied in that order; a missing word
  // rotates by 0.
  Matrix m;
  Matrix_Rotate_X(m, ax, 0);
  Matrix_Rotate_Y(m, ay, 1);
  Matrix_Rotate_Z(m, az, 1);
  const Vect vx = Vect_Rotate(Vect{1, 0, 0, 0}, m);
  const Vect vy = Vect_Rotate(Vect{0, 1, 0, 0}, m);
  const Vect vz = Vect_Rotate(Vect{0, 0, 1, 0}, m);
  Error_Fct(owner, KIND_TRACE4, "-->x: %.2f %.2f %.2f ", vx.x, vx.y, vx.z);
  Error_Fct(owner, KIND_TRACE4, "-->y: %.2f %.2f %.2f ", vy.x, vy.y, vy.z);
  Error_Fct(owner, KIND_TRACE4, "-->z: %.2f %.2f %.2f ", vz.x, vz.y, vz.z);
  // The rotated X axis is the row direction, the negated rotated Y axis is the column direction,
  // and the rotated Z axis is the normal.
  ima->g1.orient_h = vx;
  ima->g1.orient_v = Vect_Negate(vy);
  ima->g1.orient_n = vz;
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  ima->g1.orient_mode = 2;
}

const char* Coil_Name(const std::string& code) {
  static constexpr struct {
    const char* code;
    const char* name;
  } kCoils[] = {{"Hd", "Head"}, {"Bd", "Body"}, {"Jt", "Joint"}, {"CS", "C-Spine"}, {"LS", "L-Spine"}, {"T", "TMJ"}};
  // The match is exact and case-sensitive; for example, "Hd" gives "Head".
  for (const auto& c : kCoils)
    if (code == c.code) return c.name;
  // An unknown code is returned as it stands. The pointer then points into `code`, so it is valid
  // only while the caller's string lives.
  return code.c_str();
}

// The working values of one parameters text.
struct Parameters {
  // Set by :NO_SAMPLES and used with the sample period and phase steps after all lines are read.
  int samples = 0;
  int sample_period = 0;
  // Set by :NO_VIEWS_2; a value above 1 makes the acquisition type "3D".
  int views_2 = 0;
  // Set by :END so that the next non-empty line is logged under the clinical-extension banner.
  bool end_mark = false;
};

// Stringizes the field so that an allocation report names the field that failed.
#define REPLACE(field, text) Record_Text_Replace(owner, &(field), (text), #field, __LINE__, kSource)

// Acts on one line's key; false after a memory error.
bool Apply_Line(HWND owner, Image_Header* ima, const Words& w, Parameters& p) {
  // Keys not listed below are ignored. A key that appears again overwrites its fields, except for
  // the text fields that are filled only while empty.
  const std::string key = w.at(0);
  Image_MR& mr = ima->g4.mr;
  if (key == ":NO_AVERAGES") {
    mr.nb_averages = static_cast<float>(atoi(w.last()));
  } else if (key == ":OBSERVE_FREQUENCY") {
    std::string nucleus = w.unquoted(1);
    // The nucleus is the first quoted word cut at its first blank; the frequency in word 2 is
    // divided by 1e7, so "638600000" gives 63.86.
    nucleus = nucleus.substr(0, nucleus.find(' '));
    if (!REPLACE(ima->g4.mr.imaging_nucleus, nucleus.c_str())) return false;
    mr.frequency = static_cast<float>(atoi(w.at(2)) / 1e7);
  } else if (key == ":NO_VIEWS") {
    mr.nb_phase_steps = static_cast<uint16_t>(atoi(w.last()));
  } else if (key == ":NO_SAMPLES") {
    p.samples = atoi(w.last());
  } else if (key == ":SAMPLE_PERIOD") {
    // A period word that does not start with a digit is skipped, and the next word is read
    // instead.
    p.sample_period = atoi(isdigit(static_cast<unsigned char>(w.at(1)[0])) ? w.at(1) : w.at(2));
  } else if (key == ":PHASE_ORIENTATION") {
    // A last word of 1 gives "ROW", and any other value gives "COL"; an existing direction is
    // kept.
    if (Record_Text_Empty(mr.phase_encoding_dir) &&
        !REPLACE(ima->g4.mr.phase_encoding_dir, atoi(w.last()) == 1 ? "ROW" : "COL"))
      return false;
  } else if (key == ":IM_TOTAL_SLICES") {
    ima->g1.nb_images_acq = static_cast<uint16_t>(atoi(w.last()));
  } else if (key == ":NO_VIEWS_2") {
    p.views_2 = atoi(w.last());
  } else if (key == ":PPL") {
    // Only the file-name part of the path is used, and only while pulse_seq is empty; :SC_TECH
    // replaces it unconditionally.
    if (Record_Text_Empty(mr.pulse_seq) && !REPLACE(ima->g4.mr.pulse_seq, Path_Split(w.at(1)).name.c_str()))
      return false;
  } else if (key == ":EXPERIMENT_ARRAY") {
    ima->g1.nb_temporal_pos = static_cast<uint16_t>(atoi(w.last()));
  } else if (key == ":SLICE_THICKNESS") {
    // Both this key and :IM_FOV write size.z, so whichever line comes later in the file wins.
    ima->g1.size.z = static_cast<float>(atof(w.at(2)));
  } else if (key == ":IM_SLICE") {
    ima->g1.image_num = static_cast<uint32_t>(atoi(w.at(1)));
  } else if (key == ":IM_FOV") {
    ima->g1.dim.x = static_cast<float>(atof(w.at(1)));
    ima->g1.dim.y = static_cast<float>(atof(w.at(2)));
    ima->g1.size.z = static_cast<float>(atof(w.at(3)));
  } else if (key == ":IM_OFFSETS") {
    ima->g1.org.x = static_cast<float>(atof(w.at(1)));
    ima->g1.org.y = static_cast<float>(atof(w.at(2)));
    ima->g1.org.z = static_cast<float>(atof(w.at(3)));
  } else if (key == ":IM_ORIENTATION") {
    Set_Orientation(owner, ima, w);
  } else if (key == ":VAR") {
    const std::string name = w.at(1);
    // Only exact upper- or lower-case names are matched, and values are read as integers.
    const float value = static_cast<float>(atoi(w.at(2)));
    if (name == "TE" || name == "te") mr.te = value;
    if (name == "TR" || name == "tr") mr.tr = value;
    if (name == "ALPHA" || name == "alpha") mr.flip_angle = value;
  } else if (key == ":SY_NAME") {
    if (!REPLACE(ima->g3.hospital_name, w.unquoted(1).c_str())) return false;
  } else if (key == ":SY_ID") {
    if (!REPLACE(ima->g4.station, w.unquoted(1).c_str())) return false;
  } else if (key == ":PA_NAME") {
    if (!Make_Vald_Name_From_Str(&ima->g3.patient_name, w.unquoted(1).c_str(), 0)) return false;
  } else if (key == ":PA_ID") {
    if (!REPLACE(ima->g3.patient_ID, w.unquoted(1).c_str())) return false;
  } else if (key == ":PA_AGE") {
    Error_Fct(owner, Report_Kind, "PA_AGE -> (%s)", w.at(1));
    // The age line is parsed as a birth date in "mm/dd/yy" form.
    Vald_Date_Set_Str(&ima->g3.birth_date, w.unquoted(1).c_str(), "mm/dd/yy");
  } else if (key == ":PA_WEIGHT") {
    ima->g3.patient_weight = static_cast<float>(atof(w.unquoted(1).c_str()));
  } else if (key == ":EX_DATE") {
    Vald_Date_Set_Str(&ima->g1.study_date, w.unquoted(1).c_str(), "mm/dd/yy");
  } else if (key == ":EX_NUM") {
    ima->g1.study_num = static_cast<uint32_t>(atoi(w.unquoted(1).c_str()));
  } else if (key == ":EX_BODY") {
    if (!REPLACE(ima->g1.study_comment, w.unquoted(1).c_str())) return false;
  } else if (key == ":EX_POSN") {
    std::string part[2];
    // For example, "Hd/Sup" sets the entry to 16 and the position to 1, and "Ft/RDc" gives 32 and
    // 4; parts that match nothing leave their fields as they are.
    Split_Parts(w.unquoted(1), "/", part, 2);
    if (part[0] == "Hd") ima->g3.patient_entry = 16;
    if (part[0] == "Ft") ima->g3.patient_entry = 32;
    static constexpr const char* kPositions[] = {"Sup", "Prn", "LDc", "RDc"};
    for (int i = 0; i < 4; ++i)
      if (part[1] == kPositions[i]) ima->g3.patient_position = static_cast<uint8_t>(i + 1);
  } else if (key == ":EX_COIL") {
    const std::string coil = w.unquoted(1);
    if (!REPLACE(ima->g4.mr.receiving_coil, Coil_Name(coil))) return false;
  } else if (key == ":SC_NUM") {
    ima->g1.series_num = static_cast<uint32_t>(atoi(w.unquoted(1).c_str()));
  } else if (key == ":SC_DURN") {
    std::string part[3];
    // Hours, minutes and seconds are joined into seconds; for example, "0:03:12.5" gives 0*3600 +
    // 3*60 + 12.5 = 192.5.
    Split_Parts(w.unquoted(1), ":/", part, 3);
    ima->g4.scan_time =
        static_cast<float>(atoi(part[0].c_str()) * 3600 + atoi(part[1].c_str()) * 60 + atof(part[2].c_str()));
    Error_Fct(owner, KIND_TRACE4, "-->scan_time: %f (%s %s %s)", ima->g4.scan_time, part[0].c_str(), part[1].c_str(),
              part[2].c_str());
  } else if (key == ":SC_TECH") {
    if (!REPLACE(ima->g4.mr.pulse_seq, w.unquoted(1).c_str())) return false;
  } else if (key == ":CA") {
    // A value that does not start with "C" leaves the flag as it is.
    if (w.unquoted(1).starts_with("C")) ima->g4.contrast_flag = 1;
  } else if (key == ":IM_ECHO") {
    mr.echo_number = static_cast<uint16_t>(atoi(w.unquoted(1).c_str()));
  } else if (key == ":IM_EXPERIMENT") {
    ima->g1.temporal_pos = static_cast<uint16_t>(atoi(w.unquoted(1).c_str()));
  } else if (key == ":IM_PPROC") {
    const std::string pproc = w.unquoted(1);
    if (!pproc.empty()) {
      ima->scan_type = SCAN_DERIVED;
      // A derived image stored with 12 bits is widened to 16 bits with its high bit at 15.
      if (ima->g2.pix_size == 12) {
        ima->g2.pix_size = 16;
        ima->g2.pix_high_bit = 15;
      }
      auto holds = [&](const char* a, const char* b, const char* c) {
        return pproc.find(a) != std::string::npos || pproc.find(b) != std::string::npos ||
               pproc.find(c) != std::string::npos;
      };
      // MIP is checked before REG, so a value holding both gives 3. Only the three listed
      // spellings match.
      if (holds("MIP", "Mip", "mip"))
        mr.post_processing = 3;
      else if (holds("REG", "Reg", "reg"))
        mr.post_processing = 10;
    }
  } else if (key == ":END") {
    p.end_mark = true;
  }
  return true;
}

#undef REPLACE

void Dump_Text(HWND owner, const char* label, const char* text) {
  // Empty text is shown as "<None>".
  Error_Fct(owner, Dump_Kind, "%-20s: %s", label, text[0] ? text : "<None>");
}

}  // namespace

int SMIS_Split_Values(char* line, char (*words)[SMIS_WORD_SIZE]) {
  // Writes a NUL into the line at each separator that ends a word; quotes stay in the words. Runs
  // of separators make no empty words. Words past the tenth are dropped, and longer words are cut
  // to 49 characters. For example, `:EX_BODY "Left knee",2` gives `:EX_BODY`, `"Left knee"` and
  // `2`.
  int count = 0;
  bool quoted = false;
  char* word = nullptr;
  auto store = [&](char* end) {
    // A null `word` means no word is open, so a separator that follows a separator stores nothing.
    if (!word) return;
    *end = '\0';
    if (count < SMIS_MAX_WORDS) {
      snprintf(words[count], SMIS_WORD_SIZE, "%s", word);
      ++count;
    }
    word = nullptr;
  };
  for (char* c = line; *c; ++c) {
    // Each quote toggles the state, so separators inside quotes stay in the word; an unclosed
    // quote keeps the rest of the line as one word.
    if (*c == '"') quoted = !quoted;
    const bool separator = !quoted && (*c == ',' || *c == ' ');
    if (separator)
      store(c);
    else if (!word)
      word = c;
  }
  // Closes a word that runs to the end of the line.
  store(line + strlen(line));
  return count;
}

int SMIS_Read_Header_2a(HWND owner, const uint8_t* header, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in SMIS_Read_Header_2a()");
  const int32_t x = Swab_Get_Int(0, header);
  const int32_t y = Swab_Get_Int(0, header + 4);
  const int32_t z = Swab_Get_Int(0, header + 8);
  const int16_t code = Swab_Get_Short(0, header + 18);
  const float scale = Swab_Get_Float(0, header + 48);
  const float offset = Swab_Get_Float(0, header + 52);
  // The byte at offset 109 gives the bit depth used for codes 2 and 3.
  const int8_t bits = static_cast<int8_t>(header[109]);
  Error_Fct(owner, Dump_Kind, "------ ------ Header SMIS/MRSS/AVT ------ ------");
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "resolution x", x);
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "resolution y", y);
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "resolution z", z);
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "image code", code);
  Error_Fct(owner, Dump_Kind, "%-20s: %f", "pixel scalling", scale);
  Error_Fct(owner, Dump_Kind, "%-20s: %f", "pixel offset", offset);
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "bits_per_pix", bits);

  ima->modality = MODALITY_MR;
  ima->x = static_cast<uint16_t>(x);
  ima->y = static_cast<uint16_t>(y);
  // The header's slice count replaces the 1 set by SMIS_Read_Header.
  ima->z = static_cast<uint16_t>(z);
  Image_Group_2& g2 = ima->g2;
  auto describe = [&](int store, int size, int sign) {
    g2.pix_plane = 1;
    g2.pix_store = static_cast<uint16_t>(store);
    g2.pix_size = static_cast<uint16_t>(size);
    g2.pix_sign = static_cast<uint8_t>(sign);
  };
  // Codes 0 and 1 are 8-bit with their sign given by the code. Codes 2 and 3 are unsigned, stored
  // in 16 bits with the header's bit depth. Code 4 is signed 32-bit, code 5 is IEEE float and code
  // 6 is double. Any other code leaves the pixel description unchanged.
  switch (code) {
    case 0:
    case 1:
      describe(8, 8, code);
      g2.pix_high_bit = 7;
      break;
    case 2:
    case 3:
      describe(16, bits, 0);
      // For example, 12 bits give a high bit of 11.
      g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
      break;
    case 4:
      describe(32, 32, 1);
      g2.pix_high_bit = 31;
      break;
    case 5:
      describe(32, 32, 0);
      g2.pix_type = PIX_FLOAT_IEEE;
      g2.pix_config = 1;
      break;
    case 6:
      describe(64, 64, 0);
      g2.pix_type = PIX_DOUBLE;
      g2.pix_config = 1;
      break;
    default:
      break;
  }
  g2.pix_offset = offset;
  g2.pix_scale = scale;
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  g2.compression = 0;
  return 1;
}

int SMIS_Read_Header_2b(HWND owner, char* text, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in SMIS_Read_Header_2b()");
  // Text that does not start with ':' is not a parameters file and leaves the record unchanged.
  if (text[0] != ':') return 1;
  Error_Fct(owner, Dump_Kind, "------ ------ Parameters File SMIS/MRSS/AVT ------ ------");
  Parameters p;
  Words w;
  // Lines end at a carriage return; a line feed opening a line is skipped,
  // so that CR LF ends read as CR ends.
  for (char* line = text; *line;) {
    char* end = strchr(line, '\r');
    // The next line's start is taken before the split, which writes NULs into this line.
    char* next = end ? end + 1 : line + strlen(line);
    if (end) *end = '\0';
    if (*line == '\n') ++line;
    memset(w.slot, 0, sizeof w.slot);
    w.count = SMIS_Split_Values(line, w.slot);
    line = next;
    // Blank lines are skipped and do not use up the end mark.
    if (!w.count) continue;
    // The banner is printed once, before the first non-empty line after :END.
    if (p.end_mark) {
      Error_Fct(owner, Dump_Kind, "------ ------ Clinical Extension SMIS/MRSS/AVT ------ ------");
      p.end_mark = false;
    }
    std::string dump = std::string(w.at(0)) + ": ";
    for (int i = 1; i < w.count; ++i) dump += std::string(w.at(i)) + " ";
    Error_Fct(owner, Dump_Kind, "%s", dump.c_str());
    // The first memory error stops parsing, and values from earlier lines stay in the record.
    if (!Apply_Line(owner, ima, w, p)) return 0;
  }
  Image_MR& mr = ima->g4.mr;
  if (p.samples) {
    // For example, 256 samples with a period of 500 give 1e8 / 128000 = 781.25.
    if (p.sample_period) mr.pixel_bandwidth = static_cast<float>(1e8 / (static_cast<double>(p.samples) * p.sample_period));
    // The acquisition matrix is set only when both the sample count and the phase steps are known.
    if (mr.nb_phase_steps) {
      mr.acq_matrix[0] = mr.acq_matrix[1] = p.samples;
      mr.acq_matrix[2] = mr.acq_matrix[3] = mr.nb_phase_steps;
    }
  }
  // A type already present is kept.
  if (Record_Text_Empty(mr.acquisition_type) &&
      !Record_Text_Replace(owner, &mr.acquisition_type, p.views_2 > 1 ? "3D" : "2D", "ima->g4.mr.acquisition_type",
                           __LINE__, kSource))
    return 0;
  return 1;
}

int SMIS_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in SMIS_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  // One slice and one time point unless the binary header says otherwise.
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  uint8_t header[kHeaderBytes];
  if (!in.Read(header, kHeaderBytes, __LINE__)) return 0;
  Error_Fct(owner, KIND_TRACE3, "-> header 1 is %d bytes starting at %d", kHeaderBytes, 0);
  // The result is not checked because this stage returns 1 in every case.
  SMIS_Read_Header_2a(owner, header, ima);

  // The extra zero byte keeps the comment NUL-terminated even when all 256 bytes are text.
  char comment[kHeaderBytes + 1] = {};
  if (!in.Read(comment, kHeaderBytes, __LINE__)) return 0;
  // An empty comment leaves any earlier image comment in place.
  if (comment[0] &&
      !Record_Text_Replace(owner, &ima->g1.image_comment, comment, "ima->g1.image_comment", __LINE__, kSource))
    return 0;
  Dump_Text(owner, "comments", comment);

  ima->ima_offset = 2 * kHeaderBytes;
  // The pixels decide where the parameters start; the seek and the reads
  // below refuse a file too short to hold them and the sample file name.
  const int64_t start = 2 * kHeaderBytes + static_cast<int64_t>(ima->x) * ima->y * ima->z * (ima->g2.pix_store / 8);
  // The length is used only in the trace below.
  const int64_t length = in.Size() - start;
  Error_Fct(owner, KIND_TRACE3, "-> header 2 is %lld bytes starting at %lld", static_cast<long long>(length),
            static_cast<long long>(start));
  if (!in.Seek(start, __LINE__)) return 0;
  char sample[kSampleNameBytes + 1] = {};
  if (!in.Read(sample, kSampleNameBytes, __LINE__)) return 0;
  Dump_Text(owner, "Sample file name", sample);

  // The rest of the file is the parameters text that SMIS_Read_Header_2b parses.
  char* parameters = reinterpret_cast<char*>(in.Read_New(in.Remaining(), "parameters", __LINE__, 1));
  if (!parameters) return 0;
  // The file is closed before parsing, which works only on the copy in memory.
  in.Close();
  const int ok = SMIS_Read_Header_2b(owner, parameters, ima);
  // The text is freed whether or not parsing succeeded.
  free(parameters);
  if (!ok) return 0;
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------ ------");
  return 1;
}
