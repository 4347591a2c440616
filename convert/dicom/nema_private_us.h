// Private-creator parsers of ultrasound data sets: GE movie and volume
// groups, Kretz and ISI elements, Toshiba PMTF information data, Philips US
// imaging elements and Zonare elements; and the list and value helpers they
// share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/core/image_header.h"
#include "dicom/dicom.h"
#include "dicom/dicom_parse.h"

class Reader_Input;

// ---- Shared helpers --------------------------------------------------------

// Makes the list exactly n records (n >= 1): new records are deep copies of
// `model` (the first record when none), records beyond n are released. The
// list may move; the walk's list (NEMA_Parse_List) follows it. false after an
// allocation failure (reported with `source`); the list then holds what could
// be made.
bool NEMA_List_Records(HWND owner, Image_Header_List* list, int n, Image_Header* model, const char* source);

// One item of a sequence walked with the parse walk (the cursor entered into
// the item and left again); the walk's list, also kept as NEMA_Parse_List,
// or none when the walk stopped.
Image_Header_List NEMA_Walk_Item(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* item, Image_Header_List list);

// The pixel description of an 8-bit, one-plane, unsigned volume read plain
// by the generic reader (compression 255).
void NEMA_Volume_Bytes(Image_Header* ima);

// Gives the record z slices and t frames (each held to 0..65535), its
// per-image vectors resized with them. false after an allocation failure
// (reported).
bool NEMA_Set_Images(HWND owner, Image_Header* ima, int64_t z, int64_t t);

// Opens the input that holds the element's value (its own bound input, else
// the data set being read) and moves to the value. false after a report.
bool NEMA_Value_Input_Open(const DICOM_Attribute* tag, Reader_Input& in);

// Brings a value that the header read left in the input into the element;
// `*loaded` tells whether it had to. false after a report.
bool NEMA_Value_Load(HWND owner, DICOM_Attribute* tag, const char* source, bool* loaded);

// Writes bytes to a dump file of the private scratch folder, replacing an
// earlier one; a file that cannot be made is skipped.
void NEMA_Dump_Scratch(const char* name, const void* bytes, size_t n);

// spacing = extent / (n - 1); with n - 1 equal to 0 the spacing is kept and a
// warning names the axis.
void NEMA_Spacing_Over(HWND owner, float* spacing, double extent, int64_t n, const char* axis);

// After the parse walk of a data set: when `walked`, the GE movie post-parse
// step runs over the list (which it may grow), else only the thread's movie
// state is cleared; the PMTF template list of the first record is released
// either way. Returns the list to go on with.
Image_Header_List NEMA_Private_US_After_Walk(HWND owner, Image_Header_List list, bool walked);

// Puts the program-wide state of these parsers back as at start.
void NEMA_Private_US_Reset();

// ---- GE ultrasound movie and volume groups ----------------------------------

Image_Header_List Private_Parse_GEMS_US_Movie(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                              Image_Header_List list);
Image_Header_List Private_Parse_GEMS_US_Volume(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                               Image_Header_List list);
Image_Header_List GEMS_US_Movie_Post_Parse(Image_Header_List list);
// Drops the calling thread's movie state (tree, counters, texts).
void GEMS_US_Movie_Clear();
void GEMS_US_Reset();

// ---- Kretz and ISI ------------------------------------------------------------

Image_Header_List Private_Parse_KRETZ_US(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                         Image_Header_List list);
Image_Header_List Private_Parse_KRETZ_PRIVATE(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                              Image_Header_List list);
Image_Header_List Private_Parse_ISI(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                    Image_Header_List list);

// ---- Toshiba PMTF -----------------------------------------------------------------

Image_Header_List Private_Parse_PMTF(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                     Image_Header_List list);
// Applies the typed records of a group 2101 value to the template record.
void PMTF_Read_Typed_Records(HWND owner, Image_Header* ima, DICOM_Attribute* tag);
void PMTF_Reset();

// ---- Philips US imaging ---------------------------------------------------------

#define PHILIPS_US_DD(n)                                                                                     \
  Image_Header_List Private_Parse_Philips_US_Imaging_DD_##n(HWND owner, DICOM_Sequence_Root* root,         \
                                                            DICOM_Attribute* tag, Image_Header_List list);
PHILIPS_US_DD(017)
PHILIPS_US_DD(033)
PHILIPS_US_DD(036)
PHILIPS_US_DD(039)
PHILIPS_US_DD(040)
PHILIPS_US_DD(042)
PHILIPS_US_DD(043)
PHILIPS_US_DD(045)
#undef PHILIPS_US_DD
void Philips_US_Reset();

// ---- Zonare -------------------------------------------------------------------------

Image_Header_List Private_Parse_Zonare_US(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                          Image_Header_List list);
void Zonare_US_Reset();

// Registers every parser above with the header read's registries.
void NEMA_Private_US_Register();
