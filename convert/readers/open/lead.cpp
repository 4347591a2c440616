// LEAD Technologies optical-scanner descriptions: a short text of three
// tables (patient, exam, image), each a title line and one row of fields
// separated by '^'. The image row names the JPEG picture beside the text,
// whose markers describe the pixels; the JPEG reader's decoding takes it.
#include "convert/readers/open/lead.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/codecs/jpeg_markers.h"
#include "convert/core/readers.h"
#include "convert/readers/open/jpeg.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Lead";
constexpr int kLineBuffer = 256;  // 255 characters a line
// Longest field kept, in characters: Read_Row cuts a longer field to this before trimming it.
constexpr size_t kFieldMax = 127;

// Applies one field of a row by its zero-based index; false stops the row, and Read_Row then gives
// 0.
typedef bool (*Field_Effect)(HWND owner, int field, const char* text, Image_Header* ima);

// Passes the field's own expression text as its name in messages, with the line number and source.
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)

// Fields 1 to 3 each fill one part of the patient name (last, first, middle), so each call passes
// only that part; fields 4 and 11 and any beyond 12 are ignored.
bool Patient_Field(HWND owner, int field, const char* text, Image_Header* ima) {
  Image_Group_3& g3 = ima->g3;
  switch (field) {
    case 0: return FILL(g3.patient_ID, text);
    case 1: return Make_Vald_Name_From_Parts(&g3.patient_name, text, nullptr, nullptr, nullptr, nullptr) != 0;
    case 2: return Make_Vald_Name_From_Parts(&g3.patient_name, nullptr, text, nullptr, nullptr, nullptr) != 0;
    case 3: return Make_Vald_Name_From_Parts(&g3.patient_name, nullptr, nullptr, text, nullptr, nullptr) != 0;
    // Read_Row applies only non-empty fields, so text[0] is a real character; only that first
    // character is kept.
    case 5: g3.patient_sex = text[0]; return true;
    case 6: return FILL(g3.patient_other_ID, text);
    case 7: return Make_Vald_Name_From_Parts(&g3.referring_name, text, nullptr, nullptr, nullptr, nullptr) != 0;
    case 8: return FILL(g3.referring_physician_phone, text);
    // The history is filled only when filling the comment succeeded.
    case 9: return FILL(ima->g1.patient_comment, text) && FILL(g3.patient_history, text);
    // A birth date that does not parse is not a failure: the row goes on.
    case 10: Vald_Date_Set_Str(&g3.birth_date, text, "mmddyyyy"); return true;
    case 12: return FILL(g3.hospital_name, text);
    default: return true;
  }
}

// The referring name and phone are also set by the patient row, so whichever row is read later
// decides them; fields 5 and 9 to 11 are ignored.
bool Exam_Field(HWND owner, int field, const char* text, Image_Header* ima) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  switch (field) {
    case 0: return FILL(g1.study_ID, text);
    case 1: return FILL(g1.study_comment, text);
    // A two-digit year here, unlike the patient row's four-digit birth year.
    case 2: Vald_Date_Set_Str(&g1.study_date, text, "mmddyy"); return true;
    case 3: Vald_Time_Set_Str(&g1.study_time, text, "hhmmss"); return true;
    case 4: return Make_Vald_Name_From_Str(&g3.operator_name, text, 0) != 0;
    case 6: return Make_Vald_Name_From_Str(&g3.referring_name, text, 0) != 0;
    case 7: return FILL(g3.referring_physician_phone, text);
    case 8: return FILL(g3.diagnostic, text);
    default: return true;
  }
}

bool Image_Field(HWND owner, int field, const char* text, Image_Header* ima) {
  if (field == 2) {
    // atoi gives 0 for text that does not start with a number.
    ima->g1.image_num = static_cast<uint32_t>(atoi(text));
    return true;
  }
  if (field != 7) return true;
  // The picture lies in the text's folder: names that are absolute or leave
  // the folder are refused.
  std::string path;
  if (!Reader_Named_Path(ima, text, &path)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "bad image file name (%s) in LEAD header", text);
    return false;
  }
  // On success the record's picture path is the one resolved beside the text;
  // JPEG_Read_Picture_File later opens it.
  if (!Record_Text_Replace(owner, &ima->file_data, path.c_str(), "ima->file_data", __LINE__, kSource)) return false;
  if (ima->input_trace) fprintf(ima->input_trace, "%s\n", ima->file_data);
  return true;
}

