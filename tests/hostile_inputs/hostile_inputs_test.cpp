// Files whose sizes, counts or values lie, read as the viewer reads a file
// (recognition, header read, orientation, image read, split), each in a child
// process of its own so that its time and memory can be measured: every one
// must be read or refused with the outcome its row names, within kMaxRssKb of
// memory and kCpuSeconds of processor time in the normal build, and lose no
// memory in the sanitizer build. Where a walk over the file's elements or
// records could turn quadratic, the row bounds the steps the walks take by
// the count of what the file repeats: a count that no machine's load changes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/rules/rules.h"
#include "dicom/dicom_attribute.h"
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

// The bounds are the release program's. The sanitizer build runs the same
// reads several times slower and with memory of its own (shadow, redzones,
// freed blocks held back), so there it checks the outcome, the messages and
// the leaks, and a read that hangs is still ended by the guard below.
#ifdef BRANTHOLME_ADDRESS_SANITIZER
constexpr bool kBoundsApply = false;
#else
constexpr bool kBoundsApply = true;
#endif
// The slowest row takes 0.3 s of processor time on an idle machine (100,000
// private sequences) and under 0.5 s with every core busy; the faults the rows
// were found by took from 3 s to minutes. A busy machine stretches processor
// time too (a busy sibling core, shared caches, a virtual machine's stolen
// time), so the bound only stops what no load explains; the walks' counts
// below catch a walk turned quadratic, and the memory bound the rest.
constexpr double kCpuSeconds = 20.0;
constexpr long kMaxRssKb = 256 * 1024;
// A child still running after this much processor time, or this much real
// time (blocked), is stopped: a fault that takes minutes.
constexpr rlim_t kGuardCpuSeconds = 120;
constexpr unsigned kGuardSeconds = 600;
// Exit codes of the child.
constexpr int kLoaded = 10, kNotLoaded = 11, kLeaked = 12;

struct Child_Run {
  bool exited = false;
  int code = -1;       // exit code, or the signal that ended the child
  double cpu = 0;      // seconds
  long rss_kb = 0;
  std::string output;  // records and messages
  uint64_t walked = 0;  // steps of the element and record walks
};

std::string Plain_Message(const char* text) { return Plain_Text(text ? text : ""); }

int32_t Child_Sink(HWND, uint32_t, const char* text) {
  const std::string line = Plain_Message(text) + "\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
  }
  return 1;
}

// The child: `work` with the messages and the lines it gives going to the
// pipe; its exit code says whether it succeeded.
[[noreturn]] void Child(const std::function<bool(std::vector<std::string>*)>& work, int out) {
  dup2(out, STDOUT_FILENO);
  alarm(kGuardSeconds);
  const rlimit cpu{kGuardCpuSeconds, kGuardCpuSeconds + 10};
  setrlimit(RLIMIT_CPU, &cpu);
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
  const bool done = work(&lines);
  for (const std::string& l : lines) Child_Sink(nullptr, 0, ("record: " + l).c_str());
  const std::string walked = "walked: " + std::to_string(DICOM_Attribute_Walked() + Image_List_Walked());
  Child_Sink(nullptr, 0, walked.c_str());
  int code = done ? kLoaded : kNotLoaded;
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  lines.clear();
  lines.shrink_to_fit();
  if (__lsan_do_recoverable_leak_check()) code = kLeaked;
#endif
  _exit(code);
}

Child_Run Run_In_Child(const std::function<bool(std::vector<std::string>*)>& work) {
  Child_Run run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    Child(work, pipe_fds[1]);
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
  const size_t walked = run.output.rfind("walked: ");
  if (walked != std::string::npos) run.walked = std::stoull(run.output.substr(walked + 8));
  return run;
}

// The pipeline's road on the file, as the viewer takes it, with each
// record's line and fields.
Child_Run Read_In_Child(const std::string& path) {
  return Run_In_Child([&](std::vector<std::string>* lines) { return Probe_File(path.c_str(), 0, lines, nullptr, true); });
}

