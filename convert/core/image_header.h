// The image record: the one record every format reader fills and from which
// the pipeline, the conversion rules and the viewer work.
//
// Records and everything they own are taken with the runtime's allocation
// functions (calloc, malloc, strdup) and released by Vald_Image_Free_Header;
// a record is a plain structure that readers may also calloc themselves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "convert/core/format_codes.h"
#include "convert/core/stream_input.h"
#include "util/date_time.h"
#include "util/person_name.h"
#include "util/vect.h"
#include "platform/win_types.h"

struct DICOM_Attribute;
struct Image_Attribute_Share;
struct File_Budget;

// The marker of a float value that the file did not give.
constexpr float UNDEFINED_VALUE = 1e21f;
// `pix_fill` when there is no fill value.
constexpr int32_t NO_FILL_VALUE = 0x7FFFFFFF;

// Image_Flags of the record's `flags`.
enum Image_Flags : uint32_t {
  IMA_ORIENTATION_KNOWN = 0x1,
  IMA_ORIENTATION_KNOWN_2 = 0x2,
  IMA_BYTE_ORDER_KNOWN = 0x4,
  // The file or the decoder states the byte order and the sign of the
  // samples: the image read keeps them (and 0x4) whatever range they show.
  IMA_SAMPLES_STATED = 0x8,
  SLICE_ORG_CENTER_HORIZ = 0x10,
  SLICE_ORG_CENTER_VERT = 0x20,
  SLICE_ORG_BOT = 0x40,
  SLICE_ORG_RIGHT = 0x80,
  IMA_NEGATE_X = 0x100,
  IMA_NEGATE_Y = 0x200,
  IMA_NEGATE_Z = 0x400,
  IMA_AXIAL_HEAD_FIRST = 0x800,
  IMA_MIRROR_H = 0x1000,
  IMA_MIRROR_V = 0x2000,
  IMA_ROTATE_90 = 0x4000,
  // The pixels are bilevel samples of a fax coding (CCITT T.4 or T.6): the
  // size rule's fax allowance applies.
  IMA_FAX_CODED = 0x8000,
  IMA_PIXEL_WRITTEN = 0x6000000,
};

// Pixel_Type of `g2.pix_type`; bit 0x80 colour and palette kinds, 0x10 or
// 0x20 the float kinds.
enum Pixel_Type : uint8_t {
  PIX_UINT8 = 2,
  PIX_INT8 = 3,
  PIX_UINT16 = 4,
  PIX_INT16 = 5,
  PIX_UINT32 = 8,
  PIX_INT32 = 9,
  PIX_FLOAT_IEEE = 25,
  PIX_FLOAT_DG = 26,
  PIX_FLOAT_VAX = 28,
  PIX_DOUBLE = 32,
  PIX_RGB8 = 130,
  PIX_RGB16 = 132,
  PIX_RGB32 = 136,
  PIX_PALETTE8 = 178,
  PIX_PALETTE16 = 180,
  PIX_RGBA8 = 194,
  PIX_RGBA16 = 196,
  PIX_RGBA32 = 200,
};

// Axis_Direction of `g1.axis_x_dir` and `g1.axis_y_dir`.
enum Axis_Direction : uint8_t {
  AXIS_RIGHT = 1,
  AXIS_LEFT = 2,
  AXIS_ANTERIOR = 3,
  AXIS_POSTERIOR = 4,
  AXIS_FEET = 5,
  AXIS_HEAD = 6,
};

struct Coded_Entry {
  char* code_value;
  char* coding_scheme;
  char* code_meaning;
  char* original_name;
};

struct Spectro_Data {
  int16_t type;
  int32_t n;
  float* x;
  float* y;
  float* i;
  char* title_x;
  char* title_y;
  char* title_i;
  char* units_x;
  char* units_y;
  char* units_i;
};

// One region of the ultrasound region sequence.
struct US_Region {
  int32_t x0;  // region location: top-left pixel
  int32_t y0;
  int32_t x1;  // bottom-right pixel
  int32_t y1;
  uint16_t units_x;
  uint16_t units_y;
  float delta_x;
  float delta_y;
  int32_t ref_x0;
  int32_t ref_y0;
  float ref_value_x;
  float ref_value_y;
  uint16_t spatial_format;
  uint16_t data_type;
  uint32_t region_flags;
  uint32_t transducer_frequency;
  uint32_t pulse_repetition_frequency;
};

