// Files whose sizes, counts or values lie, read as the viewer reads a file
// (recognition, header read, orientation, image read, split), each in a child
// process of its own so that its time and memory can be measured: every one
// must be read or refused within kCpuSeconds of processor time and kMaxRss of
// memory, with the outcome its row names, and, in the sanitizer build, lose
// no memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "dicom/dicom_module.h"
#include "fixtures/capture.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/program.h"

#ifdef BRANTHOLME_ADDRESS_SANITIZER
extern "C" int __lsan_do_recoverable_leak_check();
// A fault that asks for gigabytes ends the child at once instead of taking
// the machine's memory for minutes.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }
#endif

namespace {

constexpr double kCpuSeconds = 2.0;
constexpr long kMaxRssKb = 256 * 1024;
// A child still running after this is stopped (a fault that takes minutes).
constexpr unsigned kGuardSeconds = 30;
// Exit codes of the child.
constexpr int kLoaded = 10, kNotLoaded = 11, kLeaked = 12;

struct Child_Run {
  bool exited = false;
  int code = -1;       // exit code, or the signal that ended the child
  double cpu = 0;      // seconds
  long rss_kb = 0;
  std::string output;  // records and messages
};

std::string Plain_Message(const char* text) { return Plain_Text(text ? text : ""); }

int32_t Child_Sink(HWND, uint32_t, const char* text) {
  const std::string line = Plain_Message(text) + "\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
  }
  return 1;
}

// The child: the pipeline's road on the file; its records and messages go
// to the pipe as lines.
[[noreturn]] void Child(const std::string& path, int out) {
  dup2(out, STDOUT_FILENO);
  alarm(kGuardSeconds);
#ifndef BRANTHOLME_ADDRESS_SANITIZER
  // Outside the sanitizer build the address space is bounded instead.
  const rlim_t limit = rlim_t{2} << 30;
  const rlimit as{limit, limit};
  setrlimit(RLIMIT_AS, &as);
#endif
  Error_Callback = &Child_Sink;
  Error_Kind = KIND_WARNING;
  Warning_Kind = KIND_WARNING;
  Report_Kind = KIND_REPORT;
  Trace_Mode = 0;
  Table_Position_Sign = 0;
  DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
  std::vector<std::string> lines;
  const bool loaded = Probe_File(path.c_str(), 0, &lines);
  for (const std::string& l : lines) Child_Sink(nullptr, 0, ("record: " + l).c_str());
  int code = loaded ? kLoaded : kNotLoaded;
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  lines.clear();
  lines.shrink_to_fit();
  if (__lsan_do_recoverable_leak_check()) code = kLeaked;
#endif
  _exit(code);
}

Child_Run Read_In_Child(const std::string& path) {
  Child_Run run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    Child(path, pipe_fds[1]);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, (size_t)n);
  close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  run.cpu = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
  run.rss_kb = usage.ru_maxrss;
  return run;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Expected {
  const char* input;    // name of the fixtures::Hostile_Inputs entry
  bool loaded;
  const char* message;  // a message the read gives ("" for none)
  bool once;            // ... exactly once
};

