// Times the whole load of made-up files on one and on several threads: one
// large JPEG-2000 frame (2128 x 2000, 12 bits, lossless), a file of 96
// baseline JPEG frames of 512 x 512, one of 48 lossless JPEG frames of
// 512 x 512 (12 bits, first-order prediction) and one of 32 lossless
// JPEG-2000 frames of 512 x 512 (12 bits), all written at start. The threads are
// the cores the load may run on (this thread's affinity, which the decoders'
// threads inherit): the first one, then the first N (-t, default 4) of those
// this program was given (run it under taskset). Where gdcmconv is on the
// PATH, its decode of the same files (gdcmconv --raw) is timed under the
// same cores. Each time is the least of -r runs (default 5).
//
//   threaded_decode [-r RUNS] [-t THREADS]
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "codecs_jpeg/lossless_writer.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "util/message.h"
#include "util/program.h"

// Passed to posix_spawnp, so gdcmconv runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Drops every message from the readers and decoders and reports 1, so timed runs print nothing.
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// Wraps already-coded frames in an encapsulated DICOM file. Modality is XA for more than one frame
// and DX for one, and Number of Frames is written only then. Bits Allocated is 16 above 8 bits,
// and High Bit is bits - 1. The pixel data has undefined length: an empty offset-table item, one
// item per frame, then the sequence end.
std::vector<uint8_t> Dicom_Of(const char* syntax, int rows, int columns, int bits,
                              const std::vector<std::vector<uint8_t>>& frames) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(syntax);
  w.Text(0x0008, 0x0060, "CS", frames.size() > 1 ? "XA" : "DX");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  if (frames.size() > 1) w.Text(0x0028, 0x0008, "IS", std::to_string(frames.size()));
  w.US(0x0028, 0x0010, (uint16_t)rows);
  w.US(0x0028, 0x0011, (uint16_t)columns);
  w.US(0x0028, 0x0100, (uint16_t)(bits > 8 ? 16 : 8));
  w.US(0x0028, 0x0101, (uint16_t)bits);
  w.US(0x0028, 0x0102, (uint16_t)(bits - 1));
  w.US(0x0028, 0x0103, 0);
  w.Undefined(0x7FE0, 0x0010, "OB");
  w.Item(0);
  for (std::vector<uint8_t> frame : frames) {
    // The frame is taken by value, so this padding byte to an even item length leaves the caller's
    // frames as they were.
    if (frame.size() % 2) frame.push_back(0);
    w.Item((uint32_t)frame.size());
    w.bytes.insert(w.bytes.end(), frame.begin(), frame.end());
  }
  w.Sequence_End();
  return w.bytes;
}

// A radiograph-like picture: broad shapes, edges and some noise.
uint32_t Noise(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  // Only the top 8 bits of the linear congruential state are returned, 0 .. 255. Callers reduce
  // them further with % 24, % 12 or % 40.
  return *state >> 24;
}

// 2128 x 2000 samples of 12 bits: slow waves, a diagonal ramp, a disc of radius 500 raised by 700
// at the centre, and noise.
std::vector<uint8_t> Large_Jpeg2000() {
  fixtures::Jpeg2000Spec spec;
  spec.width = 2128;
  spec.height = 2000;
  spec.bits = 12;
  spec.samples.resize((size_t)spec.width * spec.height);
  uint32_t state = 1;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      double v = 1800 + 900 * std::sin(x / 180.0) * std::cos(y / 230.0) + 0.3 * (x - y);
      if ((x - 1064) * (x - 1064) + (y - 1000) * (y - 1000) < 500 * 500) v += 700;
      // Noise of 0 .. 23 is added, then the value is clamped to 0 .. 4095, the 12-bit range
      // written in Bits Stored.
      spec.samples[(size_t)y * spec.width + x] = std::clamp((int)v + (int)(Noise(&state) % 24), 0, 4095);
    }
  // Rows are the height and columns the width, so the header says 2000 rows of 2128 columns.
  return Dicom_Of("1.2.840.10008.1.2.4.90", spec.height, spec.width, 12, {fixtures::WriteJpeg2000(spec)});
}