// Group 1: geometry, numbers, dates and comments.
struct Image_Group_1 {
  Vect org;
  Vect dim;
  Vect spacing;
  Vect size;
  Vect* org_vect;
  uint32_t nb_org_vect;  // entries of org_vect when a reader sized it apart from z x t (0: z x t)
  Vect* dim_vect;
  uint16_t orient_mode;
  Vect orient_h;
  Vect orient_v;
  Vect orient_n;
  float slice_pos;
  Matrix matrix;
  Matrix matrix_inv;
  float us_radius;
  uint8_t axis_x_dir;
  uint8_t axis_y_dir;
  char* study_ID;
  uint32_t study_num;
  uint32_t series_num;
  uint32_t acquisition_num;
  uint32_t image_num;
  char* accession_num;
  uint16_t nb_series;
  uint16_t nb_images_acq;
  uint16_t nb_acquisitions;
  uint16_t split_index;
  uint16_t temporal_pos;
  uint16_t nb_temporal_pos;
  float temporal_resolution;
  float frame_time;
  float* frame_time_vector;
  Date_Record study_date;
  Time_Record study_time;
  Date_Record series_date;
  Time_Record series_time;
  Date_Record acquisition_date;
  Time_Record acquisition_time;
  Date_Record image_date;
  Time_Record image_time;
  char* study_comment;
  char* series_comment;
  char* image_comment;
  char* patient_comment;
  uint32_t nb_dimension_index;
  uint32_t* dimension_index_pt;
  uint16_t* dimension_index_val;
};

// Group 2: pixel description, palettes, value range, compression, storage.
struct Image_Group_2 {
  uint8_t pix_type;
  char* pix_photometric;
  char* pix_units;
  int32_t pix_fill;
  uint16_t pix_store;
  uint16_t pix_size;
  uint8_t pix_plane;
  uint8_t pix_config;
  uint8_t pix_sign;
  uint8_t pix_swap;
  uint8_t pix_high_bit;
  float pix_offset;
  float pix_scale;
  float float_offset;
  float float_scale;
  uint16_t palette_desc[3][3];
  uint16_t* palette_red;
  uint16_t* palette_grn;
  uint16_t* palette_blu;
  uint16_t* palette_seg_red;
  uint16_t palette_seg_red_size;
  uint16_t* palette_seg_grn;
  uint16_t palette_seg_grn_size;
  uint16_t* palette_seg_blu;
  uint16_t palette_seg_blu_size;
  int32_t smallest_value;
  int32_t largest_value;
  int32_t window_width;
  int32_t window_center;
  int32_t pix_min;
  int32_t pix_max;
  float float_min;
  float float_max;
  int32_t series_min;
  int32_t series_max;
  uint8_t compression;
  void* storage;
};

// Group 3: patient and the people of the examination.
struct Image_Group_3 {
  Person_Name patient_name;
  char* patient_ID;
  char* patient_other_ID;
  char* patient_history;
  char* diagnostic;
  char patient_sex;
  uint8_t patient_position;
  uint8_t patient_entry;
  char* hospital_name;
  Person_Name physician_name;
  Person_Name radiologist_name;
  Person_Name referring_name;
  char* referring_physician_phone;
  Person_Name operator_name;
  char* comments[10];
  Date_Record birth_date;
  uint16_t age_years;
  uint16_t age_months;
  uint16_t age_days;
  float patient_weight;
  float patient_height;  // metres
  uint16_t heart_rate;   // beats per minute
};

struct Image_US {
  float cine_start;  // start and end of a cine loop as the file gives them (0: not given)
  float cine_end;
  char* acq_mode;
  char* technique;
  int32_t nb_us_region;
  US_Region* region;
};

struct Image_CR {
  char* plate_ID;
  char* radiation_setting;
  char* plate_type;
  char* phosphor_type;
  char* processing_desc;
  char* processing_code;
  char* cassette_orient;
  char* cassette_size;
  float exposures_on_plate;
  float relative_exposure;
  float sensitivity;
  float dist_object_table;
  float beam_angle;
  float object_pixel_spacing[2];
  float imager_pixel_spacing[2];
};

