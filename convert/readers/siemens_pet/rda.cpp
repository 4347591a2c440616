// Spectroscopy exports: the header's keys fill the patient, study, series and
// MR fields and the spectroscopy sub-record; the points that follow become
// one spectrum entry. The record carries no pixels.
#include "convert/readers/siemens_pet/rda.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Siemens_RDA";

// Passed with __LINE__ to every text copy and allocation report, so each failure names this
// reader.
int Integer(const char* v) { return static_cast<int>(strtol(v, nullptr, 10)); }
float Number(const char* v) { return static_cast<float>(strtod(v, nullptr)); }

// Relies on `owner` and `value` being in scope where it is used; its result is the copy's success,
// which Apply_Key returns as its own.
#define COPY(field, var) Record_Text_Replace(owner, &(field), value, var, __LINE__, kSource)

// Applies one key; false after a memory error.
bool Apply_Key(HWND owner, Image_Header* ima, const std::string& key, const char* value) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_MR& mr = ima->g4.mr;
  Image_Spectro& sp = ima->g4.spectro;
  // Guards the fixed-index reads of the age unit and the patient side below, which would otherwise
  // run past a short value.
  const size_t length = strlen(value);
  // Only this key and the COPY keys can fail; every other key falls through to return true.
  if (key == "PatientName") return Make_Vald_Name_From_Str(&g3.patient_name, value, 0) != 0;
  if (key == "PatientID") return COPY(g3.patient_ID, "ima->g3.patient_ID");
  if (key == "PatientSex") {
    // An empty value stores its terminating NUL.
    g3.patient_sex = value[0];
  } else if (key == "PatientBirthDate") {
    Vald_Date_Set_Str(&g3.birth_date, value, "yyyymmdd");
  } else if (key == "StudyDate") {
    Vald_Date_Set_Str(&g1.study_date, value, "yyyymmdd");
  } else if (key == "StudyTime") {
    Vald_Time_Set_Str(&g1.study_time, value, "hhmmss.ffffff");
  } else if (key == "StudyDescription") {
    return COPY(g1.study_comment, "ima->g1.study_comment");
  } else if (key == "PatientAge") {
    // Worked case "045Y": the age is 45 and value[3] is 'Y', so only age_years is set; a value
    // shorter than four characters or with another unit sets none of the three.
    const uint16_t age = static_cast<uint16_t>(Integer(value));
    const char unit = length >= 4 ? value[3] : '\0';
    if (unit == 'D' || unit == 'd') g3.age_days = age;
    if (unit == 'M' || unit == 'm') g3.age_months = age;
    if (unit == 'Y' || unit == 'y') g3.age_years = age;
  } else if (key == "PatientWeight") {
    g3.patient_weight = Number(value);
  } else if (key == "SeriesDate") {
    Vald_Date_Set_Str(&g1.series_date, value, "yyyymmdd");
  } else if (key == "SeriesTime") {
    Vald_Time_Set_Str(&g1.series_time, value, "hhmmss.ffffff");
  } else if (key == "SeriesDescription") {
    // Both fields get the same text; && stops at the first failed copy, leaving the second field
    // unchanged.
    return COPY(g1.series_comment, "ima->g1.series_comment") && COPY(sp.name, "spectro->name");
  } else if (key == "PatientPosition") {
    // Worked case "HFS": the first character is not 'F', so entry is 16, and the third character
    // 'S' gives position 1; "FFP" gives 32 and 2; an unknown or missing third character leaves the
    // position as it was.
    g3.patient_entry = value[0] == 'F' ? 32 : 16;
    const char side = length >= 3 ? value[2] : '\0';
    if (side == 'S') g3.patient_position = 1;
    if (side == 'P') g3.patient_position = 2;
    if (side == 'L') g3.patient_position = 3;
    if (side == 'R') g3.patient_position = 4;
  } else if (key == "SeriesNumber") {
    g1.series_num = static_cast<uint32_t>(Integer(value));
  } else if (key == "InstitutionName") {
    return COPY(g3.hospital_name, "ima->g3.hospital_name");
  } else if (key == "ModelName") {
    return COPY(ima->g4.model, "ima->g4.model");
  } else if (key == "SoftwareVersion") {
    return COPY(ima->g4.software_version, "ima->g4.software_version");
  } else if (key == "InstanceDate") {
    Vald_Date_Set_Str(&g1.image_date, value, "yyyymmdd");
  } else if (key == "InstanceTime") {
    Vald_Time_Set_Str(&g1.image_time, value, "hhmmss.ffffff");
  } else if (key == "InstanceNumber") {
    g1.image_num = static_cast<uint32_t>(Integer(value));
  } else if (key == "InstanceComments") {
    return COPY(g1.image_comment, "ima->g1.image_comment");
  } else if (key == "AcquisitionNumber") {
    g1.acquisition_num = static_cast<uint32_t>(Integer(value));
  } else if (key == "SequenceName") {
    return COPY(mr.pulse_seq, "ima->g4.mr.pulse_seq") && COPY(sp.pulse_seq, "spectro->pulse_seq");
  } else if (key == "TR") {
    mr.tr = sp.tr = Number(value);
  } else if (key == "TE") {
    mr.te = sp.te = Number(value);
  } else if (key == "TI") {
    mr.ti = sp.ti = Number(value);
  } else if (key == "DwellTime") {
    // The header value is divided by 1000 before it is stored, so 500 becomes 0.5.
    sp.dwell_time = Number(value) / 1000;
  } else if (key == "EchoNumber") {
    mr.echo_number = static_cast<uint16_t>(Integer(value));
  } else if (key == "NumberOfAverages") {
    mr.nb_averages = sp.nb_averages = Number(value);
  } else if (key == "MRFrequency") {
    mr.frequency = sp.frequency = Number(value);
  } else if (key == "Nucleus") {
    return COPY(mr.imaging_nucleus, "ima->g4.mr.imaging_nucleus") && COPY(sp.nucleus, "spectro->nucleus");
  } else if (key == "MagneticFieldStrength") {
    mr.field_strength = sp.field_strength = Number(value);
  } else if (key == "NumOfPhaseEncodingSteps") {
    mr.nb_phase_steps = static_cast<uint16_t>(Integer(value));
  } else if (key == "FlipAngle") {
    mr.flip_angle = Number(value);
  } else if (key == "VectorSize") {
    // This count is what Siemens_RDA_Read_Data reads; entry 0 exists because the header pass
    // allocates it before any key is applied.
    sp.data[0].n = Integer(value);
  } else if (key == "CSIMatrixSize[0]") {
    sp.columns = static_cast<uint16_t>(Integer(value));
  } else if (key == "CSIMatrixSize[1]") {
    sp.rows = static_cast<uint16_t>(Integer(value));
  } else if (key == "TransmitCoil") {
    return COPY(mr.transmitting_coil, "ima->g4.mr.transmitting_coil");
  } else if (key == "SliceThickness" || key == "PixelSpacing3D") {
    sp.slice_thickness = Number(value);
  } else if (key == "VOIPositionSag") {
    sp.voi_position[0] = Number(value);
  } else if (key == "VOIPositionCor") {
    sp.voi_position[1] = Number(value);
  } else if (key == "VOIPositionTra") {
    sp.voi_position[2] = Number(value);
  } else if (key == "PixelSpacingRow") {
    sp.pixel_spacing_row = Number(value);
  } else if (key == "PixelSpacingCol") {
    sp.pixel_spacing_col = Number(value);
  }
  // Every other key (those the format lists without use included) is only
  // dumped.
  return true;
}