// 96 frames of 8 bits, coded as baseline JPEG at quality 90. A disc of radius 150 moves one pixel
// right per frame over a ramp.
std::vector<uint8_t> Baseline_Frames() {
  std::vector<std::vector<uint8_t>> frames;
  uint32_t state = 7;
  for (int k = 0; k < 96; ++k) {
    std::vector<uint8_t> grey((size_t)512 * 512);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const int r2 = (x - 256 - k) * (x - 256 - k) + (y - 256) * (y - 256);
        // For example, at x = 0, y = 0, frame 0, the pixel lies outside the disc, so v = 60 + 0 +
        // 0 + noise of 0 .. 11.
        const int v = 60 + (r2 < 150 * 150 ? 90 : 0) + (x + 2 * y + 3 * k) / 16 + (int)(Noise(&state) % 12);
        grey[(size_t)y * 512 + x] = (uint8_t)std::min(v, 255);
      }
    frames.push_back(fixtures::WriteJpeg(512, 512, 1, grey, 90));
  }
  return Dicom_Of("1.2.840.10008.1.2.4.50", 512, 512, 8, frames);
}

// 48 frames from the lossless writer, 12 bits, predictor 1. Each frame gets its own seed k + 1, so
// no two frames repeat.
std::vector<uint8_t> Lossless_Frames() {
  std::vector<std::vector<uint8_t>> frames;
  lltest::Lossless_Options o;
  o.width = o.height = 512;
  o.precision = 12;
  o.predictor = 1;
  lltest::Lossless_Writer w;
  for (int k = 0; k < 48; ++k) frames.push_back(w.Encode(o, lltest::Test_Samples(o, (unsigned)k + 1)));
  return Dicom_Of("1.2.840.10008.1.2.4.70", 512, 512, 12, frames);
}

// 32 frames of 12 bits with the same moving disc as the baseline run. Values are capped at 4095,
// and noise of 0 .. 39 is added.
std::vector<uint8_t> Jpeg2000_Frames() {
  std::vector<std::vector<uint8_t>> frames;
  uint32_t state = 11;
  for (int k = 0; k < 32; ++k) {
    fixtures::Jpeg2000Spec spec;
    spec.width = spec.height = 512;
    spec.bits = 12;
    spec.samples.resize((size_t)512 * 512);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const int r2 = (x - 256 - k) * (x - 256 - k) + (y - 256) * (y - 256);
        const int v = 900 + (r2 < 150 * 150 ? 1400 : 0) + (x + 2 * y + 3 * k) * 2 + (int)(Noise(&state) % 40);
        spec.samples[(size_t)y * 512 + x] = std::min(v, 4095);
      }
    frames.push_back(fixtures::WriteJpeg2000(spec));
  }
  return Dicom_Of("1.2.840.10008.1.2.4.90", 512, 512, 12, frames);
}

// Reads every header of the file, then every image's pixels. An empty list fails because ok starts
// from list[0] != nullptr.
bool Load_Ours(const std::string& path) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return false;
  bool ok = list[0] != nullptr;
  // && stops decoding at the first image whose Get_Image returns 0 or less or leaves no data.
  for (int k = 0; list[k]; ++k) ok = ok && Vald_Image_Get_Image(nullptr, list[k]) > 0 && list[k]->data;
  Vald_Image_Header_Free_List(nullptr, list);
  return ok;
}