struct Image_MR {
  char* sequence_variant;
  char* acquisition_type;
  char* pulse_seq;
  char* angio_flag;
  float tr;
  float te;
  float ti;
  float nb_averages;
  float frequency;
  char* imaging_nucleus;
  uint16_t post_processing;  // 3 maximum-intensity projection, 10 registration
  uint16_t echo_number;
  float field_strength;
  uint16_t nb_phase_steps;
  uint16_t echo_train;
  char* receiving_coil;
  char* transmitting_coil;
  int32_t acq_matrix[4];
  char* phase_encoding_dir;
  float flip_angle;
  float pixel_bandwidth;
  float percent_sampling;
};

struct Image_NM {
  char* image_type_3;
  char* image_type_4;
  Coded_Entry radiopharmaceutical;
  Coded_Entry radionuclide;
  Coded_Entry patient_orientation;
  Coded_Entry patient_orientation_modif;
  Coded_Entry patient_gantry_relationship;
  float radiopharmaceutical_volume;
  Time_Record radiopharmaceutical_start_time;
  Time_Record radiopharmaceutical_stop_time;
  float total_dose;
  float half_life;
  float positron_fraction;
  float specific_activity;
  int32_t frame_slice_count;  // slices of the frame the image belongs to (PET export files)
  int32_t counts_accumulated;
  char* units;
  char* counts_source;
  char* series_type;
  int32_t nb_image_corrections;
  char** image_correction;
  int32_t nb_decay_corrections;
  char** decay_correction;
  uint16_t* energy_window_vector;
  uint16_t nb_energy_windows;
  float* energy_window_lower_limit;
  float* energy_window_upper_limit;
  char** energy_window_name;
  uint16_t* detector_vector;
  uint16_t nb_detectors;
  uint16_t* phase_vector;
  uint16_t nb_phases;
  uint16_t* nb_frame_in_phases;
  int32_t* phase_delay;
  int32_t* frame_duration;
  int32_t* phase_pause;
  uint16_t* rotation_vector;
  uint16_t nb_rotations;
  float* start_angle;
  float* scan_arc;
  float* angular_step;
  float* table_pos;
  float* table_height;
  uint16_t* nb_frame_in_rotation;
  uint16_t* RR_interval_vector;
  uint16_t nb_RR_intervals;
  int32_t* nominal_interval;
  float* frame_time;
  int32_t* low_RR_value;
  int32_t* high_RR_value;
  int32_t* interval_acquired;
  int32_t* interval_rejected;
  uint16_t* time_slot_vector;
  uint16_t nb_time_slots;
  float* time_slot_time;
  uint16_t* slice_vector;
  uint16_t nb_slices;
  uint16_t* angular_view_vector;
  uint16_t* time_slice_vector;
  uint16_t nb_time_slices;
};

struct Image_SC {
  char* device_ID;
  char* manufacturer;
  char* model;
  char* software_version;
  char* image_format_acquired;
  Date_Record capture_date;
  Time_Record capture_time;
  uint16_t conversion_type;
};

struct Image_Spectro {
  char* name;
  uint16_t nb_spectro_data;
  Spectro_Data* data;
  int32_t nb_associated_UID;
  char** associated_UID;
  char* nucleus;
  char* acq_type;
  char* pulse_seq;
  // Acquisition values of a spectrum (the spectroscopy export reader).
  uint16_t rows;
  uint16_t columns;
  float voi_position[3];  // sagittal, coronal, transverse
  float pixel_spacing_row;
  float pixel_spacing_col;
  float slice_thickness;
  float field_strength;
  float frequency;
  float dwell_time;
  float tr;
  float te;
  float ti;
  float nb_averages;
  // Values of the Siemens CSA parameter lists.
  uint16_t data_point_rows;
  uint16_t data_point_columns;
  uint16_t data_type;  // 1 real, 2 imaginary, 3 complex, 4 magnitude; 16 time, 32 frequency domain
  int32_t readout_os;
  float voi_fov[2];
  float voi_thickness;
};