#undef COPY

}  // namespace

int Siemens_RDA_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_RDA_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ Siemens RDA Header ------ ------");
  Image_Spectro& sp = ima->g4.spectro;
  // The entry is created before parsing because VectorSize writes into it; calloc leaves n at 0,
  // so a header without that key yields zero points.
  sp.nb_spectro_data = 1;
  sp.data = static_cast<Spectro_Data*>(calloc(1, sizeof(Spectro_Data)));
  if (!sp.data) {
    // Reset so the record does not claim an entry it does not have.
    sp.nb_spectro_data = 0;
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "spectro->data", 1,
                         static_cast<int>(sizeof(Spectro_Data)));
    return 0;
  }
  sp.data[0].type = 256;

  std::string line;
  for (;;) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, RDA_LINE_SIZE, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    // The key is the text before the first colon and the value is everything after it, blanks
    // included; keys are matched exactly.
    const std::string text(line.c_str());  // the text ends at a NUL byte
    // The begin marker is skipped but still reaches the line-end check below.
    if (text.compare(0, 5, ">>> B") != 0) {
      const size_t colon = text.find(':');
      // An end marker, or any other line without a colon, ends the header successfully.
      if (text.compare(0, 5, ">>> E") == 0 || colon == std::string::npos) return 1;
      const std::string key = text.substr(0, colon);
      const char* value = text.c_str() + colon + 1;
      Error_Fct(owner, Dump_Kind, MK_BLACK "%25s : " MK_BLUE "%s", key.c_str(), value);
      if (!Apply_Key(owner, ima, key, value)) return 0;
    }
    // Any ending other than a line feed ends the header once this line has been applied.
    if (end != Reader_Input::LINE_FEED) return 1;
  }
}

