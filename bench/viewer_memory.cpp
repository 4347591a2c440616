// Measures the peak resident memory of the viewer's load of a multi-frame
// file against the image probe's load of the same file: each runs in a fresh
// process (this program started again), the viewer's as the viewer runs it
// (its allocator set-up, Image_Read_File into the image list, every record
// held at the end), the probe's as the probe runs it (one split part at a
// time). Prints both peaks, what each holds above a process that only starts,
// and the ratio viewer / probe.
//
//   viewer_memory [FRAMES [SIDE]]   an XA run of FRAMES 8-bit frames of
//                                   SIDE x SIDE (default 96 of 512 x 512),
//                                   written to a fresh folder and removed
//   viewer_memory FILE...           the given files
//   viewer_memory --make FILE [FRAMES [SIDE]]
//                                   writes the run to FILE
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "dicom/dicom_module.h"
#include "fixtures/dicom_fixtures.h"
#include "util/message.h"
#include "util/program.h"
#include "viewer/image_list.h"
#include "viewer/load.h"

namespace {

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// An X-ray angiography run: FRAMES 8-bit frames of SIDE x SIDE, each a ramp
// shifted by its index.
std::vector<uint8_t> XA_Run(int frames, int side) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.12.1", '\0');
  w.Text(0x0008, 0x0060, "CS", "XA");
  w.Text(0x0010, 0x0010, "PN", "Bench^Run");
  w.Text(0x0018, 0x1063, "DS", "66.7");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, static_cast<uint16_t>(side));
  w.US(0x0028, 0x0011, static_cast<uint16_t>(side));
  w.US(0x0028, 0x0100, 8);
  w.US(0x0028, 0x0101, 8);
  w.US(0x0028, 0x0102, 7);
  w.US(0x0028, 0x0103, 0);
  std::vector<uint8_t> pixels(static_cast<size_t>(frames) * side * side);
  size_t i = 0;
  for (int f = 0; f < frames; ++f)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) pixels[i++] = static_cast<uint8_t>(x + 3 * y + 7 * f);
  w.Bytes(0x7FE0, 0x0010, "OW", pixels);
  return w.bytes;
}

// The child's job: nothing but the start, the probe's load or the viewer's.
int Child(const char* mode, const char* path) {
  Error_Callback = &Quiet;
  Trace_Mode = 0;
  Error_Kind = KIND_WARNING;
  Warning_Kind = KIND_WARNING;
  Table_Position_Sign = 0;
  const bool viewer = strcmp(mode, "viewer") == 0;
  if (viewer) Program_Keep_Freed_Memory();
  DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
  if (strcmp(mode, "start") == 0) return 0;
  if (strcmp(mode, "probe") == 0) {
    int lines = 0;
    return Probe_File(path, 0, nullptr, &lines) && lines > 0 ? 0 : 1;
  }
  if (!viewer) return 2;
  const int images = Image_Read_File(path, 0);
  for (int k = 0; k < images; ++k) {
    Vald_Image_Free_Header(nullptr, Image_List[k]);
    Image_List[k] = nullptr;
  }
  return images > 0 ? 0 : 1;
}

// Peak resident KB of this program run in `mode` on `path`; -1 on failure.
long Peak_KB(const char* mode, const std::string& path) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/proc/self/exe", "viewer_memory", "--child", mode, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "viewer_memory: the %s load of %s failed\n", mode, path.c_str());
    return -1;
  }
  return usage.ru_maxrss;
}

double MB(long kb) { return kb / 1024.0; }

bool Measure(const std::string& path) {
  const long start = Peak_KB("start", path);
  const long probe = Peak_KB("probe", path);
  const long viewer = Peak_KB("viewer", path);
  if (start < 0 || probe < 0 || viewer < 0) return false;
  printf("%s\n", path.c_str());
  printf("  start   %7.1f MB\n", MB(start));
  printf("  probe   %7.1f MB   %7.1f MB above the start\n", MB(probe), MB(probe - start));
  printf("  viewer  %7.1f MB   %7.1f MB above the start\n", MB(viewer), MB(viewer - start));
  printf("  viewer / probe: %.2f (above the start: %.2f)\n", static_cast<double>(viewer) / probe,
         probe > start ? static_cast<double>(viewer - start) / (probe - start) : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3]);
  const bool make = argc > 2 && strcmp(argv[1], "--make") == 0;
  if (make) {
    argv += 2;
    argc -= 2;
  }
  const bool files = argc > 1 && !(argv[1][0] >= '0' && argv[1][0] <= '9');
  if (files) {
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = Measure(argv[i]) && ok;
    return ok ? 0 : 1;
  }
  const int frames = argc > 1 ? atoi(argv[1]) : 96;
  const int side = argc > 2 ? atoi(argv[2]) : 512;
  if (frames < 2 || frames > 4096 || side < 1 || side > 4096) {
    fprintf(stderr, "usage: viewer_memory [FRAMES [SIDE]] | viewer_memory FILE...\n");
    return 2;
  }
  if (make) {
    const std::vector<uint8_t> run = XA_Run(frames, side);
    FILE* f = fopen(argv[0], "wb");
    const bool written = f && fwrite(run.data(), 1, run.size(), f) == run.size();
    if (f && fclose(f) != 0) return 1;
    return written ? 0 : 1;
  }
  const std::string path = Dicom_Write_Temp(XA_Run(frames, side), "xa_run.dcm");
  if (path.empty()) {
    fprintf(stderr, "viewer_memory: cannot write the run\n");
    return 1;
  }
  printf("XA run of %d frames of %d x %d, 8-bit (%.1f MB of pixels)\n", frames, side, side,
         static_cast<double>(frames) * side * side / (1 << 20));
  const bool ok = Measure(path);
  Dicom_Remove_Temp(path);
  return ok ? 0 : 1;
}
