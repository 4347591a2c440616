// Helpers of the ultrasound private parsers: the record count of the list,
// element values read from the data set's input, scratch dumps and spacings
// over a number of samples.
#include <cstdlib>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/value_source.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

// Helpers for the private ultrasound parsers. They resize the record list to a count, walk one
// sequence item with the parse walk and set a record up for single-plane 8-bit bytes. They also
// read an element's value that was left unread, from the input it came from, write scratch dumps
// and spread an extent over a number of samples. Both list-changing helpers write the resulting
// list back to NEMA_Parse_List, so that a failed walk frees the list actually in use. The
// after-walk step frees the first record's reader list and then either clears the movie state or
// hands the list to the movie post-parse.
bool NEMA_List_Records(HWND owner, Image_Header_List* list, int n, Image_Header* model, const char* source) {
  // Needs a list with a first record and a count of at least one; new records of a grown list are
  // modelled on `model`.
  if (!list || !*list || !(*list)[0] || n < 1) return false;
  const size_t have = Image_List_Count(*list);
  Error_Fct(owner, KIND_TRACE1, "NEMA_List_Records() -> from:%d to:%d records", (int)have, n);
  // Already the right size: nothing is resized and NEMA_Parse_List stays as it was.
  if (have == (size_t)n) return true;
  const bool grows = have < (size_t)n;
  const bool ok = Image_List_Resize(owner, list, (size_t)n, model, {source, __LINE__, "ima_list", "ima_list[index]", false});
  // Only a growing resize writes the list back to NEMA_Parse_List, and it does so even when the
  // resize failed and `ok` is false.
  if (grows) NEMA_Parse_List = *list;
  return ok;
}

Image_Header_List NEMA_Walk_Item(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* item,
                                 Image_Header_List list) {
  DICOM_Attribute_Item_Start(owner, root, 0);
  list = DICOM_Attribute_Parse(owner, root, item, list);
  DICOM_Attribute_Item_Stop(owner, root, 0);
  // A null result means the walk failed, so NEMA_Parse_List keeps the list it held before.
  if (list) NEMA_Parse_List = list;
  return list;
}

void NEMA_Volume_Bytes(Image_Header* ima) {
  ima->g2.pix_plane = 1;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->g2.pix_store = ima->g2.pix_size = 8;
  // Samples become single-plane, unsigned, unswapped and 8 bits stored and used, with compression
  // code 255.
  ima->g2.compression = 255;
}

bool NEMA_Set_Images(HWND owner, Image_Header* ima, int64_t z, int64_t t) {
  // Counts are clamped to 0..65535 before the resize: for example 70000 becomes 65535 and -3
  // becomes 0.
  auto held = [](int64_t v) { return (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
  return Image_Resize_Image_Vectors(owner, ima, held(z), held(t)) != 0;
}

bool NEMA_Value_Input_Open(const DICOM_Attribute* tag, Reader_Input& in) {
  const std::shared_ptr<const NEMA_Value_Source> bound = NEMA_Value_Source_Of(tag);
  // An element bound to its own value source is read from that source; any other element is read
  // from the reader's current input (file path or memory block).
  const int kind = bound ? bound->kind : NEMA_Input_Type;
  bool open;
  if (kind == NEMA_INPUT_FILE) {
    open = in.Open_File(bound ? bound->path.c_str() : static_cast<const char*>(NEMA_Input), __LINE__);
  } else {
    const void* block = bound ? bound->block : NEMA_Input;
    const int64_t size = bound ? bound->size : NEMA_Input_Size;
    open = in.Open_Stream(block, size, __LINE__, "memory block");
  }
  // The value is read from the element's recorded offset in that input.
  return open && in.Seek(tag->offset, __LINE__);
}

bool NEMA_Value_Load(HWND owner, DICOM_Attribute* tag, const char* source, bool* loaded) {
  *loaded = false;
  // An element that already holds data, or has no positive length, needs nothing: the call
  // succeeds with `loaded` false.
  if (tag->data || tag->length <= 0) return true;
  Error_Fct(owner, KIND_TRACE1, "Reading missing: %d bytes at %d", tag->length, tag->offset);
  Reader_Input in(owner, source);
  if (!NEMA_Value_Input_Open(tag, in)) return false;
  uint8_t* data = in.Read_New(tag->length, "tag->data", __LINE__);
  if (!data) return false;
  // Only here does the element take the freshly read bytes, and `loaded` tells the caller that it
  // did.
  tag->data = data;
  *loaded = true;
  return true;
}

void NEMA_Dump_Scratch(const char* name, const void* bytes, size_t n) {
  if (!bytes) return;
  FILE* f = Scratch_File_Create(name);
  if (!f) return;
  fwrite(bytes, 1, n, f);
  fclose(f);
}

void NEMA_Spacing_Over(HWND owner, float* spacing, double extent, int64_t n, const char* axis) {
  // With one sample there is no interval to divide into, so the spacing is kept. Otherwise, for
  // example, an extent of 10 over n = 5 samples gives 10 / 4 = 2.5.
  if (n - 1 == 0) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "One sample along %s: its spacing is kept (" MK_BLUE "%g" MK_BLACK ")",
              axis, *spacing);
    return;
  }
  *spacing = static_cast<float>(extent / static_cast<double>(n - 1));
}

Image_Header_List NEMA_Private_US_After_Walk(HWND owner, Image_Header_List list, bool walked) {
  // A null list means the walk failed, so only the movie state is cleared.
  if (!list) {
    GEMS_US_Movie_Clear();
    return list;
  }
  if (list[0] && list[0]->reader_list) {
    Vald_Image_Header_Free_List(owner, list[0]->reader_list);
    list[0]->reader_list = nullptr;
  }
  // An unwalked list keeps its records but drops the movie state; a walked one goes through the
  // movie post-parse, whose list is returned.
  if (!walked) {
    GEMS_US_Movie_Clear();
    return list;
  }
  return GEMS_US_Movie_Post_Parse(list);
}

void NEMA_Private_US_Reset() {
  GEMS_US_Reset();
  PMTF_Reset();
  Philips_US_Reset();
  Zonare_US_Reset();
}

void NEMA_Private_US_Register() {
  DICOM_Attribute_Parse_Add_Private("GEMS_Ultrasound_MovieGroup", Private_Parse_GEMS_US_Movie);
  DICOM_Attribute_Parse_Add_Private("GEMS_Ultrasound_VolumeGroup", Private_Parse_GEMS_US_Volume);
  DICOM_Attribute_Parse_Add_Private("KRETZ_US", Private_Parse_KRETZ_US);
  DICOM_Attribute_Parse_Add_Private("KRETZ_PRIVATE", Private_Parse_KRETZ_PRIVATE);
  DICOM_Attribute_Parse_Add_Private("ISI", Private_Parse_ISI);
  DICOM_Attribute_Parse_Add_Private("PMTF INFORMATION DATA", Private_Parse_PMTF);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 017", Private_Parse_Philips_US_Imaging_DD_017);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 033", Private_Parse_Philips_US_Imaging_DD_033);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 036", Private_Parse_Philips_US_Imaging_DD_036);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 039", Private_Parse_Philips_US_Imaging_DD_039);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 040", Private_Parse_Philips_US_Imaging_DD_040);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 042", Private_Parse_Philips_US_Imaging_DD_042);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 043", Private_Parse_Philips_US_Imaging_DD_043);
  DICOM_Attribute_Parse_Add_Private("Philips US Imaging DD 045", Private_Parse_Philips_US_Imaging_DD_045);
  DICOM_Attribute_Parse_Add_Private("ZONARE_US_01", Private_Parse_Zonare_US);
}