void Expect_Within_Bounds(const Child_Run& run) {
  if (!kBoundsApply) return;
  EXPECT_LT(run.cpu, kCpuSeconds);
  EXPECT_LT(run.rss_kb, kMaxRssKb);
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
  // What the file repeats (elements, sequences, items, frames, entries)
  // where a walk over them could turn quadratic: the element and record
  // walks may take kStepsPerUnit steps for each (0: not counted).
  uint64_t units = 0;
};

// A few steps a repeated element or record, the data set's own elements
// included; a walk from the start for each would take units² / 2.
constexpr uint64_t kStepsPerUnit = 16;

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
    // 2^31 - 1 square: its precincts alone (one per 32768 x 32768) are more
    // packets than the stream's 82 bytes can hold.
    {"jpeg2000_stream_beyond_16_bits", false, "value out of range in JPEG header (packets=2147483647)", true},
    // 65535 tiles of one pixel in a stream of a few hundred bytes: the
    // decoder's tile table took 780 MB before anything was decoded.
    {"jpeg2000_65535_tiles", false, "value out of range in JPEG header (tiles=65535x1)", true},
    {"deflate_tiff_65535_square", false,
     "ERROR: Image of 65535x65535 pixels x 1 (4.00 Gb) is more than 134 bytes of data can hold!", true},
    // 8192 strips of two bytes each, in a file of 82 KB that the rule lets
    // declare 64 MB: the strips' bytes are what the decoder is held to
    // (15 s and 330 MB decoding them before).
    {"packbits_tiff_short_strips", false,
     "ERROR: Image of 8192x8192 pixels x 1 (64.00 Mb) is more than 16.00 Kb of data can hold!", true},
    // The sum of the byte counts was allocated before anything was read
    // (8 GiB for 4 pixels).
    {"tiff_strip_counts_past_the_end", false, "ERROR: End of File while reading", true},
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
    // A lossless frame of 30000 x 30000 in an 8 x 8 record: the lossless
    // decoder refused it, and the codec after it decoded it (17 s, 1.77 GB).
    {"lossless_frame_larger_than_record", false,
     "ERROR: Image of 30000x30000 pixels x 1 (1.68 Gb) is more than 8.45 Kb of data can hold!", true},
    // 74,000 table segments: a new pair of tables kept for each (1.4 GB).
    {"jpeg_table_flood", true, "", false},
    // 100,000 restart intervals of one byte for a frame of 4,194,304 MDUs:
    // the missing intervals came out as zeros of a 256 MB frame.
    {"jpeg_restart_flood", false, "Scan of 4194304 MDUs needs 12582910 bytes, more than the 300000 left in the stream.",
     true},
    // Precincts of 2 x 2 samples ask for 349,440 packets of a stream of a
    // few hundred bytes (6 s, 600 MB in the decoder).
    {"jpeg2000_precincts_of_4", false, "value out of range in JPEG header (packets=349440)", true},
    {"jpeg2000_32_levels_65535_layers", false, "value out of range in JPEG header (packets=2162655)", true},
    // No COD in the main header: the packet count read precinct sizes that
    // no segment had given (the decoder refuses such a stream too).
    {"jpeg2000_no_cod", false, "ERROR: Coding style default missing from the main header.", true},
    // Many records of one file, each within the rule alone: 200 per-frame
    // items of a 16 MiB frame (3.2 GB), 7,998 directory entries naming one
    // matrix (4.1 GB), 7,000 frames of 8 bytes declared 2048 x 2048.
    {"per_frame_items_16_mib", false,
     "ERROR: Image of 4096x2048 pixels x 1 (16.00 Mb) is more than 1.90 Kb of data can hold after the 16.00 Mb of "
     "images of the same file!",
     true, 200},
    // 40,000 per-frame items (320 KB) made a record each before their
    // images were counted (3 s, 210 MB; 7 GB in the viewer before the
    // budget): a list is never given more records than one file may give.
    {"per_frame_items_40000", false, "ERROR: too many images! (8001 records, Maximum of 8000 images at a time)", true,
     40000},
    {"ecat7_7998_entries_one_matrix", false,
     "ERROR: Image of 512x512 pixels x 1 (512.00 Kb) is more than 642.00 Kb of data can hold after the 17.00 Mb of "
     "images of the same file!",
     true, 7998},
    {"camtronics_7000_tiny_frames", false,
     "ERROR: Image of 2048x2048 pixels x 1 (4.00 Mb) is more than 6.89 Mb of data can hold after the 24.00 Mb of "
     "images of the same file!",
     true, 7000},
    // Counts that sized the per-image vectors of every frame group.
    {"interfile_65535_planes_images", false, "ERROR: number of images (524280000) out of range in Interfile header",
     true},
    {"interfile_8000_frame_groups", false, "ERROR: number of images (15999) out of range in Interfile header", true,
     8000},
    // A canvas of 16384 x 16384 (1 GB of pixels) in a few bytes; a PNG whose
    // IDAT declares 2 GB.
    {"gif_16384_square", false,
     "ERROR: Image of 16384x16384 pixels x 1 (1.00 Gb) is more than 35 bytes of data can hold!", true},
    {"png_16384_square_2gb_chunk", false,
     "ERROR: PNG picture not read: chunk IDAT at byte 33 declares 2147483632 bytes, more than the 24 left in the "
     "file",
     true},
    // Text chunks of 1 GiB in PNGs of a few dozen bytes: libpng's chunk
    // limit only warned, and 1 GiB was allocated and cleared (1 GB, 3 s). A
    // run-length BMP of 16384 x 16384 whose code is one end mark: the whole
    // picture was made before its size was claimed.
    {"png_text_chunk_1gib", false,
     "ERROR: PNG picture not read: chunk tEXt at byte 46 declares 1073741823 bytes, more than the 16 left in the file",
     true},
    {"png_itxt_chunk_1gib_after_idat", false,
     "ERROR: PNG picture not read: chunk iTXt at byte 71 declares 1073741823 bytes, more than the 16 left in the file",
     true},
    {"bmp_rle8_16384_square", false,
     "ERROR: Image of 16384x16384 pixels x 1 (1.00 Gb) is more than 64 bytes of data can hold!", true},
    // Values beyond int: the window is cut to its ends, the sizes refused.
    {"window_center_1e38", true, "window_center=2147483647 window_width=-2147483648", true},
    {"analyze_65535_by_65535", false, "ERROR: too many images! (4294836225, Maximum of 8000 images at a time)", true},
    {"jmorita_int_bounds", false,
     "ERROR: array bounds (-2147483648..2147483647, 0..1, 0..1) out of range in J.Morita header", true},
    // Refusals that gave no reason.
    {"frames_8001", false, "ERROR: too many images! (8001, Maximum of 8000 images at a time)", true, 8001},
    {"pixel_element_empty", false, "ERROR: No frame in the pixel data (7FE0,0010) of 0 bytes!", true},
    // Every private element looked for its creator from the start of the
    // data set: 10 s for 720 KB.
    {"private_elements_60000", true, "", false, 60000},
    // Sequences opened inside one another far past the depth the parse
    // keeps, each with its warning: the read must grow no faster than the
    // file.
    {"nested_sequences_25000", true, "To many \"sequences\" in DICOM stream", false, 25000},
    // A page whose StripOffsets entry holds no value made no strip table,
    // and its layout was written through a null table.
    {"tiff_strip_offsets_of_no_value", true, "", false},
    // Every element looked for its type in the definition's level, which
    // gained an empty sequence for each private one (a minute for 3.6 MB).
    {"private_sequences_100000", true, "", false, 100000},
    // Each of 7,999 parts held a copy of the whole frame table (770 MB):
    // RLE frames of one pixel, the first taken for an offset table, and
    // plain data two bytes short of their frames.
    {"rle_7999_tiny_frames", true, "", false, 7999},
    {"frames_7999_short", true, "ERROR: Image appears to be compressed!", true, 7999},
};

