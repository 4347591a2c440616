// image_probe [--fields] [--dump DIR] FILE...: runs the pipeline's road on
// each file and prints one line of key=value pairs per image record on
// standard output; with --fields each line also carries the record's geometry
// and identity; with --dump each record's pixel buffer, as the pipeline leaves
// it, is written to DIR/<file name>.<record index>.raw.
// The program's messages go to standard error. Exit status 0 when every file
// loaded, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "convert/core/image_probe.h"
#include "dicom/dicom_module.h"
#include "util/message.h"
#include "util/program.h"

namespace {

struct Dump {
  std::string dir, name;
  bool failed = false;
};

void Dump_Record(void* context, const Image_Header* ima, int index) {
  auto* dump = static_cast<Dump*>(context);
  if (!ima->data) return;
  const int64_t bytes = static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type);
  const std::string path = dump->dir + "/" + dump->name + "." + std::to_string(index) + ".raw";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(ima->data, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
    fprintf(stderr, "image_probe: cannot write %s\n", path.c_str());
    dump->failed = true;
  }
  if (f) fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // The messages print on stdout: it becomes standard error, and the record
  // lines go to the original standard output.
  fflush(stdout);
  const int out_fd = dup(STDOUT_FILENO);
  FILE* out = out_fd >= 0 ? fdopen(out_fd, "w") : nullptr;
  if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    fprintf(stderr, "image_probe: cannot set up the output\n");
    return 1;
  }
  Error_Kind = KIND_WARNING;
  Warning_Kind = KIND_WARNING;
  Table_Position_Sign = 0;
  // The definition tables the viewer uses, from the program's data folder.
  DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
  int status = 0;
  bool fields = false;
  Dump dump;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--fields") == 0) {
      fields = true;
      continue;
    }
    if (strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump.dir = argv[++i];
      continue;
    }
    const char* slash = strrchr(argv[i], '/');
    dump.name = slash ? slash + 1 : argv[i];
    std::vector<std::string> lines;
    if (!Probe_File(argv[i], 0, &lines, nullptr, fields, dump.dir.empty() ? nullptr : Dump_Record, &dump)) {
      fprintf(stderr, "image_probe: %s did not load\n", argv[i]);
      status = 1;
    }
    for (const std::string& line : lines) fprintf(out, "%s\n", line.c_str());
    fflush(out);
  }
  fclose(out);
  return dump.failed ? 1 : status;
}