// Runs gdcmconv --raw IN OUT, found through PATH. Succeeds only when the child exits normally with
// status 0.
bool Run_Peer(const std::string& in, const std::string& out) {
  const char* argv[] = {"gdcmconv", "--raw", in.c_str(), out.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gdcmconv", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Splits PATH at each ':' and looks for an executable gdcmconv in each folder. An unset PATH
// becomes "", which still tests "/gdcmconv" once.
bool Peer_Installed() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t at = 0;
  while (at <= dirs.size()) {
    // A last folder has no ':' after it; find gives npos, which min turns into the string's end.
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/gdcmconv").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The first `n` cores of `allowed`, made this thread's; false when it has fewer.
bool Use_Cores(const cpu_set_t& allowed, int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < n; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &set);
      ++taken;
    }
  // pid 0 sets the calling thread's affinity, and threads the decoders start afterwards take it
  // over. Fails when `allowed` holds fewer than n cores.
  return taken == n && sched_setaffinity(0, sizeof set, &set) == 0;
}

// The least wall time of `runs` runs of `job`, in seconds; -1 when one failed.
double Least(int runs, const std::function<bool()>& job) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const Clock::time_point start = Clock::now();
    // A failed run gives up on the runs left, so -1 marks the whole measurement.
    if (!job()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, threads = 4;
  // Options come in pairs, and a lone last argument is ignored. -t is raised to at least 2, so
  // there is always a one-core and a multi-core side.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "-r") == 0) runs = std::max(1, atoi(argv[i + 1]));
    if (strcmp(argv[i], "-t") == 0) threads = std::max(2, atoi(argv[i + 1]));
  }
  Error_Callback = Quiet;
  cpu_set_t allowed;
  // The program stops unless this thread may run on at least `threads` cores.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < threads) {
    fprintf(stderr, "threaded_decode: %d cores wanted, %d given\n", threads, CPU_COUNT(&allowed));
    return 1;
  }
  printf("writing the files...\n");
  fflush(stdout);
  struct Job {
    const char* name;
    std::string path;
  };
  const std::vector<Job> jobs = {
      {"JPEG-2000 lossless 2128 x 2000", Dicom_Write_Temp(Large_Jpeg2000(), "threads_j2k.dcm")},
      {"96 baseline JPEG frames of 512 x 512", Dicom_Write_Temp(Baseline_Frames(), "threads_jpeg.dcm")},
      {"48 lossless JPEG frames of 512 x 512", Dicom_Write_Temp(Lossless_Frames(), "threads_jpll.dcm")},
      {"32 JPEG-2000 frames of 512 x 512", Dicom_Write_Temp(Jpeg2000_Frames(), "threads_j2k_frames.dcm")},
  };
  const bool peer = Peer_Installed();
  // Every gdcmconv run writes this one file, overwriting it, and it is removed at the end.
  const std::string peer_out = jobs[0].path + ".raw.dcm";
  printf("least of %d runs, wall time; %d thread%s against 1\n", runs, threads, threads > 1 ? "s" : "");
  printf("%-38s %10s %10s %8s %12s %12s %14s\n", "file", "ours, 1", "ours, N", "1/N", "gdcm, 1", "gdcm, N",
         "gdcm N/ours N");
  int status = 0;
  for (const Job& job : jobs) {
    double ours[2] = {-1, -1}, theirs[2] = {-1, -1};
    // Side 0 runs on the first allowed core and side 1 on the first `threads`; our load and
    // gdcmconv's share each setting.
    for (int side = 0; side < 2; ++side) {
      if (!Use_Cores(allowed, side == 0 ? 1 : threads)) return 1;
      ours[side] = Least(runs, [&] { return Load_Ours(job.path); });
      if (peer) theirs[side] = Least(runs, [&] { return Run_Peer(job.path, peer_out); });
    }
    // Gives the thread back all the cores it started with once both sides of a job are timed.
    sched_setaffinity(0, sizeof allowed, &allowed);
    // Only our own failures change the exit status; a failed gdcmconv run just prints "-".
    if (ours[0] < 0 || ours[1] < 0) status = 1;
    char peer_1[32] = "-", peer_n[32] = "-", ratio[32] = "-";
    if (theirs[0] > 0) snprintf(peer_1, sizeof peer_1, "%.3f s", theirs[0]);
    if (theirs[1] > 0) snprintf(peer_n, sizeof peer_n, "%.3f s", theirs[1]);
    // Above 1 our decode is faster on N cores. For example, gdcm 0.90 s against ours 0.30 s prints
    // 3.00x.
    if (theirs[1] > 0 && ours[1] > 0) snprintf(ratio, sizeof ratio, "%.2fx", theirs[1] / ours[1]);
    // The 1/N column is the speed-up from one core to N; for example, 1.2 s on one core and 0.4 s
    // on N print 3.00x.
    printf("%-38s %8.3f s %8.3f s %7.2fx %12s %12s %14s\n", job.name, ours[0], ours[1], ours[0] / ours[1], peer_1,
           peer_n, ratio);
  }
  for (const Job& job : jobs) Dicom_Remove_Temp(job.path);
  if (peer) unlink(peer_out.c_str());
  return status;
}
