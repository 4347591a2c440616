// Kretz and ISI private elements: a whole Kretz 3-D data set held in a GE
// ultrasound file becomes a second record; ISI files are marked unreadable.
#include <cstdlib>

#include "convert/core/reader_input.h"
#include "convert/dicom/nema_private_us.h"
#include "convert/dicom/nema_reader.h"
#include "convert/readers/usvolume/kretz_file.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSourceKretz = "NEMA_Private_KRETZ";

}  // namespace

// Acts only on (7FE1,xx01). The element's whole value goes to the Kretz header reader, and record
// 1 becomes that volume.
Image_Header_List Private_Parse_KRETZ_US(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                         Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_KRETZ_US(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x7FE1 || (tag->element & 0xFF) != 0x01) return list;
  // Growing to two records makes position 1 exist, as a copy of the first record when it was
  // missing. A failure drops the list.
  if (!NEMA_List_Records(owner, &list, 2, nullptr, kSourceKretz)) return nullptr;
  Error_Fct(owner, KIND_REPORT, "    Kretz 3D dataset in Private GE tags");

  Image_Header* ima = list[1];
  // The volume takes the series after the copied record's.
  ima->g1.series_num += 1;
  if (!NEMA_Set_Images(owner, ima, 1, 1)) return nullptr;
  NEMA_Volume_Bytes(ima);
  ima->ima_offset = 0;
  if (!NEMA_Take_Text(owner, kSourceKretz, &ima->g2.pix_photometric, "MONOCHROME1", "ima->g2.pix_photometric"))
    return nullptr;
  // The copy's DICOM frame table goes before the record turns Kretz (whose
  // records carry no storage).
  if (ima->g2.storage) NEMA_Free_Header(owner, ima);
  ima->format = FORMAT_KRETZ;
  ima->modality = MODALITY_US;

  Reader_Input in(owner, kSourceKretz);
  if (!NEMA_Value_Input_Open(tag, in)) return nullptr;
  const int ok = KretzFile_Read_Header_2(owner, ima, in, tag->offset);
  // The input is closed whether or not the header was read.
  in.Close();
  // A header that can't be read only warns. The record stays in the list, already marked Kretz,
  // and the element is not marked used.
  if (!ok) {
    Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Problem reading Kretz data");
    return list;
  }
  if (!KretzFile_Set_Region(owner, ima, kSourceKretz)) return nullptr;
  // The element is marked used only after both the header and the region were set.
  tag->flags |= TAG_USED;
  return list;
}

Image_Header_List Private_Parse_KRETZ_PRIVATE(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                              Image_Header_List list) {
  // Only traces the element; nothing is read or marked.
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_KRETZ_PRIVATE(%04x,%04x)", tag->group, tag->element);
  return list;
}

Image_Header_List Private_Parse_ISI(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_ISI(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0009 || (tag->element & 0xFF) != 0x01) return list;
  Error_Fct(owner, Warning_Kind,
            "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " At this time, the SIENET images can not be read!");
  // Any (0009,xx01) marks the first record compressed. The list is otherwise returned as it came.
  list[0]->g2.compression = 1;
  tag->flags |= TAG_USED;
  return list;
}