// Group 4: equipment and acquisition.
struct Image_Group_4 {
  char* manufacturer;
  char* model;
  char* station;
  char* serial_number;
  char* software_version;
  char* scan_protocol;
  float aspect_ratio;
  float table_position;
  float* table_pos_vect;
  float table_height;
  float scan_time;
  float recon_diameter;
  char* scan_options;
  uint8_t contrast_flag;
  char* contrast_str;
  char* contrast_oral;
  char* contrast_IV;
  float contrast_volume;
  float contrast_dose;
  Time_Record contrast_start;
  Time_Record contrast_stop;
  char* anatomical_location;
  char* anatomical_reference;
  float slice_location;
  char* scanning_sequence;
  uint8_t lossy_flag;
  float lossy_ratio;  // compression ratio of lossy pixels, 0 when unknown
  char* pixel_int_relationship;
  float gantry_tilt;
  float gantry_slew;
  uint8_t rotation_direction;
  char* detector_motion;
  float scan_diameter;
  float kvp;
  float tube_current;
  float generator_power;
  float exposure;
  float dist_source_detector;
  float dist_source_patient;
  float focal_spot;
  char* collimator_name;
  char* filter;
  char* convolution_kernel;
  char* image_correction;
  Image_US us;
  Image_CR cr;
  Image_MR mr;
  Image_NM nm;
  Image_SC sc;
  Image_Spectro spectro;
};

// A pixel buffer held by several records, each pointing into it at its own
// image; it goes with its last holder.
struct Image_Pixel_Block {
  uint8_t* base;
  int32_t holders;
};

struct Image_Header {
  int32_t image_id;
  int32_t checksum;
  uint32_t flags;
  uint8_t NEMA_transfert;
  uint32_t data_set_offset;
  char* DICOM_type;
  DICOM_Attribute* attribute_list;
  // The holders of the elements `attribute_list` shares with other records
  // (Image_Attributes_Share, the frame records of a multi-frame read); none
  // when the record alone holds its tree.
  Image_Attribute_Share* attribute_share;
  // With a share: the elements at the head of `attribute_list` that the
  // record holds alone before the shared ones (a frame record's own values).
  uint32_t attribute_owned;
  DICOM_Attribute* module_list;  // shared definition cache, never owned
  uint16_t format;
  uint16_t modality;
  uint16_t scan_type;
  uint8_t input_type;
  uint16_t x;
  uint16_t y;
  uint16_t z;
  uint16_t t;
  uint8_t* data;
  // The block `data` points into when the record holds its pixels with other
  // records (the parts of a split record, Image_Pixels_Share); none when the
  // record alone owns `data`.
  Image_Pixel_Block* data_block;
  int32_t* icon;
  int32_t image_index;
  int32_t slice_num;
  int32_t frame_num;
  char* path;
  char* name;
  char* ext;
  char* input;  // owned path of a file; the caller's buffer of a stream
  char* file_data;
  int32_t file_head;
  int32_t image_head;
  int32_t file_size;
  int32_t ima_offset;
  int32_t* ima_offset_vect;
  int32_t mem_size;

  Image_Group_1 g1;
  Image_Group_2 g2;
  Image_Group_3 g3;
  Image_Group_4 g4;

  // Reader working fields: a further DICOM data set in the same input, and
  // the open input-trace file of the header read.
  uint32_t next_data_set_offset;
  FILE* input_trace;
  // A reader's own list hung on the first record while a header is read;
  // neither copied nor released with the record.
  Image_Header** reader_list;
  // The size budget of the file the record was read from
  // (convert/core/image_size.h), shared with the file's other records and
  // every copy; one reference each.
  File_Budget* budget;
};

// An array of record pointers ended by a null pointer.
typedef Image_Header** Image_Header_List;

// Program-wide values of the pipeline.
extern uint8_t Header_First_Done;
extern uint8_t Format_Warning_Done;
extern int8_t Table_Position_Sign;

// Sets the defaults of a fresh record in a zeroed record.
void Image_Header_Set_Defaults(Image_Header* ima);
// A new zeroed record with the defaults; none after an allocation failure
// (reported to the owner window).
Image_Header* Vald_Image_New_Header(HWND owner);

// Resizes an array of `size`-byte entries from old_n to new_n entries, the
// new ones zero; an absent array is made. false after an allocation failure
// (reported with `source` and `var`).
bool Image_Resize_Array(HWND owner, void** array, size_t old_n, size_t new_n, size_t size, const char* source,
                        const char* var);

// Gives every per-image vector of the record (z x t values each) and the
// per-frame `frame_time_vector` (t values) the sizes of new_z x new_t images,
// new elements zeroed; z and t become the new values. 1, or 0 after an
// allocation failure (reported).
int Image_Resize_Image_Vectors(HWND owner, Image_Header* ima, uint16_t new_z, uint16_t new_t);
