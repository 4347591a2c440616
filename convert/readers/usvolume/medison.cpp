// Medison ultrasound volumes: a 16384-byte header of big-endian numbers, then
// the voxels, one byte each, which the generic reader reads.
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/usvolume/medison.h"
#include "convert/readers/usvolume/us_volume.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/vect.h"

namespace {

// Names this reader in input and allocation reports.
constexpr const char* kSource = "local_Medison";

// Header layout.
constexpr int kPaletteCfm = 688;
constexpr int kBImageSwitch = 750;
constexpr int kPaletteB = 751;
constexpr int kPaletteAngio = 771;
constexpr int kDataMode = 1220;
// The name and the hospital are each split over two fixed-width fields that Join puts together.
constexpr int kPatient1 = 1492, kPatient2 = 1546, kPatientWidth = 52;
constexpr int kHospital1 = 1600, kHospital2 = 1626, kHospitalWidth = 25;
constexpr int kMatrixX = 3130, kMatrixZ = 3132, kMatrixY = 3134;
constexpr int kPixelX = 3152, kPixelZ = 3156, kPixelY = 3160;

// The order matches the kModes labels, which are indexed by these values.
enum Data_Mode { MODE_KARTESIAN, MODE_B, MODE_CFM, MODE_ANGIO };

Data_Mode Mode_Of(uint8_t dms) {
  // Bit 0 outranks the others. For example, 0x03 is Kartesian, 0x06 is CFM because bit 1 is tested
  // before bit 2, and 0x04 alone is Angio.
  if (dms & 0x1) return MODE_KARTESIAN;
  if (!(dms & 0x6)) return MODE_B;
  if (dms & 0x2) return MODE_CFM;
  return MODE_ANGIO;
}

// Two fixed-width fields joined, the result ended at its first NUL.
std::string Join(const uint8_t* header, int first, int second, int width) {
  // Both fields are copied at full width, so a NUL inside the first field also drops the second.
  // For example, "SMITH" followed by NULs gives "SMITH".
  std::string s(reinterpret_cast<const char*>(header + first), static_cast<size_t>(width));
  s.append(reinterpret_cast<const char*>(header + second), static_cast<size_t>(width));
  return s.substr(0, strnlen(s.c_str(), s.size()));
}

}  // namespace

int Medison_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Medison_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ Medison Header ------ ------");
  US_Volume_Set_8Bit(ima);

  const uint8_t dms = header[kDataMode];
  const Data_Mode mode = Mode_Of(dms);
  static constexpr const char* kModes[] = {"Kartesian mode", "B-mode", "CFM mode", "Angio mode"};
  // kModes is indexed directly by the Data_Mode value 0..3.
  Error_Fct(owner, Dump_Kind, "%-24s: %s (%02x)", "Data mode Switch", kModes[mode], dms);

  // The precision caps each print at the field's width, so a field without a NUL is not read past
  // its end.
  Error_Fct(owner, Dump_Kind, "%-24s: %25.25s", "Hospital 1", reinterpret_cast<const char*>(header + kHospital1));
  Error_Fct(owner, Dump_Kind, "%-24s: %25.25s", "Hospital 2", reinterpret_cast<const char*>(header + kHospital2));
  Error_Fct(owner, Dump_Kind, "%-24s: %52.52s", "Patient Name 1", reinterpret_cast<const char*>(header + kPatient1));
  Error_Fct(owner, Dump_Kind, "%-24s: %52.52s", "Patient Name 2", reinterpret_cast<const char*>(header + kPatient2));

  const std::string patient = Join(header, kPatient1, kPatient2, kPatientWidth);
  if (!Make_Vald_Name_From_Str(&ima->g3.patient_name, patient.c_str(), 0)) return 0;
  std::string hospital = Join(header, kHospital1, kHospital2, kHospitalWidth);
  // The resize takes the string's length to its first NUL, so it agrees with the text the trim
  // left.
  Str_Trim(hospital.data());
  hospital.resize(strlen(hospital.c_str()));
  if (!Record_Text_Fill(owner, &ima->g3.hospital_name, hospital.c_str(), "ima->g3.hospital_name", __LINE__, kSource))
    return 0;

  // Matrix sizes and voxel sizes (nanometres) in the header's order x, z, y.
  static constexpr struct {
    const char* label;
    int offset;
    bool size;
  } kGeometry[] = {{"Image mat size x", kMatrixX, true}, {"Image mat size z", kMatrixZ, true},
                   {"Image mat size y", kMatrixY, true}, {"Pixel size x", kPixelX, false},
                   {"Pixel size z", kPixelZ, false},     {"Pixel size y", kPixelY, false}};
  int32_t v[6];
  for (int i = 0; i < 6; ++i) {
    const auto& g = kGeometry[i];
    // Swap mode 1 reads big-endian: the sizes are unsigned 16-bit and the voxel sizes signed
    // 32-bit.
    v[i] = g.size ? Swab_Get_UShort(1, header + g.offset) : Swab_Get_Int(1, header + g.offset);
    Error_Fct(owner, Dump_Kind, g.size ? "%-24s: %d" : "%-24s: %d nm", g.label, v[i]);
  }
  ima->x = static_cast<uint16_t>(v[0]);
  ima->z = static_cast<uint16_t>(v[1]);
  ima->y = static_cast<uint16_t>(v[2]);
  // Nanometres divided by one million give millimetres: 250000 nm gives 0.25 mm.
  ima->g1.spacing.x = static_cast<float>(v[3] / 1000000.0);
  ima->g1.spacing.z = static_cast<float>(v[4] / 1000000.0);
  ima->g1.spacing.y = static_cast<float>(v[5] / 1000000.0);

  // The palettes are only dumped; the record gets nothing from them.
  switch (mode) {
    case MODE_B: {
      const uint8_t b_switch = header[kBImageSwitch];
      Error_Fct(owner, Dump_Kind, "%-24s: %s", "B-Image Switch", b_switch ? "Color Palette" : "Black&White Palette");
      if (b_switch) Error_Fct(owner, Dump_Kind, "%-24s: %d", "Palette for B-mode", header[kPaletteB]);
      break;
    }
    case MODE_CFM:
      Error_Fct(owner, Dump_Kind, "%-24s: %d", "Palette for CFM mode", header[kPaletteCfm]);
      break;
    case MODE_ANGIO:
      Error_Fct(owner, Dump_Kind, "%-24s: %d", "Palette for Angio", header[kPaletteAngio]);
      break;
    case MODE_KARTESIAN:
      break;
  }
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------");
  return 1;
}

int Medison_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Medison_Read_Header()");
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  // Only the fixed-size header is read; the voxels follow it at MEDISON_HEADER_SIZE.
  uint8_t header[MEDISON_HEADER_SIZE];
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  if (!in.Read(header, MEDISON_HEADER_SIZE, __LINE__)) return 0;
  in.Close();
  if (!Medison_Read_Header_2(owner, header, ima)) return 0;
  ima->ima_offset = MEDISON_HEADER_SIZE;
  // A header whose z size is 0 makes this return 0, the value the failures above return.
  return ima->z;
}