void PrintTo(const Expected& row, std::ostream* os) { *os << row.input; }

// The inputs, made once: a child starts with its parent's memory, which must
// not grow with every row that makes them again (the sanitizer build keeps
// freed memory aside for a while).
const std::vector<fixtures::Hostile_Input>& Inputs() {
  static const std::vector<fixtures::Hostile_Input> inputs = fixtures::Hostile_Inputs();
  return inputs;
}

class Hostile_Input : public ::testing::TestWithParam<Expected> {
 protected:
  Temp_Dir dir_;
};

TEST_P(Hostile_Input, IsReadOrRefusedWithinBounds) {
  const Expected& row = GetParam();
  const std::vector<fixtures::Hostile_Input>& inputs = Inputs();
  const auto input = std::find_if(inputs.begin(), inputs.end(),
                                  [&](const fixtures::Hostile_Input& in) { return std::string(in.name) == row.input; });
  ASSERT_NE(input, inputs.end());
  const std::string path = dir_.Add(input->file_name, std::string(input->bytes.begin(), input->bytes.end()));
  const Child_Run run = Read_In_Child(path);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.code << "\n" << run.output;
  EXPECT_NE(run.code, kLeaked) << "memory lost (the leak report is on standard error)\n" << run.output;
  EXPECT_EQ(run.code, row.loaded ? kLoaded : kNotLoaded) << run.output;
  Expect_Within_Bounds(run);
  if (row.units) {
    EXPECT_LE(run.walked, kStepsPerUnit * row.units) << "steps of the element and record walks";
  }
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
  const std::vector<fixtures::Hostile_Input>& inputs = Inputs();
  ASSERT_EQ(inputs.size(), std::size(kRows));
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_STREQ(inputs[i].name, kRows[i].input);
}

