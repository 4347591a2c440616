// The DICOM file reader: probes, transfer syntax, header read, group parsers,
// frame table and pixel-data reading. The pipeline's entry points
// (NEMA_Get_Format, NEMA_Read_Header, NEMA_Read_Image, NEMA_Copy_Compression,
// NEMA_Free_Header) are declared in convert/core/readers.h.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/core/readers.h"
#include "dicom/dicom.h"
#include "dicom/dicom_complete.h"

// Storage_NEMA (convert/core/readers.h) is the frame table of the pixel
// data; its three arrays always hold at least `count` entries.

// Image and acquisition numbers given to the records of per-frame items;
// never reset within a run.
extern int32_t Multiframe_Image_Counter;
extern int32_t Multiframe_Acquisition_Counter;

// The record a group parser writes to: the current per-frame item's record
// at depth 2 inside (5200,9230), else the first record. `frame` receives the
// index used (0 for the first record).
Image_Header* NEMA_Frame_Target(HWND owner, DICOM_Sequence_Root* root, Image_Header_List list, int* frame);

// The image list of the parse walk under way; a parser that moves the list
// (growing it) updates it, so that a failed walk frees the right one.
extern Image_Header_List NEMA_Parse_List;

// Probe of the data-set start and its byte order and VR mode. 1 with both
// filled in, 0 when nothing was found.
int NEMA_Get_Offset(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size, int32_t* offset,
                    uint8_t* mode);

// Applies a transfer-syntax UID to the record's mode and compression bytes;
// 1 when the syntax is supported.
int NEMA_Transfer_Syntax(HWND owner, Image_Header* ima, const char* uid);
uint16_t NEMA_SOP_Class_Modality(const char* uid);

// "Invalid image resolution (x:..,y:..,z:..,t:..)" at Error_Kind.
void NEMA_Report_Resolution(HWND owner, const Image_Header* ima);

// What a file cut inside its pixel data holds, at Warning_Kind: the cut runs
// through frame `cut` of `last` (counted from 1), of whose samples
// `present_bits` are in the file (a frame's image head not counted). With
// some present: "The file is cut inside its pixel data: frame .. holds .. of
// its .. rows whole; the pictures of frames .. to .. are missing" (the
// missing frames left out when the cut frame is the last); with none, the
// cut frame counts among the missing: "The file is cut inside its pixel
// data: the pictures of frames .. to .. are missing" ("the picture of frame
// .. is missing" for one frame).
void NEMA_Report_Cut(HWND owner, const Image_Header* ima, int cut, int last, int64_t present_bits);

// The rows of one frame of `ima` that `present_bits` of its samples (from
// the frame's start) hold whole: every sample of the row, of every plane.
int64_t NEMA_Whole_Rows(const Image_Header* ima, int64_t present_bits);

// Replaces a record's text field with a trimmed copy; an empty text stores none.
void NEMA_Set_Text(char** field, const char* text);

Image_Header_List NEMA_Parse_0002(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0008(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0010(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0018(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0020(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0054(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_0028(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_5200(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List NEMA_Parse_7FE0(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);

// Steps shared by the readers of element lists (the header read and the
// memory-block read), on an element whose header was just read:
// a positive length that runs past `size` is cut, with its warning and the
// syntax-error flag;
void NEMA_Element_Cut(HWND owner, DICOM_Attribute* el, int64_t size);
// dictionary entry and VR; without an entry, a private element is completed
// from its creator among those noted in the list read so far, the pixel data
// are named, and another element other than a group length is reported
// unknown (in the pixel group too only when `report_pixel_group`);
void NEMA_Element_Complete(HWND owner, DICOM_Attribute* el, const DICOM_Private_Creators& creators,
                           bool report_pixel_group);
// whether its value is read now; `fragments` follows encapsulated pixel data
// (its items are fragments with values) from element to element.
bool NEMA_Element_Has_Value(const DICOM_Attribute* el, bool* fragments);

// Flat element list read from a memory block in the record's mode.
DICOM_Attribute* NEMA_Read_Stream(Image_Header* ima, const uint8_t* block, int32_t length);

// Storage_NEMA helpers: a zeroed table with room for n entries; arrays resized
// to hold n entries (entries from `count` on zeroed); release. None / 0 after
// an allocation failure (reported).
Storage_NEMA* NEMA_Storage_New(HWND owner, int32_t n);
int NEMA_Storage_Reserve(HWND owner, Storage_NEMA* s, int32_t n);
void NEMA_Storage_Free(Storage_NEMA* s);

// The pixel-data element of a record read into its pixel buffer.
int NEMA_Read_7FE0(HWND owner, int input_kind, NEMA_Handle input, const char* path, uint8_t mode, uint16_t group,
                   uint16_t element, uint16_t vr, int32_t length, Image_Header* ima);
// Colour data brought into display form; grey and RGB pass through.
int Photometric_Convert(HWND owner, Image_Header* ima);

// The input of an open record: a file descriptor (kind 1) or a stream read
// position over the record's buffer (kind 2), as NEMA_Handle.
NEMA_Handle NEMA_Record_Handle(uint8_t input_kind, int handle, int64_t size);

// Walks each item of a sequence element with the parse walk (no banner); the
// list the last walk gave, or none when a walk failed (later items unwalked).
Image_Header_List NEMA_Walk_Sequence(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                     Image_Header_List list);


// A trimmed copy of `text` in place of the field's text (none when blank);
// false after an allocation failure (reported with `source` and `var`).
bool NEMA_Take_Text(HWND owner, const char* source, char** field, const char* text, const char* var);

// Whether the sequence open around the level at `depth` is (group, element).
bool NEMA_Enclosed_By(HWND owner, DICOM_Sequence_Root* root, int depth, uint16_t group, uint16_t element);

// A per-item array of the nuclear-medicine sequences (0054,xxxx): it holds
// exactly `count` entries once made (the count's parser resizes it).
enum NEMA_Item_Kind : uint8_t { NEMA_ITEM_FLOAT, NEMA_ITEM_I32, NEMA_ITEM_U16 };
struct NEMA_Item_Array {
  void** array;
  NEMA_Item_Kind kind;
  uint16_t count;
  uint16_t sequence;     // element of the (0054,xxxx) sequence whose items index it
  const char* mismatch;  // warning format for an index outside the count
  const char* var;
  bool mark;             // mark the element used when stored
  bool mark_elsewhere;   // mark it used inside another sequence
};
// Stores the element's first value at the index of the current item of the
// array's sequence; an index outside the count draws the mismatch warning.
// 0 after an allocation failure (reported with `source`), else 1.
int NEMA_Store_Item(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, const NEMA_Item_Array& a,
                    const char* source);

// Entries that `g1.org_vect` holds (0 when there is none).
uint32_t NEMA_Org_Vect_Length(const Image_Header* ima);
// Grows `g1.org_vect` to at least n entries, new ones zero; false after an
// allocation failure (reported with `source`).
bool NEMA_Org_Vect_Grow(HWND owner, Image_Header* ima, uint32_t n, const char* source);
// Gives every record's position vector at least z x t entries, as the
// pipeline reads it (new ones zero); false after an allocation failure.
bool NEMA_Org_Vect_Complete(HWND owner, Image_Header_List list);

// Sets the negate bit (0x100 x, 0x200 y, 0x400 z) of the record's flags when
// the Axis_Direction code contradicts the sign of the direction; 1 when it did.
int Image_Axis_Flip_Test(Image_Header* ima, uint8_t code, const Vect& direction);
