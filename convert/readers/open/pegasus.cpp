// JPEG-2000 code streams that carry the name of their encoder's maker, with
// their patient and study data in a DICOM file of the same name beside them
// (".dcm"). The DICOM file reader reads the companion into the first record;
// the code stream's markers then describe the pixels, which the JPEG reader's
// decoding takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/codecs/jpeg_markers.h"
#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/jpeg.h"
#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Pegasus";

// Reads the companion into the list's first record, labelled a DICOM file
// for that time; the list the DICOM reader returns, or none after a failure
// (the list then released).
Image_Header_List Read_Companion(HWND owner, Image_Header_List list, const std::string& companion) {
  Image_Header* first = list[0];
  Reader_Input probe(owner, kSource);
  if (!probe.Open_File(companion.c_str(), __LINE__)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  const int64_t size = probe.Size();
  probe.Close();
  first->file_size = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  Error_Fct(owner, Dump_Kind, "----- ----- Pegasus Header ----- -----");
  if (!Record_Text_Replace(owner, &first->input, companion.c_str(), "ima->input", __LINE__, kSource) ||
      !Record_Text_Replace(owner, &first->ext, ".dcm", "ima->ext", __LINE__, kSource)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  first->data_set_offset = 0;
  first->format = FORMAT_DICOM_FILE;
  Error_Fct(owner, KIND_TRACE1, "Pegasus: Reading NEMA header");
  list = NEMA_Read_Header(owner, list);
  Error_Fct(owner, KIND_TRACE1, "Pegasus: Nema Header done");
  // The pixels come from the code stream: the frame table that the DICOM
  // reader may have hung on the record serves no format-95 operation.
  if (list) NEMA_Free_Header(owner, list[0]);
  return list;
}

}  // namespace

Image_Header_List Pegasus_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Pegasus_Read_Header()");
  Image_Header* first = list[0];
  first->z = first->t = 1;
  first->g2.pix_swap = 0;

  const std::string companion = Reader_Companion_Of_Base(first, ".dcm");
  if (!companion.empty()) {
    list = Read_Companion(owner, list, companion);
    if (!list) return nullptr;
    first = list[0];
  }
  first->format = FORMAT_PEGASUS;

  std::vector<uint8_t> bytes;
  {
    Reader_Input in(owner, kSource);
    const bool opened = first->input_type == INPUT_FILE ? in.Open_File(first->file_data, __LINE__)
                                                       : in.Open(first, __LINE__);
    if (opened && in.Size() > INT32_MAX)
      Error_Fct(owner, Error_Kind, MK_ERROR "code stream too large (%lld bytes): %s",
                static_cast<long long>(in.Size()), first->file_data);
    if (!opened || in.Size() > INT32_MAX || !in.Read_All(&bytes, __LINE__)) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
  }
  first->file_size = static_cast<int32_t>(bytes.size());
  Error_Fct(owner, KIND_TRACE1, "Pegasus: Reading JPEG header");
  first->g2.compression =
      static_cast<uint8_t>(JPEG_Analyse_Header(bytes.data(), static_cast<int32_t>(bytes.size()), first));
  Error_Fct(owner, KIND_TRACE1, "Pegasus: JPEG header done");
  first->flags |= IMA_MIRROR_V;
  return list;
}

int Pegasus_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Pegasus_Read_Image()");
  return JPEG_Read_Picture_File(owner, ima, "Unable to read JPEG-2000 image");
}
