/*
 * Translates between the image record's numeric codes and texts: format codes from
 * conversion-rules keywords and to display names, DICOM modality terms to letter codes and back to
 * descriptions and letters, and scan-type bits from keywords and to a list of names. Apart from
 * format names, which come from the reader table, each lookup walks a constant table in which the
 * first matching row wins, so row order decides overlaps. All text comparisons are case-sensitive,
 * and input that matches nothing falls back to 0, OT, "Unknown" or "?" as each function gives.
 */
#include "convert/core/format_codes.h"

#include <cstring>
#include <string>

#include "convert/core/reader_table.h"
#include "util/message.h"

namespace {

// A rules keyword and the number of characters compared. A count above the
// keyword's length includes its end mark (exact match); kWhole marks the
// keywords that must equal the whole text.
constexpr int kWhole = -1;
struct Format_Keyword {
  const char* keyword;
  int count;
  uint16_t code;
};

// Rows are tried top to bottom and the first match wins, so a longer keyword must precede any
// shorter one that is its prefix: "SPI_COMPRESSED" (first 10 characters) sits above "SPI", and
// "JPEG_2000" above "JPEG". Counts below the keyword's length make prefix tests; e.g. "KRETZ_FILE"
// with 5 matches any text starting "KRETZ".
constexpr Format_Keyword kFormatKeywords[] = {
    {"Unknown", 6, 1},
    {"RAW", 3, 4},
    {"TOSHIBA_NEMA_NM", 15, 28},
    {"NEMA_1", 6, 21},
    {"NEMA_2", 6, 22},
    {"NEMA_COMPRESSED", 10, 24},
    {"DICOM_FILE", 10, 25},
    {"DICOM", 6, 23},
    {"IS&C", 4, 26},
    {"ISAC", 4, 26},
    {"SPI_COMPRESSED", 10, 60},
    {"SPI_LEMPEL_ZIV", 10, 61},
    {"SPI", 3, 58},
    {"SIENET", 6, 45},
    {"ADAC", 4, 137},
    {"ANALYZE", 7, 104},
    {"ATL_I", 5, 7},
    {"BRUKER", 6, 9},
    {"CAMTRONICS", 10, 118},
    {"DICHTE_PQCT", 11, 86},
    {"ELSCINT_ESTEEN", 10, 64},
    {"ELSCINT", 7, 62},
    {"FONAR", 5, 84},
    {"GE_SIGNA_3", 10, 10},
    {"SIGNA_3", 7, 10},
    {"GE_SIGNA_4", 10, 11},
    {"SIGNA_4", 7, 11},
    {"GE_SIGNA_5", 10, 12},
    {"SIGNA_5", 7, 12},
    {"GE_PACE", 7, 14},
    {"PACE", 4, 14},
    {"GE_SYTEC", 8, 15},
    {"SYTEC", 5, 15},
    {"GE_9800", 7, 16},
    {"9800", 4, 16},
    {"GE_GEMS_PET", 10, 135},
    {"GEMS_PET", 7, 135},
    {"HITACHI_MPR", 10, 65},
    {"MPR", 3, 65},
    {"HITACHI_HDL1", 10, 65},
    {"HDL1", 4, 65},
    {"HITACHI_AIRIS", 10, 65},
    {"AIRIS", 5, 65},
    {"IGB", 3, 5},
    // The two dashed keywords are compared in the converted form of the text.
    {"JPEG_2000_FILE", 12, 124},
    {"JP2", 3, 124},
    {"JPEG_2000", 9, 125},
    {"JPEG", 4, 123},
    {"TARGA", 5, 121},
    {"TIFF", 4, 120},
    {"GIF", 3, 122},
    {"PNG", 3, 128},
    {"IMATRON", 7, 85},
    {"INTERFILE_3.2", 13, 90},
    {"INTERFILE_3.3", 13, 91},
    {"KRETZ_FILE", 5, 115},
    {"LEAD_OPTICAL", 10, 30},
    {"LUMISYS", 7, 32},
    {"MATERIALISE", 5, 106},
    {"MEDISON", 5, 112},
    {"MVL", 3, 117},
    {"OPTIMED_XA", 5, 119},
    {"PEGASUS", 7, 95},
    {"PAPYRUS_2", 9, 100},
    {"PAPYRUS_3.0", 11, 101},
    {"PAPYRUS_3.1", 11, 102},
    {"PHILIPS_HDL1", 12, 70},
    {"PHILIPS_JUSTFF", 12, 72},
    {"PHILIPS_MRH1", 12, 71},
    {"PICKER_IQ/PQ", 12, 80},
    {"PICKER_IQ_PQ", 12, 80},
    {"IQ/PQ", 5, 80},
    {"IQ_PQ", 5, 80},
    {"PICKER_NORDSTAR", 15, 81},
    {"PICKER_IIF", 10, 81},
    {"NORDSTAR", 8, 81},
    {"IIF", 3, 81},
    {"SHIMADZU_SCT", 12, 75},
    {"SCT", 3, 75},
    {"SHIMADZU_MR", 11, 77},
    {"SIEMENS_SOMATOM_PLUS_4", 22, 53},
    {"SOMATOM_PLUS_4", 14, 53},
    {"SIEMENS_SOMATOM_PLUS", 20, 52},
    {"SOMATOM_PLUS", 12, 52},
    {"SIEMENS_SOMATOM_AR", 18, 54},
    {"SOMATOM_AR", 10, 54},
    {"SIEMENS_SOMATOM_DR", 18, 55},
    {"SOMATOM_DR", 10, 55},
    {"SIEMENS_NUMARIS_1", 17, 50},
    {"NUMARIS_1", 9, 50},
    {"SIEMENS_NUMARIS_2", 17, 51},
    {"NUMARIS_2", 9, 51},
    {"SIEMENS_VISION", 14, 57},
    {"VISION", 6, 57},
    {"SIEMENS_ECAT", 12, 136},
    {"ECAT", 4, 136},
    {"SIEMENS_US", 10, 113},
    {"SINORA", 6, 78},
    {"TAR", 4, 6},
    {"SMIS", 4, 82},
    {"DEFF", 4, 110},
    {"DSR", 3, 111},
    {"TOSHIBA_FLEXART", 10, 67},
    {"TOSHIBA_EXCELART", 11, 67},
    {"FLEXART", 7, 67},
    {"EXCELART", 7, 67},
    {"TOSHIBA_VF", 10, 67},
    {"VF", kWhole, 67},
    {"TOSHIBA_PD", 10, 68},
    {"PD", kWhole, 68},
    {"NRRD", 8, 83},
    {"VARIAN", 8, 108},
};

// One row per modality code; multi-letter terms get a letter and digit pair as their code, e.g.
// 'E','1' for ECG or 'R','1' for RTIMAGE.
struct Modality_Entry {
  uint16_t code;
  const char* name;
  const char* letters;  // none: the code has no entry of its own ("OT")
};

// Codes are unique, so Find_Modality's first match is the only one. DF and PH have rows that
// Image_Modality_Code never yields: the text "DF" is read as retired and gives RF, and "PH" gives
// OT.
constexpr Modality_Entry kModalities[] = {
    {Modality_Letters('A', 'U'), "Audio", "AU"},
    {Modality_Letters('B', 'I'), "Biomagnetic imaging", "BI"},
    {Modality_Letters('C', 'D'), "Color flow Doppler", "CD"},
    {Modality_Letters('C', 'R'), "Computed Radiography", "CR"},
    {Modality_Letters('C', 'T'), "Computed Tomography", "CT"},
    {Modality_Letters('D', 'D'), "Duplex Doppler", "DD"},
    {Modality_Letters('D', 'F'), "Digital Fluoroscopy", "DF"},
    {Modality_Letters('D', 'G'), "Diaphanography", "DG"},
    {Modality_Letters('D', 'X'), "Digital Radiography", "DX"},
    {Modality_Letters('E', '1'), "Electrocardiography", "ECG"},
    {Modality_Letters('E', '2'), "Cardiac Electrophysiology", "EPS"},
    {Modality_Letters('E', 'S'), "Endoscopy", "ES"},
    {Modality_Letters('G', 'M'), "General Microscopy", "GM"},
    {Modality_Letters('H', 'C'), "Hard Copy", "HC"},
    {Modality_Letters('H', 'D'), "Hemodynamic Waveform", "HD"},
    {Modality_Letters('I', '1'), "Intravascular Ultrasound", "IVUS"},
    {Modality_Letters('I', 'O'), "Intra-Oral Radiography", "IO"},
    {Modality_Letters('L', 'S'), "Laser Surface Scan", "LS"},
    {Modality_Letters('M', 'G'), "Mammography", "MG"},
    {Modality_Letters('M', 'R'), "Magnetic Resonance", "MR"},
    {Modality_Letters('N', 'M'), "Nuclear Medecine", "NM"},
    {Modality_Letters('O', 'P'), "Unknown", "OP"},
    {Modality_Letters('O', 'T'), "Other", "OT"},
    {Modality_Letters('P', 'H'), "Photography", nullptr},
    {Modality_Letters('P', 'R'), "Presentation State", "PR"},
    {Modality_Letters('P', 'T'), "Positron emission tomography (PET)", "PT"},
    {Modality_Letters('P', 'X'), "Panoramic X-Ray", "PX"},
    {Modality_Letters('R', '1'), "Radiotherapy Image", "RTIMAGE"},
    {Modality_Letters('R', '2'), "Radiotherapy Dose", "RTDOSE"},
    {Modality_Letters('R', '3'), "Radiotherapy Structure Set", "RTSTRUCT"},
    {Modality_Letters('R', '4'), "Radiotherapy Plan", "RTPLAN"},
    {Modality_Letters('R', '5'), "RT Treatment Record", "RTRECORD"},
    {Modality_Letters('R', 'F'), "Radio fluoroscopy", "RF"},
    {Modality_Letters('R', 'G'), "Radiographic imaging (conventional film)", "RG"},
    {Modality_Letters('S', 'C'), "Secondary capture", nullptr},
    {Modality_Letters('S', 'M'), "Slide Microscopy", "SM"},
    {Modality_Letters('S', 'R'), "SR Document", "SR"},
    {Modality_Letters('S', 'T'), "Single-photon emission tomography (SPECT)", "ST"},
    {Modality_Letters('T', 'G'), "Thermography", "TG"},
    {Modality_Letters('U', 'S'), "Ultrasound", "US"},
    {Modality_Letters('X', 'A'), "Xray Angiography", "XA"},
    {Modality_Letters('X', 'C'), "External-camera Photography", "XC"},
};

const Modality_Entry* Find_Modality(uint16_t code) {
  for (const Modality_Entry& e : kModalities)
    if (e.code == code) return &e;
  return nullptr;
}

struct Modality_Term {
  const char* term;
  uint16_t code;
};

// Current terms, in the order they are tested.
constexpr Modality_Term kModalityTerms[] = {
    {"CR", Modality_Letters('C', 'R')}, {"CT", Modality_Letters('C', 'T')},
    {"MR", Modality_Letters('M', 'R')}, {"NM", Modality_Letters('N', 'M')},
    {"US", Modality_Letters('U', 'S')}, {"OT", Modality_Letters('O', 'T')},
    {"OP", Modality_Letters('O', 'P')}, {"BI", Modality_Letters('B', 'I')},
    {"CD", Modality_Letters('C', 'D')}, {"DD", Modality_Letters('D', 'D')},
    {"DG", Modality_Letters('D', 'G')}, {"ES", Modality_Letters('E', 'S')},
    {"LS", Modality_Letters('L', 'S')}, {"PT", Modality_Letters('P', 'T')},
    {"RG", Modality_Letters('R', 'G')}, {"ST", Modality_Letters('S', 'T')},
    {"TG", Modality_Letters('T', 'G')}, {"XA", Modality_Letters('X', 'A')},
    {"RF", Modality_Letters('R', 'F')}, {"RTIMAGE", Modality_Letters('R', '1')},
    {"RTDOSE", Modality_Letters('R', '2')}, {"RTSTRUCT", Modality_Letters('R', '3')},
    {"RTPLAN", Modality_Letters('R', '4')}, {"RTRECORD", Modality_Letters('R', '5')},
    {"HC", Modality_Letters('H', 'C')}, {"DX", Modality_Letters('D', 'X')},
    {"MG", Modality_Letters('M', 'G')}, {"IO", Modality_Letters('I', 'O')},
    {"PX", Modality_Letters('P', 'X')}, {"GM", Modality_Letters('G', 'M')},
    {"SM", Modality_Letters('S', 'M')}, {"XC", Modality_Letters('X', 'C')},
    {"PR", Modality_Letters('P', 'R')}, {"AU", Modality_Letters('A', 'U')},
    {"ECG", Modality_Letters('E', '1')}, {"EPS", Modality_Letters('E', '2')},
    {"HD", Modality_Letters('H', 'D')}, {"SR", Modality_Letters('S', 'R')},
    {"IVUS", Modality_Letters('I', '1')},
};

// Retired terms and the codes that replace them.
constexpr Modality_Term kRetiredTerms[] = {
    {"DR", Modality_Letters('C', 'R')}, {"DS", Modality_Letters('X', 'A')},
    {"CF", Modality_Letters('R', 'F')}, {"DF", Modality_Letters('R', 'F')},
    {"VF", Modality_Letters('R', 'F')}, {"AS", MODALITY_OT},
    {"CS", MODALITY_OT},                {"EC", MODALITY_OT},
    {"LP", MODALITY_OT},                {"FA", MODALITY_OT},
    {"CP", MODALITY_OT},                {"DM", MODALITY_OT},
    {"FS", MODALITY_OT},                {"MA", Modality_Letters('M', 'R')},
    {"MS", Modality_Letters('M', 'R')},
};

struct Scan_Word {
  uint16_t bit;
  const char* word;
};

// The order in which the bits are named and their keywords are tried.
constexpr Scan_Word kScanNameOrder[] = {
    {SCAN_SCRN_SAVE, "SCRN SAVE"}, {SCAN_DERIVED, "DERIVED"}, {SCAN_SCOUT, "SCOUT"},
    {SCAN_AXIAL, "AXIAL"},         {SCAN_CORONAL, "CORONAL"}, {SCAN_SAGITTAL, "SAGITTAL"},
    {SCAN_OBLIQUE, "OBLIQUE"},
};

}  // namespace