int Siemens_RDA_Read_Data(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_RDA_Read_Data()");
  // Precondition: the header pass has returned 1, so entry 0 is allocated and n holds the header's
  // count.
  Spectro_Data& d = ima->g4.spectro.data[0];
  const int32_t n = d.n;
  // The count comes from the header: the points must lie in the input
  // before anything is allocated for them.
  uint8_t* data = in.Read_New(static_cast<int64_t>(n) * 16, "data", __LINE__);
  if (!data) return 0;
  const size_t count = static_cast<size_t>(n);
  struct Title {
    char** field;
    const char* text;
    const char* var;
  } titles[] = {{&d.title_x, "Time", "spectro->data[0].title_x"},
                {&d.title_y, "Amplitude", "spectro->data[0].title_y"},
                {&d.title_i, "Phase", "spectro->data[0].title_i"}};
  for (const Title& t : titles) {
    // On failure only the read buffer is freed; titles already set stay with the record.
    if (!Record_Text_Replace(owner, t.field, t.text, t.var, __LINE__, kSource)) {
      free(data);
      return 0;
    }
  }
  struct Array {
    float** field;
    const char* var;
  } arrays[] = {{&d.x, "spectro->data[0].x"}, {&d.y, "spectro->data[0].y"}, {&d.i, "spectro->data[0].i"}};
  for (const Array& a : arrays) {
    *a.field = static_cast<float*>(calloc(count ? count : 1, sizeof(float)));
    // Arrays allocated before the failing one stay in the record; only the read buffer is freed
    // here.
    if (!*a.field) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, a.var, n, static_cast<int>(sizeof(float)));
      free(data);
      return 0;
    }
  }
  for (size_t k = 0; k < count; ++k) {
    // x is just the point index; for point 2, y is read from bytes 32 to 39 and i from bytes 40 to
    // 47, each narrowed from double to float.
    d.x[k] = static_cast<float>(k);
    d.y[k] = static_cast<float>(Swab_Get_Double(0, data + 16 * k));
    d.i[k] = static_cast<float>(Swab_Get_Double(0, data + 16 * k + 8));
    Error_Fct(owner, KIND_TRACE1, "[%d] = %12.2f %12.2f", static_cast<int>(k), d.y[k], d.i[k]);
  }
  free(data);
  return 1;
}

int Siemens_RDA_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_RDA_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  // The spectrum is stored as a single slice and a single frame.
  ima->z = ima->t = 1;
  ima->format = RDA_FORMAT_WORD;
  ima->modality = MODALITY_MR;
  // Filled before the file is opened, so a memory error here returns before any input is touched.
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  if (!Siemens_RDA_Read_Header_2(owner, in, ima)) return 0;
  // The points are read from the input position just after the header's last line.
  const int ok = Siemens_RDA_Read_Data(owner, in, ima);
  in.Close();
  return ok;
}
