// image_probe FILE...: runs the pipeline's road on each file and prints one
// line of key=value pairs per image record. Exit status 0 when every file
// loaded, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "dicom/dicom_module.h"
#include "util/message.h"
#include "util/program.h"

int main(int argc, char** argv) {
  Error_Kind = KIND_WARNING;
  Warning_Kind = KIND_WARNING;
  Table_Position_Sign = 0;
  // The definition tables the viewer uses, from the program's data folder.
  DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> lines;
    if (!Probe_File(argv[i], 0, &lines)) {
      fprintf(stderr, "image_probe: %s did not load\n", argv[i]);
      status = 1;
    }
    for (const std::string& line : lines) printf("%s\n", line.c_str());
  }
  return status;
}