// Codes outside 0 to 0xFFF, including any with the 0x1000 no-pixel-data bit, give "?" without
// consulting the reader table, so that bit must be masked off to name such a record's format.
const char* Image_Format_Name(int code) {
  if (code < 0 || code >= 0x1000) return "?";
  const char* name = Reader_Row_Of(code).display_name;
  return name ? name : "?";
}

uint16_t Image_Format_Code(const char* text) {
  if (!text) return 0;
  // Local copy of at most 255 characters, trimmed, blanks and dashes made
  // underscores; no case folding.
  std::string s(text, strnlen(text, 255));
  // Leading blanks and tabs are stripped but a leading newline is kept, while trailing newlines go
  // along with trailing blanks and tabs; an all-blank text ends up empty and matches no keyword.
  size_t first = s.find_first_not_of(" \t");
  s.erase(0, first == std::string::npos ? s.size() : first);
  size_t last = s.find_last_not_of(" \t\n");
  s.erase(last == std::string::npos ? 0 : last + 1);
  for (char& c : s)
    if (c == ' ' || c == '-') c = '_';

  // e.g. " JPEG 2000 " becomes "JPEG_2000". It fails "JPEG_2000_FILE" (12 characters, the text
  // ends first) and "JP2", then matches "JPEG_2000" and gives 125. "dicom" stays lower case and
  // gives 0.
  for (const Format_Keyword& k : kFormatKeywords) {
    // kWhole rows need the whole text to be equal, so "VF" and "PD" do not catch longer texts such
    // as "VFX".
    if (k.count == kWhole) {
      if (s == k.keyword) return k.code;
    } else if (strncmp(s.c_str(), k.keyword, static_cast<size_t>(k.count)) == 0) {
      return k.code;
    }
  }
  return 0;
}

