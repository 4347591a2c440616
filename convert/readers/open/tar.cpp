// Tar archives (ustar): the first header block is read and its checksum
// traced. The archive gives no image geometry, so its record carries no
// columns or rows and the pipeline refuses it.
#include "convert/readers/open/tar.h"

#include <cstdlib>

#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "local_TAR";
constexpr int kBlock = 512;
constexpr int kChecksumAt = 148;
constexpr int kChecksumBytes = 8;

}  // namespace

uint32_t TAR_Block_Sum(const uint8_t* block) {
  uint32_t sum = kChecksumBytes * ' ';
  for (int i = 0; i < kBlock; ++i)
    if (i < kChecksumAt || i >= kChecksumAt + kChecksumBytes) sum += block[i];
  return sum;
}

int TAR_Checksum(HWND owner, const uint8_t* block) {
  const uint32_t sum = TAR_Block_Sum(block);
  Error_Fct(owner, KIND_TRACE1, "chksum = %8.8s /vs/ %06o, %06o", reinterpret_cast<const char*>(block + kChecksumAt),
            sum, sum);
  return 1;
}

Image_Header_List TAR_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in TAR_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= SLICE_ORG_BOT;
  ima->z = ima->t = 1;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 1;

  Reader_Input in(owner, kSource);
  uint8_t* data = in.Open(ima, __LINE__) ? in.Read_New(kBlock, "data", __LINE__) : nullptr;
  in.Close();
  if (!data) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  TAR_Checksum(owner, data);
  free(data);
  return list;
}
