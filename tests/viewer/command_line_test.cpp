// The command line: words, trace options, file names and the usage text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/message.h"
#include "viewer/command_line.h"

namespace {

struct Parsed {
  int result;
  int trace;
  std::vector<std::string> files;
  std::string err, out;
};

Parsed Parse(std::string text) {
  Trace_Mode = 0;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  std::vector<char*> files;
  char* err_text = nullptr;
  char* out_text = nullptr;
  size_t err_size = 0, out_size = 0;
  FILE* err = open_memstream(&err_text, &err_size);
  FILE* out = open_memstream(&out_text, &out_size);
  Parsed p;
  p.result = Command_Line_Read(Command_Line_Words(buffer.data()), &files, err, out);
  // The streams must be closed before their buffers are read, because open_memstream only makes
  // the text and its size final on a flush or close.
  std::fclose(err);
  std::fclose(out);
  p.err = err_text;
  p.out = out_text;
  std::free(err_text);
  std::free(out_text);
  p.trace = Trace_Mode;
  for (char* f : files) p.files.push_back(f);
  Trace_Mode = 0;
  return p;
}

TEST(Command_Line, TraceOptionsAndFileNames) {
  struct Row {
    const char* text;
    int trace;
    std::vector<std::string> files;
  };
  // Each row gives the input text, the expected trace level and the expected file names; tabs and
  // newlines separate words too, and double quotes keep spaces inside one name.
  const Row rows[] = {
      {"", 0, {}},
      {"-t 300", 44, {}},
      {"-T -1 a.dcm", -1, {"a.dcm"}},
      {"-t abc", 0, {}},
      {"-trace 3", 3, {}},
      {"a.dcm -t", 0, {"a.dcm"}},
      {"-v\tb.dcm\nc.dcm", 5, {"b.dcm", "c.dcm"}},
      {"\"My Scans/x 1.dcm\" [a b].dcm", 0, {"My Scans/x 1.dcm", "[a b].dcm"}},
  };
  for (const Row& r : rows) {
    const Parsed p = Parse(r.text);
    EXPECT_EQ(p.result, 0) << r.text;
    EXPECT_EQ(p.trace, r.trace) << r.text;
    EXPECT_EQ(p.files, r.files) << r.text;
  }
}

TEST(Command_Line, AnUnknownOptionPrintsTheUsageAndGivesTwo) {
  for (const char* text : {"a.dcm -x b.dcm", "-"}) {
    const Parsed p = Parse(text);
    EXPECT_EQ(p.result, 2);
    // The error line names the unknown argument itself: the lone "-" for that input, and "-x" for
    // the other.
    EXPECT_EQ(p.err, std::string("unknown argument (") + (text[0] == '-' ? "-" : "-x") + ")\n");
    EXPECT_EQ(p.out,
              "\n ----- ----- Brantholme (version: 2.1 Rev-9) ----- ----- \n\n\n --- usage: ---\n"
              " Brantholme [-v] [-t val]\n\n");
  }
}

}  // namespace