#undef FILL

// Splits the row at every '^', applies each field that is not empty after
// trimming, and gives the number of '^' (0 after a failure).
int Read_Row(HWND owner, const char* row, Image_Header* ima, const char* title, const char* const* names,
             int name_count, Field_Effect apply) {
  Error_Fct(owner, Dump_Kind, "%s", title);
  int field = 0;
  // Fields count from 0, and the loop ends on the last field, so the result is the count of '^':
  // "A^^B" skips its empty middle field yet gives 2.
  for (const char* start = row;; ++field) {
    const char* end = strchr(start, '^');
    const size_t n = end ? static_cast<size_t>(end - start) : strlen(start);
    std::string text(start, n < kFieldMax ? n : kFieldMax);
    // Str_Trim works in place on the buffer; the resize drops what it cut, so empty() sees the
    // trimmed length.
    Str_Trim(text.data());
    text.resize(strlen(text.c_str()));
    if (!text.empty()) {
      // Fields past the name table are dumped under "?".
      Error_Fct(owner, Dump_Kind, "%2d %-28s: %s", field, field < name_count ? names[field] : "?", text.c_str());
      if (!apply(owner, field, text.c_str(), ima)) return 0;
    }
    if (!end) break;
    start = end + 1;
  }
  return field;
}

// Reads the next line of the text; false at its end (end of the input or a
// form feed: the line so far is not used) or after a failure.
enum Next_Line { LINE_OK, LINE_END, LINE_ERROR };
Next_Line Next(Reader_Input& in, std::string* line) {
  switch (in.Read_Header_Line(line, kLineBuffer, true, __LINE__)) {
    case Reader_Input::LINE_FEED:
      line->resize(strlen(line->c_str()));  // a NUL ends the line's text
      return LINE_OK;
    case Reader_Input::LINE_FAILED:
      return LINE_ERROR;
    default:
      return LINE_END;
  }
}

}  // namespace

// Thirteen names; the header step accepts the row only when it gives 12, i.e. 13 fields.
int Lead_Read_Patient_Row(HWND owner, const char* row, Image_Header* ima) {
  static const char* const kNames[] = {"Patient ID",           "Patient last name",
                                       "Patient first name",   "Patient mid. initials",
                                       "priority (0=normal,1=stat)", "sex",
                                       "SSN",                  "Doctor's name",
                                       "Doctor's phone num.",  "Patient's history",
                                       "Patient date of birth", "Hospital's phone num.",
                                       "Hospital"};
  return Read_Row(owner, row, ima, "------ ------ Patient Header ------ ------", kNames, 13, Patient_Field);
}

// The header step accepts the exam row only when it gives 11, i.e. twelve fields.
int Lead_Read_Exam_Row(HWND owner, const char* row, Image_Header* ima) {
  static const char* const kNames[] = {"Exam ID",         "Exam type",       "Exam date",
                                       "Exam time",       "Technician's name", "?",
                                       "Ordering doctor", "Ordering doc's phone", "Disagnosis",
                                       "Status",          "Patient ID",      "Image Path"};
  return Read_Row(owner, row, ima, "------ ------ Exam Header ------ ------", kNames, 12, Exam_Field);
}

// The header step accepts the image row only when it gives 7, i.e. eight fields, the last the
// picture file.
int Lead_Read_Image_Row(HWND owner, const char* row, Image_Header* ima) {
  static const char* const kNames[] = {"Patient ID", "Exam ID", "Image number", "?", "?", "?", "?", "Image file"};
  return Read_Row(owner, row, ima, "------ ------ Image Header ------ ------", kNames, 8, Image_Field);
}