// Terms are compared whole and case-sensitively against the current list first, so "ct" or " CT"
// gives OT without a warning.
uint16_t Image_Modality_Code(const char* text) {
  if (!text) return MODALITY_OT;
  for (const Modality_Term& m : kModalityTerms)
    if (strcmp(text, m.term) == 0) return m.code;
  // A retired term raises a warning naming tag (0008,0060) and its replacement's letters; e.g.
  // "VF" warns and returns RF, while AS, CS and the other unreplaced terms fall back to OT.
  for (const Modality_Term& m : kRetiredTerms) {
    if (strcmp(text, m.term) == 0) {
      Error_Fct(Error_Window, Warning_Kind,
                "%c    (%c%04x%c,%c%04x%c) Modality \"%s\"Retired from DICOM.  Using \"%s\" instead",
                TEXT_BLACK, TEXT_BLUE, 0x0008, TEXT_BLACK, TEXT_BLUE, 0x0060, TEXT_BLACK, text,
                Image_Modality_Str(m.code));
      return m.code;
    }
  }
  // "SC" is tested after both lists and, like an unknown term, raises no warning; its row has no
  // letters, so Image_Modality_Str turns it back into "OT".
  if (strcmp(text, "SC") == 0) return Modality_Letters('S', 'C');
  return MODALITY_OT;
}

