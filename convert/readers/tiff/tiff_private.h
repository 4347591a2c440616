// The private data of the two ultrasound TIFF kinds, tied to an open TIFF
// library handle: the DEFF private directory (tag 33858 of the image
// directory holds its offset) and the DSR private tags 33781..33799 with the
// DSR sub-directory (tag 33799 holds its offset). The library itself knows
// nothing of them: TIFF_Private_Open opens the file through the library and
// reads the private data of the first image directory with our own directory
// reader; a caller that makes the library read another directory calls
// TIFF_Private_Read_Directory after it. Closing the handle (TIFFClose)
// releases both records, DEFF first, after the library has closed its file.
//
// The readers that turn the records into image-record fields (DSR header,
// DEFF header with its archive database, the Siemens ultrasound companions)
// are declared here as well.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"
#include "convert/readers/tiff/tiff.h"

typedef struct tiff TIFF;

// ---------------------------------------------------------------------------
// DEFF

// One calibration region of tag 0x9002: 24 four-byte values built from a run
// of LONG values of the tag (rationals computed in single precision, 0 when
// the denominator is 0).
struct DEFF_Region {
  uint32_t spatial_format;
  uint32_t data_type;
  uint32_t flags;
  uint32_t region_min_x, region_min_y, region_min_z;
  uint32_t region_max_x, region_max_y, region_max_z;
  uint32_t ref_pixel_x, ref_pixel_y, ref_pixel_z;
  uint32_t physical_units_x, physical_units_y, physical_units_z;
  float ref_value_x, ref_value_y, ref_value_z;
  float physical_delta_x, physical_delta_y, physical_delta_z;
  uint32_t transducer_frequency;        // kHz
  uint32_t pulse_repetition_frequency;  // Hz
  float region_specific_data;
};

struct DEFF_Header {
  int32_t subclass;  // 1 when the record is made
  int32_t version;
  int32_t patient_age;
  int32_t patient_weight;
  int32_t patient_height;
  // Patient ID, last, first and middle name, acquisition protocol, stage
  // protocol, view name; each ends in NUL within its slot.
  char exam_info[7][64];
  char original_machine[3][32];  // manufacturer, model, software
  char source_machine[3][32];
  int16_t interlaced;  // not 0: each frame is stored as two fields
  // Value count of tag 0x9000 (its low 16 bits); strip_array holds
  // nb_strip_array values, all the tag gave.
  uint16_t nb_strip_value;
  uint32_t nb_strip_array;
  uint32_t* strip_array;  // (offset, byte count) pairs, frame by frame
  int16_t image_subclass;
  int16_t nb_region;
  DEFF_Region* region;  // nb_region entries (none when nb_region is 0)

  // Per-frame strip tables, built once by the strip set-up: nb_strip_tables
  // slots in counts and offsets, each slot an array or none; the slot arrays
  // and their arrays come from _TIFFmalloc and go with the record.
  uint32_t rows_per_strip;
  uint32_t nb_strip_tables;
  uint32_t** counts;
  uint32_t** offsets;
};

// ---------------------------------------------------------------------------
// DSR

// Timing and field offsets of one frame (tag 33783, six SHORT values a
// frame). 0xFFFFFFFF marks an absent field.
struct DSR_Frame_Info {
  int16_t duration;  // ms
  int16_t start;     // ms
  uint32_t first_field_offset;
  uint32_t second_field_offset;
};
constexpr uint32_t kDsrNoField = 0xFFFFFFFFu;

// `flags` bit values.
constexpr int16_t kDsrFlagTag33781 = 1;      // the directory held tag 33781
constexpr int16_t kDsrFlagTwoSamples = 2;    // SamplesPerPixel was 2 (read as 1)

struct DSR_Header {
  int16_t flags;
  int16_t application_id;
  // Frames of the file. frame_info and frame_angle, when present, always
  // hold nb_frame entries (none while nb_frame is not above 0).
  int16_t nb_frame;
  DSR_Frame_Info* frame_info;
  int16_t screen_format;
  int16_t image_map_type;
  char* app_description;
  int32_t color_baseline;
  int16_t data_type;
  // 0 ID, 1 last name, 2 first name, 3 middle name, 4 physician, 5
  // indication, 6 location, 7 miscellaneous, 8 sonographer, 9 date of birth.
  char* patient_info[15];
  // Age, age unit, height, height unit, weight, weight unit, heart rate,
  // gender.
  int16_t patient_stats[8];
  int32_t nb_timer;
  char** timers;  // nb_timer slots, each a text or none
  char* protocol[3];  // study name, stage name, view name
  int16_t protocol_numbers[4];
  // 0 map code, 1 colorization, 2 green tag, 3 threshold, 4 second green
  // tag, 5 angio background, 6 angio threshold, 7 CK start frame, 8 CK
  // duration.
  uint8_t color_map[11];
  char* study_id;
  uint8_t* measurements;
  uint32_t measurements_size;
  int16_t* frame_angle;  // 1/16 degree
  uint8_t* calibration;
  uint32_t calibration_size;

