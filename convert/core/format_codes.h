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

// Named format codes of the readers (values of Image_Format).
enum Format_Code : uint16_t {
  FORMAT_RAW = 4,
  FORMAT_IGB = 5,
  FORMAT_TAR = 6,
  FORMAT_ATL = 7,
  FORMAT_BRUKER = 9,
  FORMAT_GE_SIGNA_3 = 10,
  FORMAT_GE_SIGNA_4 = 11,
  FORMAT_GE_SIGNA_5 = 12,
  FORMAT_GE_PACE = 14,
  FORMAT_GE_SYTEC = 15,
  FORMAT_GE_CT9800 = 16,
  FORMAT_NEMA_1 = 21,
  FORMAT_NEMA_2 = 22,
  FORMAT_DICOM = 23,
  FORMAT_NEMA_COMPRESSED = 24,
  FORMAT_DICOM_FILE = 25,
  FORMAT_ISAC = 26,
  FORMAT_TOSHIBA_NM = 28,
  FORMAT_FUJI_DICOM = 29,
  FORMAT_LEAD = 30,
  FORMAT_LUMISYS = 32,
  FORMAT_LUMISYS_COMPRESSED = 33,
  FORMAT_SIENET = 45,
  FORMAT_SIENET_SWAPPED = 46,
  FORMAT_NUMARIS_1 = 50,
  FORMAT_NUMARIS_2 = 51,
  FORMAT_SOMATOM_PLUS = 52,
  FORMAT_SOMATOM_PLUS_4 = 53,
  FORMAT_SOMATOM_AR = 54,
  FORMAT_SOMATOM_DR = 55,
  FORMAT_SOMATOM_DR_2 = 56,
  FORMAT_VISION = 57,
  FORMAT_SPI = 58,
  FORMAT_SPI_COMPRESSED = 60,
  FORMAT_SPI_LEMPEL_ZIV = 61,
  FORMAT_ELSCINT = 62,
  FORMAT_ELSCINT_RICE = 63,
  FORMAT_ELSCINT_ESTEEN = 64,
  FORMAT_HITACHI_MPR = 65,
  FORMAT_TOSHIBA_VF = 67,
  FORMAT_TOSHIBA_PD = 68,
  FORMAT_PHILIPS_HDL1 = 70,
  FORMAT_PHILIPS_MRH1 = 71,
  FORMAT_PHILIPS_JUSTFF = 72,
  FORMAT_PHILIPS_PMSCT = 73,
  FORMAT_SHIMADZU_SCT = 75,
  FORMAT_SHIMADZU_MR = 77,
  FORMAT_SIRONA = 78,
  FORMAT_JMORITA = 79,
  FORMAT_PICKER_IQ = 80,
  FORMAT_PICKER_IIF = 81,
  FORMAT_SMIS = 82,
  FORMAT_NRRD = 83,
  FORMAT_FONAR = 84,
  FORMAT_IMATRON = 85,
  FORMAT_PQCT = 86,
  FORMAT_INTERFILE_32 = 90,
  FORMAT_INTERFILE_33 = 91,
  FORMAT_PEGASUS = 95,
  FORMAT_PAPYRUS_2 = 100,
  FORMAT_PAPYRUS_30 = 101,
  FORMAT_PAPYRUS_31 = 102,
  FORMAT_ANALYZE = 104,
  FORMAT_ANALYZE_2 = 105,
  FORMAT_MATERIALISE = 106,
  FORMAT_VARIAN = 108,
  FORMAT_DEFF = 110,
  FORMAT_DSR = 111,
  FORMAT_MEDISON = 112,
  FORMAT_SIEMENS_US = 113,
  FORMAT_KRETZ = 115,
  FORMAT_MVL_MEDISON = 116,
  FORMAT_MVL_SAMSUNG = 117,
  FORMAT_CAMTRONICS_XA = 118,
  FORMAT_OPTIMED_XA = 119,
  FORMAT_TIFF = 120,
  FORMAT_TARGA = 121,
  FORMAT_GIF = 122,
  FORMAT_JPEG = 123,
  FORMAT_JP2 = 124,
  FORMAT_J2K = 125,
  FORMAT_BMP = 126,
  FORMAT_PNG = 128,
  FORMAT_TIFF_PICTURE = 129,
  FORMAT_TIFF_UNCOMPRESSED = 130,
  FORMAT_SIEMENS_SPF = 132,
  FORMAT_PHILIPS_QLAB = 133,
  FORMAT_GE_GEMS_PET = 135,
  FORMAT_SIEMENS_ECAT = 136,
  FORMAT_ADAC = 137,
  FORMAT_GE_LUNAR = 150,
  FORMAT_SIEMENS_RDA = 260,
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