// A rules file that doubles a text on every line: the value stops at the
// longest an element holds, with a warning, instead of taking gigabytes.
TEST(Hostile_Rules, AssignmentsCannotGrowAValueWithoutEnd) {
  Temp_Dir dir;
  std::string rules = "version = 1.0\nif 1\n{\n    STRING_2 = \"0123456789abcdef\"\n";
  for (int i = 0; i < 40; ++i) rules += "    STRING_2 = STRING_2 STRING_2\n";
  rules += "    (0008,103E) = STRING_2 STRING_2\n    USER_A = STRING_2\n}\n";
  const std::string path = dir.Add("Conversion_rules.txt", rules);
  const Child_Run run = Run_In_Child([&](std::vector<std::string>* lines) {
    Rules_Set_Path(nullptr, path.c_str());
    if (Vald_Rules_Read(nullptr) <= 0) return false;
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    if (!ima) return false;
    Vald_Rules_Apply(nullptr, ima);
    int32_t type = 0;
    void* place = Rules_Locate_Variable(nullptr, "STRING_2", ima, &type);
    const char* text = place && type == RULE_VAR_TEXT ? *static_cast<char**>(place) : nullptr;
    lines->push_back("STRING_2 length " + std::to_string(text ? strlen(text) : 0));
    Vald_Image_Free_Header(nullptr, ima);
    Vald_Rules_Free(nullptr, 0);
    return true;
  });
  ASSERT_TRUE(run.exited) << "ended by signal " << run.code << "\n" << run.output.substr(0, 2000);
  EXPECT_EQ(run.code, kLoaded) << run.output.substr(0, 2000);
  Expect_Within_Bounds(run);
  EXPECT_EQ(Count(run.output, "record: STRING_2 length 65534"), 1) << run.output.substr(0, 2000);
  EXPECT_GE(Count(run.output, "Value cut to 65534 characters"), 1) << run.output.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Found, Hostile_Input, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Expected>& info) { return std::string(info.param.input); });

}  // namespace
