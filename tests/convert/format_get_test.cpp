/*
 * Drives Vald_Image_Format_Get, which turns a file path or a memory buffer into a format code,
 * through a table of rows. Each row is written under a fresh case folder as a file of zero bytes
 * with patches laid over it, plus any companion files, and is then recognised by path. Further
 * tests cover a short read and a missing file, files the DICOM probe must meet without messages, a
 * warning given once, a report, memory buffers, and a size above 4 GiB.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/image_header.h"
#include "fixtures/capture.h"
#include "seam_fakes.h"
#include "fixtures/temp_dir.h"

using namespace std::string_literals;

namespace {

// Bytes written at a given offset over the zero-filled file, and later patches overwrite earlier
// ones where they overlap.
struct Patch {
  int64_t offset;
  std::string bytes;
};

struct Row {
  const char* label;
  std::string name;                      // file name inside its folder
  int64_t size;                          // zero bytes, then the patches
  std::vector<Patch> patches;
  // An entry "NAME=TEXT" writes NAME with TEXT as its content, and one without "=" writes an empty
  // file. "../" reaches the case folder above sub/.
  std::vector<std::string> companions;   // paths relative to the file's folder
  // 1 is a file read but not recognised, and 0 a file that could not be read.
  int expected;
};

// Writes `size` zero bytes with the patches applied.
void Write_File(const std::string& path, int64_t size, const std::vector<Patch>& patches) {
  // Created with mode 0600, and any earlier content is truncated.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  // ftruncate extends the empty file with zero bytes, so even the 4 GiB case writes nothing beyond
  // its patches where the file system keeps sparse files.
  ASSERT_EQ(ftruncate(fd, size), 0);
  for (const Patch& p : patches)
    ASSERT_EQ(pwrite(fd, p.bytes.data(), p.bytes.size(), p.offset), static_cast<ssize_t>(p.bytes.size()));
  close(fd);
}

// Four bytes, most significant first: 348 gives 00 00 01 5C.
std::string Int_BE(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Four bytes, least significant first: 348 gives 5C 01 00 00.
std::string Int_LE(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The s suffix keeps the embedded zero bytes, which a plain literal would stop at. The rows test
// byte 15, its last, and the memory test pads it to 100 bytes.
const std::string kMagic20 = "\0\0\0\0\x01\x30\x91\x94\0\0\0\0\0\0\0\0"s;

// One positive and one negative file per recognition test.
std::vector<Row> Rows() {
  // Offsets are exact: "moved" rows shift a marker by one byte and are refused. "goes on" rows
  // show a refusal letting the later tests run, while "nucm decides first" shows NUCM at 0
  // deciding before SIENET at 96 is checked. Identical head bytes give another code by name
  // (HEADER.img) or by size (1050072). Size-gated rows sit at the smallest size that passes, with
  // a smaller one refused. In the Medison rows, byte 0 moves where the text is looked for: with
  // 0xFF it is found 1020 bytes later, at 18765.
  return {
      // Extension stage.
      {"dcm", "a.dcm", 600, {{128, "DICM"}}, {}, 25},
      {"dcm refused goes on", "a.dcm", 600, {{0, "9800"}}, {}, 16},
      {"tif with companions", "a.tif", 100, {{0, "II*\0T"s}, {8, "T"}}, {"a.cal", "../study.dat"}, 113},
      {"tif companions other case", "a.tif", 100, {{8, "T"}}, {"a.CAL", "../STUDY.DAT"}, 113},
      {"tif without study.dat", "a.tif", 100, {{8, "T"}}, {"a.cal"}, 120},
      {"jpg", "a.jpg", 20, {{0, "\xFF\xD8\xFF"}}, {}, 123},
      {"jpg code stream", "a.jpg", 20, {{0, "\xFF\x4F\xFF\x51"}}, {}, 125},
      {"jpg file box", "a.JPG", 20, {{0, "\0\0\0\x0CjP  "s}}, {}, 124},
      {"jpg other bytes", "a.jpg", 20, {{0, "\xFF\xD8\xFE"}}, {}, 1},
      {"jpg too short", "a.jpg", 5, {{0, "\xFF\xD8\xFF"}}, {}, 0},
      {"bmp", "a.bmp", 10, {{0, "BM"}}, {}, 126},
      {"bmp other", "a.bmp", 10, {{0, "BN"}}, {}, 1},
      {"gif", "a.gif", 10, {{0, "GIF89a"}}, {}, 122},
      {"gif other", "a.gif", 10, {{0, "GIF90a"}}, {}, 1},
      {"png", "a.png", 10, {{0, "\x89PNG"}}, {}, 128},
      {"png other", "a.png", 10, {{0, "\x89PNX"}}, {}, 1},
      {"mvl root", "a.mvl", 1045, {{1024, "R\0o\0o\0t\0"s}}, {}, 117},
      {"mvl medison", "a.mvl", 17960, {{17745, "Medison\0"s}}, {}, 116},
      {"mvl medison moved by byte 0", "a.mvl", 17960, {{0, "\x01"}, {17745, "Medison\0"s}}, {}, 1},
      // Name stage.
      {"XA archive", "XA001", 10, {}, {"ARCHIVE.PAT=1.0\0"s}, 119},
      {"XA archive lower case", "XA002", 10, {}, {"archive.pat=2.0\0"s}, 119},
      {"XA archive other version", "XA003", 10, {}, {"ARCHIVE.PAT=3.0\0"s}, 1},
      {"not XA", "XB001", 10, {}, {"ARCHIVE.PAT=1.0\0"s}, 1},
      // Head stage, 80 bytes.
      {"79 bytes", "f", 79, {{0, "RAW_DATA"}}, {}, 1},
      {"raw", "f", 100, {{0, "xxRAW_DATA"}}, {}, 4},
      {"raw after a zero", "f", 100, {{0, "xx\0RAW_DATA"s}}, {}, 1},
      {"materialise", "f", 100, {{0, "MATERIALISE_IMAGE_FILE"}}, {}, 106},
      {"materialise cut", "f", 100, {{0, "MATERIALISE_IMAGE_FIL"}}, {}, 1},
      {"adac", "f", 100, {{0, "adac01"}}, {}, 137},
      {"adac other", "f", 100, {{0, "adac02"}}, {}, 1},
      {"atl", "f", 100, {{0, "ATLI"}}, {}, 7},
      {"atl other", "f", 100, {{0, "ATLX"}}, {}, 1},
      {"png head", "f", 100, {{0, "\x89PNG"}}, {}, 128},
      {"bmp head", "f", 100, {{0, "BM"}}, {}, 126},
      {"gif head", "f", 100, {{0, "GIF87a"}}, {}, 122},
      {"gif head other", "f", 100, {{0, "GIF88a"}}, {}, 1},
      {"fonar", "f", 100, {{2, "!IND"}}, {}, 84},
      {"fonar moved", "f", 100, {{3, "!IND"}}, {}, 1},
      {"interfile", "f", 100, {{1, "INTERFILE"}}, {}, 91},
      {"interfile moved", "f", 100, {{2, "INTERFILE"}}, {}, 1},
      {"9800", "f", 100, {{0, "9800"}}, {}, 16},
      {"9801", "f", 100, {{0, "9801"}}, {}, 1},
      {"mrh1", "f", 100, {{0, "MRH1"}}, {}, 71},
      {"mrh2", "f", 100, {{0, "MRH2"}}, {}, 1},
      {"justff", "f", 100, {{0, "JUSTFF"}}, {}, 72},
      {"justfx", "f", 100, {{0, "JUSTFX"}}, {}, 1},
      {"igb", "f", 100, {{0, "x:64 y:32 type:rgba"}}, {}, 5},
      {"igb no type", "f", 100, {{0, "x:64 y:32 typ:rgba"}}, {}, 1},
      {"bruker", "f", 100, {{0, "a##TITLE"}}, {}, 9},
      {"bruker other", "f", 100, {{0, "a#TITLE"}}, {}, 1},
      {"kretz", "f", 100, {{0, "KRETZFILE 1.0   "}}, {}, 115},
      {"kretz short", "f", 100, {{0, "KRETZFILE 1.0  "}}, {}, 1},
      {"lumisys", "f", 100, {{3, "\xEElumisys"}}, {}, 32},
      {"lumisys compressed", "f", 100, {{3, "\x63lumisys"}}, {}, 33},
      {"lumisys other", "f", 100, {{3, "\x64lumisys"}}, {}, 1},
      {"esteen", "f", 100, {{0, "dl1 = "}}, {}, 64},
      {"esteen other", "f", 100, {{0, "dl2 = "}}, {}, 1},
      {"picker iif", "f", 100, {{0, "If\0"s}}, {}, 81},
      {"picker iif other", "f", 100, {{0, "If!"}}, {}, 1},
      {"nrrd", "f", 100, {{0, "NRRD"}}, {}, 83},
      {"nrrd other", "f", 100, {{0, "NRRX"}}, {}, 1},
      {"camtronics", "f", 100, {{0, kMagic20}}, {}, 118},
      {"camtronics header name", "HEADER.img", 100, {{0, kMagic20}}, {}, 2},
      {"camtronics header size", "f", 1050072, {{0, kMagic20}}, {}, 2},
      {"camtronics other", "f", 100, {{0, kMagic20}, {15, "\x01"}}, {}, 1},
      {"lead", "f", 100, {{0, "TABLE:PATIENT\n"}}, {}, 30},
      {"lead other", "f", 100, {{0, "TABLE:PATIENT "}}, {}, 1},
      {"optimed", "f", 100, {{0, "DIMA\x02"}}, {}, 119},
      {"optimed other", "f", 100, {{0, "DIMA\x03"}}, {}, 1},
      {"gems pet", "f", 100, {{0, "GEMS PET"}}, {}, 135},
      {"gems pex", "f", 100, {{0, "GEMS PEX"}}, {}, 1},
      {"avs", "f", 100, {{0, "# AVS field fi"}}, {}, 133},
      {"avs other", "f", 100, {{0, "# AVS field fo"}}, {}, 1},
      {"ecat", "f", 100, {{0, "MATRIX7"}}, {}, 136},
      {"ecat other", "f", 100, {{0, "MATRIX6"}}, {}, 1},
      {"spf", "f", 100, {{0, "3DVolume {"}}, {}, 132},
      {"spf other", "f", 100, {{0, "3DVolume ("}}, {}, 1},
      {"nucm decides first", "f", 600, {{0, "NUCM"}, {96, "SIENET"}}, {}, 1},
      {"nucx goes on", "f", 600, {{0, "NUCX"}, {96, "SIENET"}}, {}, 45},
      {"toshiba vf", "f", 100, {{0, "FV"}}, {}, 67},
      {"toshiba vx", "f", 100, {{0, "VX"}}, {}, 1},
      {"analyze big-endian", "f", 348, {{0, Int_BE(348)}, {32, Int_BE(16384)}, {38, "r"}}, {}, 104},
      {"analyze little-endian", "f", 348, {{0, Int_LE(348)}, {32, Int_LE(0)}, {38, "r"}}, {}, 105},
      {"analyze wrong size", "f", 348, {{0, Int_BE(349)}, {32, Int_BE(16384)}, {38, "r"}}, {}, 1},
      {"analyze wrong extents", "f", 348, {{0, Int_LE(348)}, {32, Int_LE(18433)}, {38, "r"}}, {}, 1},
      {"pqct", "f", 100, {{0, "\x05\0\0\0\xF9\x05\0\0"s}}, {}, 86},
      {"pqct other", "f", 100, {{0, "\x05\0\0\0\x49\x07\0\0"s}}, {}, 1},
      {"rda", "f", 100, {{0, ">>> "}}, {}, 260},
      {"rda other", "f", 100, {{0, ">>>X"}}, {}, 1},
      {"jmorita", "f", 100, {{0, "\x11\0\0\0JmVolumeVersion"s}}, {}, 79},
      {"jmorita other", "f", 100, {{0, "\x12\0\0\0JmVolumeVersion"s}}, {}, 1},
      {"panorama", "f", 100, {{0, "\xEF\xBB\xBF<?xml <Panorama"}}, {}, 2},
      {"panorama missing", "f", 100, {{0, "\xEF\xBB\xBF<?xml <Panoram"}}, {}, 1},
      {"sirona", "scan_vol_1", 100, {{0, "\x1F\x8B\x08"}}, {}, 78},
      {"sirona other name", "scan_1", 100, {{0, "\x1F\x8B\x08"}}, {}, 1},
      {"lunar", "f", 100, {{12, "\x02"}, {20, "scan_"}}, {}, 150},
      {"lunar negative shift", "f", 100, {{12, "\xFE"}, {16, "scan_"}}, {}, 150},
      {"lunar outside the head", "f", 100, {{12, "\x64"}, {118, "scan_"}}, {}, 1},
      // Head stage, 512 bytes and more.
      {"pace", "f", 600, {{0, "!STD"}}, {}, 14},
      {"pace under 512", "f", 511, {{0, "!STD"}}, {}, 1},
      {"sytec", "f", 600, {{7, "Sytec"}}, {}, 15},
      {"sytec moved", "f", 600, {{8, "Sytec"}}, {}, 1},
      {"papyrus", "f", 600, {{0, "PAPYRUS"}}, {}, 101},
      {"papyrux", "f", 600, {{0, "PAPYRUX"}}, {}, 1},
      {"elscint", "f", 600, {{0, "\xCE\xFA"}}, {}, 62},
      {"elscint other", "f", 600, {{0, "\xCE\xFB"}}, {}, 1},
      {"dicom head", "f", 600, {{128, "DICM"}}, {}, 25},
      {"tiff head", "f", 600, {{0, "II*\0"s}, {8, "T"}}, {}, 120},
      {"tiff head companions", "f", 600, {{0, "MM\0*"s}, {8, "T"}}, {"f.cal", "../study.dat"}, 113},
      {"tiff head refused", "f", 600, {{0, "II*\0"s}}, {}, 1},
      {"jpeg head", "f", 600, {{0, "\xFF\xD8\xFF"}}, {}, 123},
      {"jpeg-2000 head", "f", 600, {{0, "\xFF\x4F\xFF\x51"}, {86, "Pegasus Imaging "}}, {}, 125},
      {"jp2 head", "f", 600, {{0, "\0\0\0\x0CjP  "s}}, {}, 124},
      {"jp2 other", "f", 600, {{0, "\0\0\0\x0CjQ  "s}}, {}, 1},
      {"signa 5", "f", 600, {{0, "IMGF"}}, {}, 12},
      {"sienet 96", "f", 600, {{96, "SIENET"}}, {}, 45},
      {"sienet 95", "f", 600, {{95, "SIENET"}}, {}, 1},
      {"sienet swapped 254", "f", 600, {{254, "ISNETE"}}, {}, 46},
      {"sienet swapped 256", "f", 600, {{256, "ISNETE"}}, {}, 1},
      {"hitachi", "f", 600, {{0, "HDL1"}, {112, "R"}}, {}, 65},
      {"philips hdl1", "f", 600, {{0, "HDL1"}, {112, "B"}}, {}, 70},
      {"picker", "f", 600, {{0, "dbrec rdb  "}}, {}, 80},
      {"picker one blank", "f", 600, {{0, "dbrec rdb "}}, {}, 1},
      {"vision", "f", 600, {{96, "SIEMENS"}}, {}, 57},
      {"somatom ar", "f", 600, {{96, "SIEMENS"}, {280, "SOMATOM AR"}}, {}, 54},
      {"siemens moved", "f", 600, {{98, "SIEMENS"}}, {}, 1},
      {"somatom plus 4", "f", 600, {{0, "SIEMENS DATA SET"}}, {}, 53},
      {"somatom plus 4 other", "f", 600, {{0, "SIEMENS DATA SEX"}}, {}, 1},
      {"varian", "f", 600, {{0, "a*storage"}}, {}, 108},
      {"varian after a zero", "f", 600, {{0, "a\0*storage"s}}, {}, 1},
      {"shimadzu mr", "f", 600, {{82, "-"}, {85, "-"}, {90, ":"}, {93, ":"}, {112, "TR="}, {120, "TE="}}, {}, 77},
      {"shimadzu mr other", "f", 600, {{82, "-"}, {85, "-"}, {90, ":"}, {93, ":"}, {112, "TR="}, {121, "TE="}}, {},
       1},
      {"smis", "f", 600, {{0, Int_LE(100) + Int_LE(200) + Int_LE(1)}, {18, "\x06"}, {109, "\x0C"}}, {}, 82},
      {"smis other", "f", 600, {{0, Int_LE(100) + Int_LE(200) + Int_LE(1)}, {18, "\x07"}, {109, "\x0C"}}, {}, 1},
      {"tar", "f", 600, {{257, "ustar  \0"s}}, {}, 6},
      {"tar other", "f", 600, {{257, "ustar \0"s}}, {}, 1},
      // Size-gated tests.
      {"shimadzu sct", "f", 514, {{512, "\x80\x80"}}, {}, 75},
      {"shimadzu sct other", "f", 514, {{512, "\x80\x80"}, {24, "\x01"}}, {}, 1},
      {"somatom dr", "f", 520, {{512, "SOMATOM"}}, {}, 55},
      {"somatom dx", "f", 520, {{512, "SOMATOX"}}, {}, 1},
      {"toshiba pd", "f", 528, {{8, "pD"}, {516, "-"}, {520, "-"}}, {}, 68},
      {"toshiba pd other", "f", 528, {{8, "pD"}, {516, "-"}}, {}, 1},
      {"imatron", "f", 560, {{512, "IFHLEN"}}, {}, 85},
      {"imatron descriptors", "f", 560,
       {{512, "A\0\0\0\0\0\0B"s}, {524, "B\0\0\0\0\0\0F"s}, {536, "C\0\0\0\0\0\0I"s}, {548, "D\0\0\0\0\0\0B"s}}, {}, 85},
      {"imatron bad descriptor", "f", 560,
       {{512, "A\0\0\0\0\0\0B"s}, {524, "B\0\0\0\0\0\0F"s}, {536, "c\0\0\0\0\0\0I"s}, {548, "D\0\0\0\0\0\0B"s}}, {}, 1},
      {"somatom plus", "f", 676, {{664, "SOMATOM PLUS"}}, {}, 52},
      {"somatom plux", "f", 676, {{664, "SOMATOM PLUX"}}, {}, 1},
      {"mvl samsung", "f", 1044, {{1024, "R\0o\0o\0t\0"s}}, {}, 117},
      {"mvl samsung other", "f", 1044, {{1024, "R\0o\0o\0x\0"s}}, {}, 1},
      {"medison", "f", 1492, {{1490, "ZZ"}}, {}, 112},
      {"medison other", "f", 1492, {{1490, "ZY"}}, {}, 1},
      {"shimadzu sct 1536", "f", 1538, {{1536, "\x80\x80"}}, {}, 75},
      {"shimadzu sct 1536 other", "f", 1538, {{1536, "\x80\x80"}, {70, "\x01"}}, {}, 1},
      {"somatom dr 2560", "f", 2568, {{2560, "SOMATOM"}}, {}, 56},
      {"somatom dr 2560 other", "f", 2567, {{2559, "SOMATOM"}}, {}, 1},
      {"signa 3", "f", 3086, {{3072, "STUDY HEAD"}}, {}, 10},
      {"signa 3 other", "f", 3086, {{3072, "STUDY HEAX"}}, {}, 1},
      {"signa 5 at 3072", "f", 3328, {{3072 + 251, "IMGF"}}, {}, 12},
      {"signa 5 too far", "f", 3328, {{3072 + 252, "IMGF"}}, {}, 1},
      {"mvl medison gated", "f", 17753, {{17745, "Medison\0"s}}, {}, 116},
      {"mvl medison byte 255", "f", 18773, {{0, "\xFF"}, {18765, "Medison\0"s}}, {}, 116},
      {"mvl medison too short", "f", 18772, {{0, "\xFF"}, {18764, "Medison\0"s}}, {}, 1},
  };
}

// Each test gets captured messages, a Seam_Fakes instance and its own temporary folder, in which
// case_ numbers the folders.
class Format_Get : public Message_Capture {
 protected:
  Seam_Fakes fakes_;
  Temp_Dir dir_;
  int case_ = 0;

  // Lays the row's file out in <case>/sub/ and recognises it.
  int Recognise(const Row& row) {
    // Each call gets a new case folder, so one row's companions never lie beside another row's
    // file.
    std::string root = dir_ / ("case" + std::to_string(case_++)) + "/";
    std::string folder = root + "sub/";
    std::filesystem::create_directories(folder);
    Write_File(folder + row.name, row.size, row.patches);
    for (const std::string& c : row.companions) {
      // Split at the first "=", where the name part may include "../".
      size_t eq = c.find('=');
      Temp_Dir::Write(folder + c.substr(0, eq), eq == std::string::npos ? "" : c.substr(eq + 1));
    }
    // A null first argument with a size of 0 makes the last argument a path. MemoryStreams passes
    // a byte count and a buffer instead.
    return Vald_Image_Format_Get(nullptr, 0, (folder + row.name).c_str());
  }
};

}  // namespace

TEST_F(Format_Get, EveryTestOfTheTables) {
  // Every row runs even after a mismatch, and its label names the row that differed.
  for (const Row& row : Rows()) EXPECT_EQ(Recognise(row), row.expected) << row.label;
}

TEST_F(Format_Get, ShortReadAndMissingFile) {
  // Five zero bytes under a .jpg name already give 0, so the content does not matter.
  EXPECT_EQ(Recognise({"jpg too short", "a.jpg", 5, {}, {}, 0}), 0);
  // The message reports the 5 bytes present against the 10 read for the check.
  EXPECT_EQ(Count("End of File while reading: (5 /vs/ 10) ("), 1);
  Log().clear();
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, (dir_ / "missing.dcm").c_str()), 0);
  EXPECT_EQ(Count("Unable to open file"), 1);
  // The open failure message carries the path in parentheses.
  EXPECT_EQ(Count("file: (" + (dir_ / "missing.dcm") + ")"), 1);
}

// Files shorter than the DICOM probe's furthest reads are recognised without
// a word about reads past their end, and a JPEG-2000 code stream or JP2 file
// is never taken for an ACR-NEMA one (a width of 1920 reads as group 0007 at
// offset 9, the Fuji header's).
TEST_F(Format_Get, ShortFilesAndCodeStreamsMeetTheDicomProbeQuietly) {
  // A code-stream head followed by width 1920 and height 1080, each as four big-endian bytes.
  const std::string siz = "\xFF\x4F\xFF\x51\x00\x29\x00\x00"s + Int_BE(1920) + Int_BE(1080);
  const Row rows[] = {
      {"JP2 of 777 bytes", "f", 777, {{0, "\0\0\0\x0CjP  \x0D\x0A\x87\x0A"s}}, {}, 124},
      {"TIFF of 700 bytes", "f", 700, {{0, "II*\0T"s}, {8, "T"}}, {}, 120},
      {"code stream of 1920 x 1080", "f", 600, {{0, siz}}, {}, 125},
      {"dcm of 20 bytes", "a.dcm", 20, {}, {}, 1},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so each row's silence is checked alone.
    Log().clear();
    EXPECT_EQ(Recognise(row), row.expected) << row.label;
    // The first message's text is printed when one appeared.
    EXPECT_TRUE(Log().empty()) << row.label << ": " << Plain_Text(Log().empty() ? "" : Log()[0].text);
  }
}

TEST_F(Format_Get, DevelopmentWarningOnlyOnce) {
  // The flag is a global, so it is cleared here to make the warning due whatever ran before.
  Format_Warning_Done = 0;
  EXPECT_EQ(Recognise({"vf", "f", 100, {{0, "VF"}}, {}, 67}), 67);
  EXPECT_EQ(Count("WARNING: Thosiba \"VF\" format is still in development."), 1);
  EXPECT_EQ(Count("\t\t\t If you notice any problems please contact Brantholme."), 1);
  // The warning is two messages and nothing else.
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_EQ(Recognise({"vf", "f", 100, {{0, "VF"}}, {}, 67}), 67);
  EXPECT_EQ(Recognise({"adac", "f", 100, {{0, "adac01"}}, {}, 137}), 137);
  // Neither a second VF file nor an ADAC file adds a message while the flag stays set.
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(Format_Get, SomatomSfReports) {
  Report_Kind = KIND_REPORT;
  // The file still comes back as 1, not recognised, and the report only tells the user about it.
  EXPECT_EQ(Recognise({"somatom sf", "f", 600, {{1, "Somatom_SF"}}, {}, 1}), 1);
  EXPECT_EQ(Count("You have a \"Somatom SF\" image"), 1);
  EXPECT_EQ(Count("information on decoding your image."), 1);
}

TEST_F(Format_Get, MemoryStreams) {
  std::string gzip(100, '\0');
  gzip.replace(0, 3, "\x1F\x8B\x08");
  // With a nonzero size the last argument is the data itself. There is no file name here, so these
  // three bytes give 78, while a file with them gave 78 only under the name scan_vol_1.
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, static_cast<int32_t>(gzip.size()), gzip.data()), 78);

  std::string dicom(600, '\0');
  dicom.replace(128, 4, "DICM");
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, static_cast<int32_t>(dicom.size()), dicom.data()), 25);

  // The 16 bytes of kMagic20 plus 84 zeros make the 100 bytes of the file rows.
  std::string camtronics = kMagic20 + std::string(84, '\0');
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, static_cast<int32_t>(camtronics.size()), camtronics.data()), 118);

  // These are the same 17753 bytes as the "mvl medison gated" row, and they give the same code.
  std::string medison(17753, '\0');
  medison.replace(17745, 8, "Medison\0"s);
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, static_cast<int32_t>(medison.size()), medison.data()), 116);

  std::string small(79, 'x');
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, static_cast<int32_t>(small.size()), small.data()), 1);
  // From memory, 79 bytes give 1 and log no message.
  EXPECT_TRUE(Log().empty());
}

// A file above 4 GiB whose head would match its own size if the size were
// cut to 32 bits.
TEST_F(Format_Get, LargeFileSizeIsNotWrapped) {
  // 2^32 + 348 bytes: cut to 32 bits, the size would read 348, the value written at offset 0 as
  // the head's own length.
  int64_t size = (int64_t{1} << 32) + 348;
  // With the true size, the check those Analyze bytes pass in the 348-byte rows fails, so 1 is
  // expected and not 104.
  int code = Recognise({"large analyze", "big", size, {{0, Int_BE(348)}, {32, Int_BE(16384)}, {38, "r"}}, {}, 1});
  // A 0 together with an open or end-of-file message means the big file could not be used, and the
  // test is skipped.
  if (code == 0 && Count("Unable to open file") + Count("End of File") > 0) GTEST_SKIP() << "no sparse files here";
  EXPECT_EQ(code, 1);
}