// Any code without a row, including 0, gives "Unknown"; OP's own description is also "Unknown".
const char* Image_Modality_Name(uint16_t code) {
  const Modality_Entry* e = Find_Modality(code);
  return e ? e->name : "Unknown";
}

const char* Image_Modality_Str(uint16_t code) {
  const Modality_Entry* e = Find_Modality(code);
  return e && e->letters ? e->letters : "OT";
}

uint16_t Image_Scan_Type_Code(const char* text) {
  if (!text) return 0;
  static constexpr Scan_Word kKeys[] = {
      {SCAN_SCRN_SAVE, "SCRN"}, {SCAN_DERIVED, "DERI"}, {SCAN_SCOUT, "SCOU"},
      {SCAN_AXIAL, "AXIA"},     {SCAN_CORONAL, "CORO"}, {SCAN_SAGITTAL, "SAGI"},
      {SCAN_OBLIQUE, "OBLI"},
  };
  // Only the first four characters count, case-sensitively, so "AXIAL", "AXIALLY" and "AXIA" all
  // give SCAN_AXIAL, while "AX" or "axial" give 0; the keys are distinct, so at most one bit is
  // returned.
  for (const Scan_Word& k : kKeys)
    if (strncmp(text, k.word, 4) == 0) return k.bit;
  return 0;
}

const char* Image_Scan_Type_Name(uint16_t bits) {
  // One static buffer serves every call, so a returned text is overwritten by the next call and
  // the function is not reentrant; the longest result, all seven names, takes 54 characters and
  // fits in the 80 bytes.
  static char buffer[80];
  size_t used = 0;
  buffer[0] = 0;
  // Names follow kScanNameOrder, not bit value; e.g. bits 33 (AXIAL | DERIVED) give "DERIVED
  // AXIAL". Bits outside the seven known ones are ignored.
  for (const Scan_Word& w : kScanNameOrder) {
    if (bits & w.bit)
      used += static_cast<size_t>(snprintf(buffer + used, sizeof buffer - used, "%s%s", used ? " " : "", w.word));
  }
  // When nothing was written, e.g. for bits 0 or 128 alone, the result is "?".
  if (used == 0) snprintf(buffer, sizeof buffer, "?");
  return buffer;
}
