/*
 * Exercises the message router Error_Fct through the globals that steer it: kind codes, the trace
 * level, silence, the sink callback and the trace and audit files. Each fixture test points the
 * scratch and audit folders at a temporary directory, resets the modes, and restores the saved
 * paths afterward, so tests do not leak into one another or into the user's folders. Standard
 * output is captured, and message boxes are recorded by the platform layer, which also hands out
 * queued answers. The checks compare standard output, the two files, the boxes shown and the sink
 * calls. Later tests cover file modes and link handling, start values, length cuts and the
 * allocation failure texts.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win_msgbox.h"
#include "fixtures/temp_dir.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"

namespace {

struct Sunk {
  uint32_t kind;
  std::string text;
};
// Every sink call lands here; SetUp clears it.
std::vector<Sunk> sunk;
// The sink's return value; tests check that Error_Fct passes it back as its result.
int32_t sink_answer = 1;

int32_t Sink(HWND, uint32_t kind, const char* text) {
  sunk.push_back({kind, text});
  return sink_answer;
}

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(saved_scratch, Scratch_Dir, sizeof Scratch_Dir);
    std::memcpy(saved_audit_dir, Audit_Dir, sizeof Audit_Dir);
    std::memcpy(saved_audit_file, Audit_File, sizeof Audit_File);
    // The paths end with '/' because file names are appended to the folders.
    Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, (tmp.path() + "/").c_str());
    Str_Copy_Bounded(Audit_Dir, sizeof Audit_Dir, (tmp.path() + "/").c_str());
    Str_Copy_Bounded(Trace_File, sizeof Trace_File, "trace.dat");
    Str_Copy_Bounded(Audit_File, sizeof Audit_File, "audit.dat");
    Error_Callback = nullptr;
    Error_Silent = 0;
    Trace_Mode = 0;
    Audit_Mode = 0;
    sunk.clear();
    sink_answer = 1;
    // Drops boxes recorded by earlier tests.
    platform::ClearShownMessageBoxes();
  }
  void TearDown() override {
    std::memcpy(Scratch_Dir, saved_scratch, sizeof Scratch_Dir);
    std::memcpy(Audit_Dir, saved_audit_dir, sizeof Audit_Dir);
    std::memcpy(Audit_File, saved_audit_file, sizeof Audit_File);
    Error_Callback = nullptr;
    Error_Silent = 0;
    Trace_Mode = 0;
    Audit_Mode = 0;
  }
  std::string Trace() const { return Temp_Dir::Read(tmp / "trace.dat"); }
  std::string Audit() const { return Temp_Dir::Read(tmp / "audit.dat"); }

  Temp_Dir tmp;
  char saved_scratch[256], saved_audit_dir[256], saved_audit_file[256];
};

TEST_F(MessageTest, EachKindWithoutSink) {
  struct Case {
    uint32_t kind;
    std::string out;    // standard output
    std::string trace;  // trace file
    std::string audit;  // audit file
    UINT box;           // icon and buttons of the box shown, or 0 for none
  };
  // Kind 19 indents the text by 32 spaces, while kind 13 uses 8 more spaces than kind 11.
  const std::string indent9(32, ' ');
  // Standard output lines end in a space before the newline; file lines do not. Kind 1 shows an
  // error box and writes only the trace, and kind 5 also copies the bare text to the audit file.
  // Kind 7 writes two lines, kinds 8 to 10 write nothing, and 0x10B acts as 11 since only its low
  // byte counts.
  const Case cases[] = {
      {1, "", "ERROR:   t\n", "", MB_OK | MB_ICONERROR},
      {2, "WARNING: t \n", "WARNING: t\n", "", 0},
      {4, "REPORT:  t \n", "REPORT:  t\n", "", 0},
      {5, "AUDIT:   t \n", "AUDIT:   t\n", "t\n", 0},
      {6, "REPORT:  t \n", "REPORT:  t\n", "", 0},
      {7, "ERROR LOG:   t \nREPORT:  t \n", "ERROR LOG:   t\nREPORT:  t\n", "", 0},
      {8, "", "", "", 0},
      {9, "", "", "", 0},
      {10, "", "", "", 0},
      {11, "TRACE:   t \n", "TRACE:   t\n", "", 0},
      {13, "TRACE:           t \n", "TRACE:           t\n", "", 0},
      {19, "TRACE:   " + indent9 + "t \n", "TRACE:   " + indent9 + "t\n", "", 0},
      {20, "", "", "", 0},
      {0x10B, "TRACE:   t \n", "TRACE:   t\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The files are removed for each case, so every case's contents and existence are checked
    // alone.
    unlink((tmp / "trace.dat").c_str());
    unlink((tmp / "audit.dat").c_str());
    platform::ClearShownMessageBoxes();
    // Level 9 lets trace kinds up to 19 through; kind 20 stays filtered.
    Trace_Mode = 9;
    Audit_Mode = 1;
    testing::internal::CaptureStdout();
    // With no sink, every kind here returns 1.
    EXPECT_EQ(Error_Fct(nullptr, c.kind, "%s", "t"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    // Both enabled files are created by every message that passes the level
    // filter, written or not; kind 20 needs level 10.
    const int created = c.kind == 20 ? -1 : 0;
    EXPECT_EQ(access((tmp / "trace.dat").c_str(), F_OK), created);
    EXPECT_EQ(access((tmp / "audit.dat").c_str(), F_OK), created);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(Audit(), c.audit);
    const auto& boxes = platform::ShownMessageBoxes();
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "t");
      // Routed errors pass no caption.
      EXPECT_FALSE(boxes[0].caption_given);
      EXPECT_EQ(boxes[0].type, c.box);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(MessageTest, TraceLevelFilterAlsoGuardsTheSink) {
  Error_Callback = Sink;
  struct Case {
    int8_t level;
    uint32_t kind;
    bool passes;
  };
  // A trace kind k from 11 up needs a level of at least k - 10: kind 11 needs 1 and kind 77 needs
  // 67. A negative level drops every trace kind but not an error, and 0x20B is judged by its low
  // byte, 11. A filtered message returns 1 without calling the sink; a passing one returns the
  // sink's 5.
  const Case cases[] = {
      {0, 11, false}, {1, 11, true}, {1, 12, false}, {9, 19, true}, {66, 77, false},
      {67, 77, true}, {-1, 11, false}, {-1, 1, true}, {0, 0x20B, false}, {1, 0x20B, true},
  };
  for (const Case& c : cases) {
    sunk.clear();
    Trace_Mode = c.level;
    // 5 differs from the default 1, so the result shows whether the sink answered.
    sink_answer = 5;
    EXPECT_EQ(Error_Fct(nullptr, c.kind, "m"), c.passes ? 5 : 1) << int(c.level) << " " << c.kind;
    ASSERT_EQ(sunk.size(), c.passes ? 1u : 0u) << int(c.level) << " " << c.kind;
    if (c.passes) {
      EXPECT_EQ(sunk[0].kind, c.kind);  // the sink sees all the bits
    }
  }
}

TEST_F(MessageTest, KindZeroAndSilence) {
  Error_Callback = Sink;
  Trace_Mode = 9;
  // Kind 0 is dropped before the sink and before any file is opened.
  EXPECT_EQ(Error_Fct(nullptr, 0, "nothing"), 1);
  EXPECT_TRUE(sunk.empty());
  EXPECT_EQ(access((tmp / "trace.dat").c_str(), F_OK), -1);

  Error_Silent = 1;
  Error_Callback = nullptr;
  Audit_Mode = 1;
  // The queued yes is never used, since silence shows no box.
  platform::QueueMessageBoxAnswer(IDYES);
  testing::internal::CaptureStdout();
  // With Error_Silent set, every kind tried returns 0 and nothing is written or shown, the direct
  // box 0x82 included.
  for (uint32_t kind : {0u, 1u, 2u, 3u, 5u, 11u, 0x82u}) EXPECT_EQ(Error_Fct(nullptr, kind, "c", "t"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(platform::ShownMessageBoxes().empty());
  EXPECT_EQ(access((tmp / "trace.dat").c_str(), F_OK), -1);
  EXPECT_EQ(access((tmp / "audit.dat").c_str(), F_OK), -1);
}

TEST_F(MessageTest, NegativeLevelDropsTracesButKeepsTheTraceFile) {
  Trace_Mode = -1;
  testing::internal::CaptureStdout();
  // Level -1 drops kind 11, yet the warning still reaches the trace file.
  Error_Fct(nullptr, 11, "dropped");
  Error_Fct(nullptr, 2, "kept");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: kept \n");
  EXPECT_EQ(Trace(), "WARNING: kept\n");
}

TEST_F(MessageTest, MarkupReachesTheSinkButNotTheCopies) {
  // The text holds leading escape bytes, a \x02 byte, a CR LF pair and a tab.
  const char text[] = "\xF1\x04" "ERROR:\x02 bad\r\nnext\tline";
  Error_Callback = Sink;
  Error_Fct(nullptr, 2, "%s", text);
  ASSERT_EQ(sunk.size(), 1u);
  // The sink gets the text unchanged.
  EXPECT_EQ(sunk[0].text, text);

  Error_Callback = nullptr;
  Trace_Mode = 1;
  testing::internal::CaptureStdout();
  Error_Fct(nullptr, 2, "%s", text);
  // The copies lose the escape bytes and the \x02 byte, "\r\n" becomes "\n", and the tab is kept.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: ERROR: bad\nnext\tline \n");
  EXPECT_EQ(Trace(), "WARNING: ERROR: bad\nnext\tline\n");

  Error_Fct(nullptr, 1, "%s", text);
  ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
  // The error box shows the same cleaned text.
  EXPECT_EQ(platform::ShownMessageBoxes()[0].text, "ERROR: bad\nnext\tline");
}

TEST_F(MessageTest, QuestionWithoutSinkAsksYesNo) {
  Trace_Mode = 1;
  // Answers are used in order: the first box gets yes (result 1), the second gets no (result 0).
  platform::QueueMessageBoxAnswer(IDYES);
  platform::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(Error_Fct(nullptr, 3, "Go on %s?", "now"), 1);
  EXPECT_EQ(Error_Fct(nullptr, 3, "Go on %s?", "now"), 0);
  const auto& boxes = platform::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Go on now?");
  // A question box carries the program's own caption.
  EXPECT_EQ(boxes[0].caption, "Disc Porter");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(Trace(), "");  // the question writes nothing, but the file was opened

  // With a sink the sink's answer is the result.
  Error_Callback = Sink;
  sink_answer = 0;
  EXPECT_EQ(Error_Fct(nullptr, 3, "q"), 0);
  // The sink's 0 is the result, and no third box appears.
  EXPECT_EQ(platform::ShownMessageBoxes().size(), 2u);
}

TEST_F(MessageTest, DirectBoxesSkipFilterAndSink) {
  Error_Callback = Sink;
  Trace_Mode = 0;
  // Kinds 0x81 to 0x83 show a box at once, taking the caption from the third argument and
  // formatting the fourth. They bypass both the sink and the level filter; 0x84 shows no box yet
  // still returns 1.
  EXPECT_EQ(Error_Fct(nullptr, 0x82, "Caption", "\xF1%d items", 3), 1);
  EXPECT_EQ(Error_Fct(nullptr, 0x81, "Info", "i"), 1);
  EXPECT_EQ(Error_Fct(nullptr, 0x83, "Bad", "e"), 1);
  EXPECT_EQ(Error_Fct(nullptr, 0x84, "None", "n"), 1);
  EXPECT_TRUE(sunk.empty());
  const auto& boxes = platform::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Caption");
  // Unlike routed messages, direct box text keeps its leading escape byte.
  EXPECT_EQ(boxes[0].text, "\xF1" "3 items");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(boxes[1].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(boxes[2].type, MB_OK | MB_ICONERROR);
}

TEST_F(MessageTest, AuditFileWithItsOwnFolder) {
  mkdir((tmp / "other").c_str(), 0700);
  // A full path in Audit_File is used as it stands, and Audit_Dir is not used.
  Str_Copy_Bounded(Audit_File, sizeof Audit_File, (tmp / "other/log.txt").c_str());
  Audit_Mode = 2;
  testing::internal::CaptureStdout();
  Error_Fct(nullptr, 5, "one");
  Error_Fct(nullptr, 5, "two");
  testing::internal::GetCapturedStdout();
  // Both messages are appended, in order.
  EXPECT_EQ(Temp_Dir::Read(tmp / "other/log.txt"), "one\ntwo\n");
  EXPECT_EQ(access((tmp / "audit.dat").c_str(), F_OK), -1);
}

TEST_F(MessageTest, LogFilesArePrivateAndNeverFollowLinks) {
  const std::string scratch = tmp / "state/Brantholme/";
  // The missing folders are created by the first write.
  Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, scratch.c_str());
  Trace_Mode = 1;
  testing::internal::CaptureStdout();
  Error_Fct(nullptr, 2, "w");
  struct stat st;
  ASSERT_EQ(stat(scratch.c_str(), &st), 0);
  // The folder gets mode 0700 and the file 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((scratch + "trace.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted where the trace file goes is not written through.
  unlink((scratch + "trace.dat").c_str());
  Temp_Dir::Write(tmp / "victim", "keep");
  ASSERT_EQ(symlink((tmp / "victim").c_str(), (scratch + "trace.dat").c_str()), 0);
  Error_Fct(nullptr, 2, "w");
  testing::internal::GetCapturedStdout();
  // The write through the link is refused, so the target keeps its content.
  EXPECT_EQ(Temp_Dir::Read(tmp / "victim"), "keep");
}

TEST_F(MessageTest, ScratchDumpFilesArePrivateTruncatedAndNeverFollowLinks) {
  const std::string scratch = tmp / "state2/Brantholme/";
  Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, scratch.c_str());
  // The missing folders are created here too, with the same modes.
  FILE* f = Scratch_File_Create("CSA_0010.txt");
  ASSERT_NE(f, nullptr);
  std::fputs("first, longer text", f);
  std::fclose(f);
  struct stat st;
  ASSERT_EQ(stat(scratch.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((scratch + "CSA_0010.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  f = Scratch_File_Create("CSA_0010.txt");
  ASSERT_NE(f, nullptr);
  std::fputs("second", f);
  std::fclose(f);
  // A second create truncates, so only the shorter text remains.
  EXPECT_EQ(Temp_Dir::Read(scratch + "CSA_0010.txt"), "second");

  Temp_Dir::Write(tmp / "victim", "keep");
  ASSERT_EQ(symlink((tmp / "victim").c_str(), (scratch + "DD_045.dat").c_str()), 0);
  // A name that is a link gives null and leaves the target alone.
  EXPECT_EQ(Scratch_File_Create("DD_045.dat"), nullptr);
  EXPECT_EQ(Temp_Dir::Read(tmp / "victim"), "keep");
  // A name never leaves the folder.
  EXPECT_EQ(Scratch_File_Create("../escape.dat"), nullptr);
  // An empty name is refused too.
  EXPECT_EQ(Scratch_File_Create(""), nullptr);
}

TEST(MessageDefaults, StartValues) {
  // The scratch folder is the private per-user state folder, never /tmp.
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // XDG_STATE_HOME is used only when it is set and absolute; otherwise the folder falls under
  // HOME.
  const std::string expected = state && *state == '/' ? std::string(state) + "/Brantholme/"
                                                      : std::string(home) + "/.local/state/Brantholme/";
  EXPECT_EQ(std::string(Scratch_Dir), expected);
  EXPECT_EQ(std::string(Audit_Dir), expected);
  EXPECT_STREQ(Trace_File, "trace.dat");
  EXPECT_STREQ(Audit_File, "audit.dat");
  // Error_Kind starts at 2, while the other kinds start at 0.
  EXPECT_EQ(Error_Kind, 2u);
  EXPECT_EQ(Warning_Kind, 0u);
  EXPECT_EQ(Report_Kind, 0u);
  EXPECT_EQ(Dump_Kind, 0u);
  EXPECT_EQ(Trace_Mode, 0);
  EXPECT_EQ(Error_Callback, nullptr);
}

TEST_F(MessageTest, LongTextsAreCut) {
  Error_Callback = Sink;
  const std::string big(20000, 'x');
  Error_Fct(nullptr, 4, "%s", big.c_str());
  ASSERT_EQ(sunk.size(), 1u);
  // The sink receives the first 10239 of the 20000 characters.
  EXPECT_EQ(sunk[0].text, big.substr(0, 10239));

  Error_Callback = nullptr;
  Trace_Mode = 1;
  testing::internal::CaptureStdout();
  Error_Fct(nullptr, 4, "%s", big.c_str());
  // Standard output and the trace keep their prefix and line endings around the cut text.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "REPORT:  " + big.substr(0, 10239) + " \n");
  EXPECT_EQ(Trace(), "REPORT:  " + big.substr(0, 10239) + "\n");
}

}  // namespace

namespace {

TEST_F(MessageTest, AllocationFailureTextsAreTheConventionsOwn) {
  Error_Callback = &Sink;
  // Each report reaches the sink with an error kind in the low byte. The first line gives the line
  // number, left-aligned in five columns, and the file; the second gives the allocator, the
  // variable and the dimensions.
  Report_Alloc_Failure(nullptr, 12, "conv_image_read", ALLOC_CALLOC, "buffer", 3, 4);
  Report_Alloc_Failure(nullptr, 12345, "nema", ALLOC_REALLOC, "tag->data", int64_t(1) << 33, 1);
  Report_Strdup_Failure(nullptr, 7, "tools", "name");
  Report_New_Failure(nullptr, 8, "tools");
  ASSERT_EQ(sunk.size(), 4u);
  for (const Sunk& s : sunk) EXPECT_EQ(s.kind & 0xFF, static_cast<uint32_t>(KIND_ERROR));
  EXPECT_EQ(sunk[0].text, "line 12   of conv_image_read \nmemory error in calloc (var=buffer, dim=3x4)");
  // 1 << 33 prints as 8589934592, so dimensions are not cut to 32 bits.
  EXPECT_EQ(sunk[1].text, "line 12345 of nema \nmemory error in realloc (var=tag->data, dim=8589934592x1)");
  EXPECT_EQ(sunk[2].text, "line 7    of tools \nmemory error in strdup (var=name)");
  // strdup reports name only the variable, and new reports add no detail.
  EXPECT_EQ(sunk[3].text, "line 8    of tools \nmemory error in new");
}

}  // namespace
