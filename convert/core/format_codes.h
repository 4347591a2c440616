// Format codes, modality codes and scan-type bits of the image record, and
// the tables that turn them into texts and back.
#pragma once

#include <cstdint>

// Image_Format: the record's `format`. Bit 0x1000 marks a record that carries
// no pixel data (a spectroscopy record); its low bits still hold a code.
enum Image_Format_Value : uint16_t {
  FORMAT_NONE = 0,
  FORMAT_UNKNOWN = 1,
  FORMAT_NOT_AN_IMAGE = 2,
  FORMAT_NO_PIXEL_DATA = 0x1000,
};

// Scan_Type bits of the record's `scan_type`.
enum Scan_Type_Bits : uint16_t {
  SCAN_AXIAL = 1,
  SCAN_SAGITTAL = 2,
  SCAN_CORONAL = 4,
  SCAN_OBLIQUE = 8,
  SCAN_SCOUT = 16,
  SCAN_DERIVED = 32,
  SCAN_SCRN_SAVE = 64,
};

// Modality_Code: first letter in the high byte, second in the low byte.
constexpr uint16_t Modality_Letters(char a, char b) {
  return static_cast<uint16_t>((static_cast<unsigned char>(a) << 8) | static_cast<unsigned char>(b));
}
constexpr uint16_t MODALITY_OT = Modality_Letters('O', 'T');
constexpr uint16_t MODALITY_CT = Modality_Letters('C', 'T');
constexpr uint16_t MODALITY_MR = Modality_Letters('M', 'R');
constexpr uint16_t MODALITY_NM = Modality_Letters('N', 'M');
constexpr uint16_t MODALITY_PT = Modality_Letters('P', 'T');
constexpr uint16_t MODALITY_US = Modality_Letters('U', 'S');
constexpr uint16_t MODALITY_CR = Modality_Letters('C', 'R');

// Display name of a format code; "?" for codes without one. Constant text.
const char* Image_Format_Name(int code);
// Format code of a conversion-rules keyword; 0 when none matches.
uint16_t Image_Format_Code(const char* text);
// Modality code of a DICOM modality text; retired terms are remapped with a
// warning, unknown texts give OT silently.
uint16_t Image_Modality_Code(const char* text);
// Description of a modality code; "Unknown" for any other value.
const char* Image_Modality_Name(uint16_t code);
// DICOM letters of a modality code; "OT" for any other value.
const char* Image_Modality_Str(uint16_t code);
// The single scan-type bit of a keyword (first four characters); 0 when none.
uint16_t Image_Scan_Type_Code(const char* text);
// Names of the set scan-type bits, one blank apart, in one static buffer that
// the next call overwrites; "?" when no known bit is set.
const char* Image_Scan_Type_Name(uint16_t bits);
