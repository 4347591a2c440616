// The conversion-rules file: read and parsed from a file in a private
// temporary folder, listed, and applied to an empty record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "fuzz_support.h"

namespace {

struct Rules_File {
  std::string dir;
  std::string path;
  Rules_File() : dir(fuzz::Private_Folder("brantholme_rules_fuzz")), path(dir + "Conversion_rules.txt") {}
  ~Rules_File() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet_Pipeline();
  static Rules_File file;
  if (!fuzz::Write_File(file.path, data, size)) return 0;

  Rules_Set_Path(nullptr, file.path.c_str());
  Vald_Rules_Read(nullptr);
  Rules_List(nullptr, KIND_REPORT);
  if (Image_Header* ima = Vald_Image_New_Header(nullptr)) {
    Vald_Rules_Apply(nullptr, ima);
    Vald_Image_Free_Header(nullptr, ima);
  }
  Vald_Rules_Free(nullptr, 0);
  return 0;
}