int Lead_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Lead_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ LEAD Technologies Header ------ ------");
  int patient = 0, exam = 0, image = 0;
  std::string line;
  Next_Line got = Next(in, &line);
  // A title's row is the line after it; a row that reads as the next title
  // is taken as both.
  while (got == LINE_OK) {
    // The three titles are tested in order within one pass, so a row that reads as the next title
    // falls straight into that title's test; a repeated table's later row overwrites the counts
    // and fields.
    if (line == "TABLE:PATIENT") {
      // A title at the end of the text leaves its row unread; the loop ends with the counts as
      // they stand.
      if ((got = Next(in, &line)) != LINE_OK) break;
      patient = Lead_Read_Patient_Row(owner, line.c_str(), ima);
      Error_Fct(owner, KIND_TRACE4, "nb_arg_patient = %d", patient);
    }
    if (line == "TABLE:EXAM") {
      if ((got = Next(in, &line)) != LINE_OK) break;
      exam = Lead_Read_Exam_Row(owner, line.c_str(), ima);
      Error_Fct(owner, KIND_TRACE4, "nb_arg_exam = %d", exam);
    }
    if (line == "TABLE:IMAGE") {
      if ((got = Next(in, &line)) != LINE_OK) break;
      image = Lead_Read_Image_Row(owner, line.c_str(), ima);
      Error_Fct(owner, KIND_TRACE4, "nb_arg_image = %d", image);
    }
    got = Next(in, &line);
  }
  // Only a read failure is an error here; reaching the end is the normal exit.
  if (got == LINE_ERROR) return 0;
  // Patient and exam tables that are missing or short give 0 without a message; only complete
  // patient and exam tables with a bad image row are reported.
  const bool tables = static_cast<uint8_t>(patient) == 12 && static_cast<uint8_t>(exam) == 11;
  if (tables && static_cast<uint8_t>(image) == 7) return 1;
  if (tables) Error_Fct(owner, Error_Kind, MK_ERROR "No \"Image\" information in this file");
  return 0;
}

int Lead_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Lead_Read_Header()");
  ima->modality = Modality_Letters('S', 'C');
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  if (!Record_Text_Fill(owner, &ima->g4.sc.manufacturer, "LEAD Technologies", "ima->g4.sc.manufacturer", __LINE__,
                        kSource))
    return 0;
  ima->g4.sc.conversion_type = 6;
  // The text is read before any picture, so a stream input is refused before anything is opened.
  if (ima->input_type != INPUT_FILE) {
    // The picture is a file beside the text, which a stream has not.
    Error_Fct(owner, Error_Kind, MK_ERROR "LEAD header needs its picture file: stream input is not read");
    return 0;
  }
  {
    // The text's input is closed at the end of this scope, before the picture is opened.
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !Lead_Read_Header_2(owner, in, ima)) return 0;
  }

  Reader_Input picture(owner, kSource);
  if (!picture.Open_File(ima->file_data, __LINE__)) return 0;
  // The picture is read whole with a 32-bit length, so a larger file is refused.
  if (picture.Size() > INT32_MAX) {
    Error_Fct(owner, Error_Kind, MK_ERROR "picture file too large (%lld bytes): %s",
              static_cast<long long>(picture.Size()), ima->file_data);
    return 0;
  }
  const int32_t size = static_cast<int32_t>(picture.Size());
  uint8_t* bytes = picture.Read_New(size, "ima_in", __LINE__);
  if (!bytes) return 0;
  picture.Close();
  ima->file_size = size;
  // The marker analysis's storage code is kept in compression; JPEG_Read_Picture_File turns it
  // into the pixel description at the image step and refuses an unknown code there.
  ima->g2.compression = static_cast<uint8_t>(JPEG_Analyse_Header(bytes, size, ima));
  free(bytes);

  // With an image comment and no software version, the version becomes the comment from its first
  // 'V' to the end ("Scanner V2.1" gives "V2.1"); a comment without 'V' leaves it empty.
  const char* comment = ima->g1.image_comment;
  if (!Record_Text_Empty(comment) && Record_Text_Empty(ima->g4.sc.software_version)) {
    if (const char* v = strchr(comment, 'V'))
      if (!Record_Text_Replace(owner, &ima->g4.sc.software_version, v, "ima->g4.sc.software_version", __LINE__,
                               kSource))
        return 0;
  }
  return 1;
}

int Lead_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Lead_Read_Image()");
  // The picture named by the image row is read from its first byte and decoded by the storage code
  // the header step stored.
  return JPEG_Read_Picture_File(owner, ima, "Unable to read JPEG image");
}