  // Per-frame field strips, built once by the strip set-up: nb_strip_tables
  // slots in nb_field, counts and offsets; nb_field, the slot arrays and
  // their arrays come from _TIFFmalloc and go with the record.
  uint32_t rows_per_strip;
  uint32_t nb_strip_tables;
  int32_t* nb_field;
  uint32_t** counts;
  uint32_t** offsets;
};

// ---------------------------------------------------------------------------
// The records of a handle.

// Opens a file read-only through the TIFF library and reads the private data
// of its first image directory; none when the library cannot read it (the
// library has said why through its error handler).
TIFF* TIFF_Private_Open(const char* path);
// Reads the private data of the handle's current image directory; to be
// called after every directory read the caller asks of the library. 1, or 0
// when the handle was not opened by TIFF_Private_Open.
int TIFF_Private_Read_Directory(TIFF* tif);
// The records of a handle opened by TIFF_Private_Open; none when the file
// has no such data (or the handle is not one of ours).
DEFF_Header* TIFF_DEFF(TIFF* tif);
DSR_Header* TIFF_DSR(TIFF* tif);

// Reads the DEFF private directory at `offset` into a new record of the
// handle (in place of an earlier one). 1, or 0 after a failure.
int TIFF_DEFF_Read_Directory(TIFF* tif, uint32_t offset);
// Stores one tag 33781..33799 of the image directory into the handle's DSR
// record, made first when the handle has none. 1, or 0 when memory runs out.
int TIFF_DSR_Read_Tag(TIFF* tif, const Tiff_Entry& entry);
// Reads the DSR sub-directory at `offset` into the handle's DSR record. 1,
// or 0 after a failure.
int TIFF_DSR_Read_Directory(TIFF* tif, uint32_t offset);
void TIFF_DEFF_Free(DEFF_Header* deff);
void TIFF_DSR_Free(DSR_Header* dsr);

// ---------------------------------------------------------------------------
// The records into the image record.

// DSR header: frame timing, patient, statistics, protocol, regions. 1, or 0
// after an allocation failure.
int TIFF_Read_DSR(HWND owner, Image_Header* ima, DSR_Header* dsr);
// The calibration table into g4.us.region. 1, or 0 when the region array
// cannot be allocated.
int TIFF_DSR_Read_Regions(Image_Header* ima, const uint8_t* calibration, uint32_t size);
// Lists the measurement table in the trace; 1.
int TIFF_DSR_Stool_Measures(Image_Header* ima, const uint8_t* measurements, uint32_t size);
// The name of a measurement unit code, or none.
const char* TIFF_DSR_Unit_Name(uint16_t code);

// DEFF header and the archive database "ARCHIVEQ.DB" of the image's
// folder's parent. 1, or 0 after an allocation failure or when the database
// exists but does not open.
int TIFF_Read_DEFF(HWND owner, Image_Header* ima, DEFF_Header* deff);
// Walks an open database; 1 when it was read to its end.
int TIFF_Read_DEFF_DB(HWND owner, Reader_Input& db, Image_Header* ima);
// The DICOM region data type of a DEFF region data type (0 above 13).
uint16_t TIFF_DEFF_Data_Type(uint32_t deff_code);

// One Siemens ultrasound companion (".cal" beside the image, "study.dat"
// in its parent folder) into the record. 1 after its last line, 0 after a
// failure; the caller closes the input.
int TIFF_Siemens_Read_Header_Cal(HWND owner, Reader_Input& in, Image_Header* ima);
// The companions of a Siemens ultrasound TIFF, each read when it exists;
// 0 when one exists but cannot be opened or read.
int TIFF_Siemens_Read_Companions(HWND owner, Image_Header* ima);

// The TIFF header reader's use of the records of the handle in g2.storage:
// DEFF and DSR frame counts, series numbers, frame vectors and field storage
// code, then the Siemens companions of format 113. 0 after a failure.
int TIFF_Private_Header(HWND owner, Image_Header* ima);
// After the file-name numbers: frames stored as two fields double the rows
// (and halve the row spacing); DSR images other than B&W playback become four
// 8-bit samples a pixel.
void TIFF_Private_Fields(Image_Header* ima);
