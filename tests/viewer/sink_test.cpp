// The message sink: message area, boxes, trace, audit and error-log files,
// the message ring and the trace level switch.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/win_msgbox.h"
#include "tools/input.h"
#include "util/message.h"
#include "util/program.h"
#include "viewer/message_sink.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Pump;

// Each test starts from the tools window fixture with the sink as the error callback, the
// once-only error-log banner and scratch-folder warning both reset, and an empty message ring.
class Sink : public viewer_test::Tools_Window_Test {
 protected:
  void SetUp() override {
    Tools_Window_Test::SetUp();
    Error_Callback = Sink_Message;
    // Both flags are set after their first use, so without this reset a test run after another
    // would see no banner and no folder warning.
    Sink_Error_Log_Header_Done = 0;
    Sink_Scratch_Warning_Done = 0;
    // Head equal to tail is the empty ring.
    Message_Ring.head = Message_Ring.tail = 0;
  }
  // Reads a file from the scratch folder named by the fixture.
  std::string File(const std::string& name) const { return Temp_Dir::Read(Scratch(name)); }
};

TEST_F(Sink, EachKindWritesItsTraceLine) {
  // Level 3 keeps kinds up to TRACE3; the TRACE4 line below must be dropped from file and console
  // alike.
  Trace_Mode = 3;
  testing::internal::CaptureStdout();
  Error_Fct(tools, KIND_ERROR, "bad %d", 1);
  Error_Fct(tools, KIND_WARNING, "\x04" "careful");
  Error_Fct(tools, KIND_REPORT, "done");
  Error_Fct(tools, KIND_TRACE3, "deep");
  Error_Fct(tools, KIND_OVER, "over");
  Error_Fct(tools, KIND_TRACE4, "too deep for level 3");
  const std::string console = testing::internal::GetCapturedStdout();
  // The file and the console pad each kind's prefix differently, and both drop the leading
  // message-area code byte of the warning.
  EXPECT_EQ(File("trace.dat"),
            "ERROR:   bad 1\n"
            "WARNING: careful\n"
            "REPORT: done\n"
            "TRACE:           deep\n"
            "OVER: over\n");
  EXPECT_EQ(console,
            "ERROR: bad 1\n"
            "WARNING: careful\n"
            "REPORT:  done\n"
            "TRACE:           deep \n"
            "OVER:   over\n");
  // Only the error raises a box, and it is shown without a caption.
  ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(platform::ShownMessageBoxes()[0].text, "bad 1");
  EXPECT_FALSE(platform::ShownMessageBoxes()[0].caption_given);
  // The message area keeps the codes; the overwrite replaced the report.
  EXPECT_EQ(Message_Line(0), "over");
  EXPECT_EQ(Message_Line(1), "\x04" "careful");
}

TEST_F(Sink, NegativeLevelsLogToTheFileOnlyWithoutConsole) {
  struct Row {
    int level;
    const char* expected;
  };
  // A negative level writes to the trace file only, keeping fewer kinds as it falls: -1 keeps
  // error, warning and report, -3 only the error; level 0 writes nothing.
  const Row rows[] = {
      {-1, "ERROR:   e\nWARNING: w\nREPORT: r\n"},
      {-2, "ERROR:   e\nWARNING: w\n"},
      {-3, "ERROR:   e\n"},
      {0, ""},
  };
  for (const Row& r : rows) {
    // Removed first so each row reads only its own lines.
    std::remove(Scratch("trace.dat").c_str());
    Trace_Mode = static_cast<int8_t>(r.level);
    testing::internal::CaptureStdout();
    Error_Fct(tools, KIND_ERROR, "e");
    Error_Fct(tools, KIND_WARNING, "w");
    Error_Fct(tools, KIND_REPORT, "r");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << r.level;
    EXPECT_EQ(File("trace.dat"), r.expected) << r.level;
  }
}

TEST_F(Sink, AWarningWithAPercentSignShowsAsFormatted) {
  // The argument's percent signs are printed as they are, not formatted a second time.
  Error_Fct(tools, KIND_WARNING, "file %s not read", "scan%s%d.dcm");
  EXPECT_EQ(Message_Line(), "file scan%s%d.dcm not read");
}

TEST_F(Sink, TheErrorLogGetsItsBannerOnlyBeforeItsFirstLine) {
  Error_Fct(tools, KIND_ERRLOG, "first");
  Error_Fct(tools, KIND_ERRLOG, "second");
  const std::string log = File("Brantholme.err");
  // The banner names the program and version and a date and time in parentheses, and must appear
  // once, before the first line only.
  const std::regex shape(
      "\n======== [^ ]+ [^=]+ =====\\([0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}\\)========\nfirst\nsecond\n");
  EXPECT_TRUE(std::regex_match(log, shape)) << log;
  EXPECT_NE(log.find(std::string("======== ") + Prog_Name + " " + Prog_Version + " ====="), std::string::npos);
}

TEST_F(Sink, AuditModesChooseWhatReachesTheAuditFile) {
  // Mode 2 lets only audit lines through, with their code byte removed; the error and warning are
  // left out.
  Audit_Mode = 2;
  Error_Fct(tools, KIND_ERROR, "an error");
  Error_Fct(tools, KIND_WARNING, "a warning");
  Error_Fct(tools, KIND_AUDIT, "\xF1" "an audit line");
  EXPECT_EQ(File("audit.dat"), "an audit line\n");

  std::remove(Scratch("audit.dat").c_str());
  // Mode 1 also audits errors, trimmed of their spaces, and stamps every line with date and time.
  Audit_Mode = 1;
  Error_Fct(tools, KIND_ERROR, "  padded error  ");
  Error_Fct(tools, KIND_AUDIT, "audited");
  const std::regex stamped(
      "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} padded error\n"
      "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} audited\n");
  const std::string audit = File("audit.dat");
  EXPECT_TRUE(std::regex_match(audit, stamped)) << audit;
}