// One row per found fault.
const Expected kRows[] = {
    // The movie walk printed a 16-value parameter into a buffer a quarter of
    // the size the value text may take.
    {"ge_movie_long_value", true, "", false},
    // 10 pixel bytes for a 4 GB image of 1-bit samples.
    {"bitmap_65535_square", false,
     "ERROR: Image of 65535x65535 pixels x 1 (4.00 Gb) is more than 284 bytes of data can hold!", true},
    {"grey_46340_square", false,
     "ERROR: Image of 46340x46340 pixels x 1 (2.00 Gb) is more than 284 bytes of data can hold!", true},
    // The code stream's own header says 65535 x 65535 in 82 bytes.
    {"jpeg2000_stream_larger_than_record", false,
     "ERROR: Image of 65535x65535 pixels x 1 (4.00 Gb) is more than 82 bytes of data can hold!", true},
    // 2^31 - 1 square: the record keeps the low 16 bits of each side, and
    // the stream's bytes cannot hold even that.
    {"jpeg2000_stream_beyond_16_bits", false,
     "ERROR: Image of 65535x65535 pixels x 1 (4.00 Gb) is more than 82 bytes of data can hold!", true},
    // 65535 tiles of one pixel in a stream of a few hundred bytes: the
    // decoder's tile table took 780 MB before anything was decoded.
    {"jpeg2000_65535_tiles", false, "value out of range in JPEG header (tiles=65535x1)", true},
    {"deflate_tiff_65535_square", false,
     "ERROR: Image of 65535x65535 pixels x 1 (4.00 Gb) is more than 134 bytes of data can hold!", true},
    // Empty fragments decode to nothing; reading them must not take minutes.
    {"empty_fragments_40000", false, "", false},
    {"pace_65535_square", false,
     "ERROR: Image of 65535x65535 pixels x 1 (8.00 Gb) is more than 1.52 Kb of data can hold!", true},
    // Refused by the header read before its times were parsed: they must
    // still be released.
    {"nm_times_no_size", false, "ERROR: Invalid image resolution (x:0,y:0,z:1,t:1)", false},
    // Frames of 24 x 24 in a record of 65512 rows: the copy out of the
    // decoder's buffer took the record's frame size, past the decoded one.
    {"jpeg_frames_shorter_than_rows", true,
     "WARNING: JPEG image has a different resolution (24x24) than the DICOM header (24x65512) !", false},
    // Colour tiles at the right and bottom edges coded narrower or shorter
    // than the record: the colour glue's copy ran past them too.
    {"colour_jpeg_edge_tiles", true,
     "WARNING: JPEG image has a different resolution (17x23) than the DICOM header (64x64) !", true},
    // Every private element looked for its creator from the start of the
    // data set: 10 s for 720 KB.
    {"private_elements_60000", true, "", false},
};

void PrintTo(const Expected& row, std::ostream* os) { *os << row.input; }

class Hostile_Input : public ::testing::TestWithParam<Expected> {
 protected:
  Temp_Dir dir_;
};

TEST_P(Hostile_Input, IsReadOrRefusedWithinBounds) {
  const Expected& row = GetParam();
  const std::vector<fixtures::Hostile_Input> inputs = fixtures::Hostile_Inputs();
  const auto input = std::find_if(inputs.begin(), inputs.end(),
                                  [&](const fixtures::Hostile_Input& in) { return std::string(in.name) == row.input; });
  ASSERT_NE(input, inputs.end());
  const std::string path = dir_.Add(input->file_name, std::string(input->bytes.begin(), input->bytes.end()));
  const Child_Run run = Read_In_Child(path);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.code << "\n" << run.output;
  EXPECT_NE(run.code, kLeaked) << "memory lost (the leak report is on standard error)\n" << run.output;
  EXPECT_EQ(run.code, row.loaded ? kLoaded : kNotLoaded) << run.output;
  EXPECT_LT(run.cpu, kCpuSeconds);
  EXPECT_LT(run.rss_kb, kMaxRssKb);
  if (*row.message) {
    const int n = Count(run.output, row.message);
    if (row.once) {
      EXPECT_EQ(n, 1) << run.output;
    } else {
      EXPECT_GE(n, 1) << run.output;
    }
  }
}

TEST(Hostile_Inputs, EveryInputHasItsRow) {
  const std::vector<fixtures::Hostile_Input> inputs = fixtures::Hostile_Inputs();
  ASSERT_EQ(inputs.size(), std::size(kRows));
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_STREQ(inputs[i].name, kRows[i].input);
}

INSTANTIATE_TEST_SUITE_P(Found, Hostile_Input, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Expected>& info) { return std::string(info.param.input); });

}  // namespace
