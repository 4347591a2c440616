// SIENET compressed images inside ACR-NEMA and DICOM files, and PAPYRUS 3
// files, which hold one image per item of a private sequence.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_parse.h"
#include "dicom/dicom_stool.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSourcePapyrus = "NEMA_Private_PAPYRUS_3";
constexpr int32_t kMaxImages = 8000;

const char kNoImage[] = MK_ERROR "Unable to find image in Papyrus stream";
const char kDashes[] = "-------------------------------------------------------------------------------";

// The records of a one-record list beyond its first, with the list itself.
void Free_Added(Image_Header_List sub) {
  Image_List_Forget(sub);
  for (int k = 1; sub && sub[k]; ++k) Vald_Image_Free_Header(Error_Window, sub[k]);
  free(sub);
}

// Runs the parsers over record i of the `n` records of the list with a list
// of that record alone, so that a parser growing its list never moves the
// caller's; the records it adds follow record i in the list returned, and
// `n` counts them. None after a failed walk (the records it added released).
Image_Header_List Parse_Record(HWND owner, Image_Header_List list, size_t i, size_t* n) {
  auto sub = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  if (!sub) {
    Report_Alloc_Failure(owner, __LINE__, kSourcePapyrus, ALLOC_CALLOC, "sub_list", 2, sizeof(Image_Header*));
    return nullptr;
  }
  sub[0] = list[i];
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  NEMA_Parse_List = sub;
  Image_Header_List walked = DICOM_Attribute_Parse(owner, &root, list[i]->attribute_list, sub);
  if (!walked) {
    // The list the nested parsers last held.
    Image_Header_List latest = NEMA_Parse_List;
    NEMA_Parse_List = list;
    Free_Added(latest);
    return nullptr;
  }
  const size_t added = Image_List_Count(walked) - 1;
  Image_List_Forget(walked);
  if (added == 0) {
    // Nothing to splice: the record the walk left takes its place.
    list[i] = walked[0];
    free(walked);
    NEMA_Parse_List = list;
    return list;
  }
  auto spliced = static_cast<Image_Header_List>(calloc(*n + added + 1, sizeof(Image_Header*)));
  if (!spliced) {
    Report_Alloc_Failure(owner, __LINE__, kSourcePapyrus, ALLOC_CALLOC, "ima_list", (int)(*n + added + 1),
                         sizeof(Image_Header*));
    NEMA_Parse_List = list;
    Free_Added(walked);
    return nullptr;
  }
  size_t k = 0;
  for (size_t j = 0; j < i; ++j) spliced[k++] = list[j];
  for (size_t j = 0; walked[j]; ++j) spliced[k++] = walked[j];
  for (size_t j = i + 1; j < *n; ++j) spliced[k++] = list[j];
  *n += added;
  free(walked);
  Image_List_Changed(list);
  free(list);
  NEMA_Parse_List = spliced;
  return spliced;
}

Image_Header_List Image_Sequence(HWND owner, DICOM_Attribute* tag, Image_Header_List list) {
  if (!tag->item || tag->nb_item <= 0 || !tag->item[0]) {
    Error_Fct(owner, Error_Kind, kNoImage);
    return nullptr;
  }
  const size_t records = Image_List_Count(list);
  for (size_t i = 0; i < records && i < (size_t)tag->nb_item && tag->item[i]; ++i) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &tag->item[i], (uint16_t)0xFFFE, (uint16_t)0xFFFF);
    DICOM_Attribute_Sequence_Reset(owner, &root);
    if (Image_Attributes_Own(owner, list[i])) DICOM_Attribute_Copy(owner, &root, &list[i]->attribute_list, tag->item[i]);
  }
  // The element being parsed is among those removed here.
  for (size_t i = 0; i < records && Image_Attributes_Own(owner, list[i]); ++i) {
    for (uint16_t element : {0x1010, 0x1015, 0x1050}) {
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(owner, &root);
      DICOM_Attribute_Delete(owner, &root, &list[i]->attribute_list, (uint16_t)0x0041, element);
    }
    if (Trace_Mode >= 1) {
      Error_Fct(owner, KIND_TRACE1, kDashes);
      Error_Fct(owner, KIND_TRACE1, "-----                         Papyrus[%d]                        ----- ", i);
      Error_Fct(owner, KIND_TRACE1, kDashes);
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(owner, &root);
      DICOM_Attribute_Stool(owner, &root, list[i]->attribute_list, KIND_TRACE1);
    }
  }
  // Each record of the sequence is walked once, wherever the records that
  // earlier walks added have moved it.
  // The records added are spliced in after the one walked, so each is looked
  // for from where the last one was found.
  const std::vector<Image_Header*> originals(list, list + records);
  size_t n = records, at = 0;
  for (Image_Header* record : originals) {
    size_t i = at;
    while (i < n && list[i] != record) ++i;
    if (i == n)
      for (i = 0; i < n && list[i] != record;) ++i;
    if (i == n) continue;
    list = Parse_Record(owner, list, i, &n);
    if (!list) return nullptr;
    at = i + 1;
  }
  return list;
}

}  // namespace

Image_Header_List Private_Parse_SIENET(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                       Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIENET(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0099) return list;
  Image_Header* ima = list[0];
  switch (tag->element & 0xFF) {
    case 0x01: {
      ima->g2.compression = 1;
      ima->format = FORMAT_SIENET;
      ima->g2.pix_sign = 0;
      ima->g2.pix_size = 16;
      tag->VR_dict = VR_ST;
      if (char** s = NEMA_Read_Value_Str(owner, tag, VR_ST))
        Error_Fct(owner, Report_Kind, "(%04x,%04x): %s ", tag->group, tag->element, s[0]);
      break;
    }
    case 0x03:
    case 0x05: {
      tag->VR_dict = VR_SL;
      int32_t* v = NEMA_Read_Value_Int(owner, tag, VR_SL);
      if (!v) break;
      const bool used = (tag->element & 0xFF) == 0x05;
      Error_Fct(owner, Report_Kind, used ? "(%04x,%04x): %d " : "(%04x,%04x): %d", tag->group, tag->element, v[0]);
      if (used) tag->flags |= TAG_USED;
      break;
    }
    default: break;
  }
  return list;
}

Image_Header_List Private_Parse_PAPYRUS_3(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                          Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_PAPYRUS_3(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0041) return list;
  if (tag->element == 0x1015) {
    int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
    if (!v) return list;
    tag->flags |= TAG_USED;
    // No image would leave the walk without a record, and the pipeline
    // takes no more images from one file than its limit.
    if (v[0] < 1 || v[0] > kMaxImages) {
      Error_Fct(owner, KIND_TRACE1, "(%04x,%04x): %d images: count ignored", tag->group, tag->element, v[0]);
      return list;
    }
    const int ok = Vald_Image_Header_Adjust_NbSlices(&list, v[0]);
    NEMA_Parse_List = list;
    return ok ? list : nullptr;
  }
  if (tag->element == 0x1050) return Image_Sequence(owner, tag, list);
  return list;
}