TEST_F(Sink, AQuestionAnsweredYesGivesOneAndNoGivesZero) {
  platform::QueueMessageBoxAnswer(IDYES);
  // The answer is taken from the queued box reply: yes gives 1, no gives 0.
  EXPECT_EQ(Error_Fct(tools, KIND_QUESTION, "go on?"), 1);
  platform::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(Error_Fct(tools, KIND_QUESTION, "go on?"), 0);
  ASSERT_EQ(platform::ShownMessageBoxes().size(), 2u);
  EXPECT_EQ(platform::ShownMessageBoxes()[0].caption, Prog_Name);
  EXPECT_EQ(platform::ShownMessageBoxes()[0].type & MB_YESNO, MB_YESNO);
}

TEST_F(Sink, AFolderThatCannotBeMadeIsToldOnceAndLaterLinesAreLost) {
  // A plain file used as a path component, so the logs folder below it can never be made.
  const std::string blocker = temp.Add("not-a-folder", "x");
  const std::string trace = blocker + "/logs/trace.dat";
  Str_Copy_Bounded(Trace_File, sizeof Trace_File, trace.c_str());
  Trace_Mode = -1;
  Error_Fct(tools, KIND_WARNING, "one");
  Error_Fct(tools, KIND_WARNING, "two");
  // The second warning raises no box, since the scratch warning is given once.
  ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);
  const platform::MessageBoxRecord& box = platform::ShownMessageBoxes()[0];
  EXPECT_EQ(box.caption, "Error writing to Scratch dir");
  EXPECT_EQ(box.text, "Unable to create directory: \"" + blocker +
                          "/logs/\"\nMake sure you have the necessary permisions");
  // The message still reached the message area.
  EXPECT_EQ(Message_Line(), "two");
}

TEST_F(Sink, ThreadMessagesTravelThroughTheRingAndAFullRingDropsTheOldest) {
  // 130 texts go in but only 127 come out, so the three oldest, m0 to m2, are the ones dropped.
  for (int i = 0; i < 130; ++i) Error_Fct(tools, KIND_THREAD, "m%d", i);
  MSG msg;
  // The notice is taken off the queue here, so Pump cannot hand it on and the texts stay in the
  // ring for Message_Ring_Take.
  ASSERT_TRUE(PeekMessageA(&msg, tools, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_THREAD_MESSAGES);
  Pump();
  char text[MESSAGE_RING_SLOT_SIZE];
  std::vector<std::string> taken;
  while (Message_Ring_Take(text)) taken.push_back(text);
  ASSERT_EQ(taken.size(), 127u);
  EXPECT_EQ(taken.front(), "m3");
  EXPECT_EQ(taken.back(), "m129");

  const std::string longer(2000, 'x');
  // A text of 2000 characters fills one slot, cut to 1023 characters plus the terminator, and
  // leaves no second entry.
  Error_Fct(tools, KIND_THREAD, "%s", longer.c_str());
  ASSERT_TRUE(Message_Ring_Take(text));
  EXPECT_EQ(std::string(text), longer.substr(0, 1023));
  EXPECT_FALSE(Message_Ring_Take(text));
}

TEST_F(Sink, CtrlDigitSwitchesTracingAndRestartsTheTraceFile) {
  temp.Add("scratch/trace.dat", "old run\n");
  // Starting tracing throws away the old trace file and writes a fresh header of build and library
  // lines, then reports the new level.
  Trace_Set_Level(TOOLS_KEY_CTRL | '5');
  EXPECT_EQ(Trace_Mode, 2);
  EXPECT_EQ(Message_Line(), "Trace level: 2");
  std::string trace = File("trace.dat");
  EXPECT_EQ(trace.find("old run"), std::string::npos);
  EXPECT_EQ(trace.rfind("TRACE:   ==== ==== ", 0), 0u) << trace;
  EXPECT_NE(trace.find("TRACE:   Compile:      "), std::string::npos);
  EXPECT_NE(trace.find("TRACE:   ---- Brantholme Libraries: ----\n"), std::string::npos);
  EXPECT_NE(trace.find("TRACE:   Brantholme_Tools (Static) 21.7 (rev-c)\n"), std::string::npos);
  EXPECT_NE(trace.find("REPORT: Trace level: 2\n"), std::string::npos);

  // Tracing on: a new level only changes the level.
  Trace_Set_Level(TOOLS_KEY_CTRL | '1');
  EXPECT_EQ(Trace_Mode, 1);
  trace = File("trace.dat");
  // The header appears once: changing the level while tracing is on does not restart the file.
  EXPECT_EQ(trace.find("==== ==== "), trace.rfind("==== ==== "));
  // Ctrl with the digit 0 turns tracing off and still reports the level.
  Trace_Set_Level(TOOLS_KEY_CTRL | '0');
  EXPECT_EQ(Trace_Mode, 0);
  EXPECT_EQ(Message_Line(), "Trace level: 0");
}

}  // namespace
