/*
 * Works out the format code of a file or memory stream from its extension, its name and the files
 * beside it, and its bytes. Format_Get measures the size, runs the extension and name tests (each
 * opens and closes the file itself), then opens one Probe and runs content tests in a fixed order:
 * the first 80 bytes, further head tests for inputs of 512 bytes or more, the DICOM and TIFF
 * reader probes, the first 300 bytes, and size-gated reads deeper in the file. The first test that
 * matches decides, and an input too short for the next test is reported unknown (1). A reported
 * open or read failure gives 0.
 */
#include "convert/core/format_get.h"

#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "convert/core/image_header.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "util/files.h"
#include "util/message.h"
#include "util/path.h"
#include "util/swab.h"

namespace {

// A probe of the reader table; a format whose reader is not built
// recognises nothing by content. A probe closes a file whose seek failed:
// the input is then marked closed here, so that it is not closed twice.
int Probe_With(Format_Probe_Fct probe, HWND owner, Conv_Input& in, const char* input, int64_t size) {
  // A null probe yields 0, so recognition simply goes on to the next test.
  if (!probe) return 0;
  const int code = probe(owner, in.kind, in.handle, input, size);
  // A probe that recognised its format has kept the file: the descriptor is
  // asked only after a miss.
  if (code == 0 && in.kind == INPUT_FILE && in.handle >= 0 && fcntl(in.handle, F_GETFD) < 0) in.handle = -1;
  return code;
}

// Passed with the line number to every failure report made here.
constexpr const char* kSource = "conv_format_get";

// The input under test, with the reads that report their own failures.
struct Probe {
  HWND owner;
  // Its handle is below 0 when opening failed or after a probe closed the file.
  Conv_Input in;
  const char* path;  // the name given in messages

  // Runs on every early return of the tests, so each Probe closes its input when its scope ends.
  ~Probe() { Conv_Input_Close(in); }

  // Reads n bytes at offset; false after a reported failure or short read.
  bool Read_At(int64_t offset, void* buffer, int64_t n, int line) {
    // Every read seeks first, so reads may come in any order and after a reader probe has moved
    // the position.
    if (Conv_Input_Seek(in, offset) != 0) {
      Conv_Report_Seek_Failure(owner, kSource, line, path, offset, errno);
      return false;
    }
    int64_t got = Conv_Input_Read(in, buffer, n);
    // A short read, including one that hits the end of the input, counts as a failure and is
    // reported with both the wanted and the obtained count.
    if (got != n) {
      Conv_Report_Read_Failure(owner, kSource, line, path, got, n, errno);
      return false;
    }
    return true;
  }
};

// Compares exactly length bytes at offset; each caller keeps offset plus length inside its buffer.
bool Starts(const unsigned char* bytes, size_t offset, const char* text, size_t length) {
  return memcmp(bytes + offset, text, length) == 0;
}

template <size_t N>
bool Starts(const unsigned char* bytes, size_t offset, const char (&text)[N]) {
  // The literal's terminating zero is left out of the comparison; texts holding zero bytes use the
  // explicit-length form, so their full length is compared.
  return Starts(bytes, offset, text, N - 1);
}

// Searches a zero-ended head for a text.
bool Holds(const unsigned char* head, const char* text) {
  // strstr needs a zero after the tested bytes: Format_Get sets head[80] or head[300] to 0 first,
  // and a zero byte earlier in the file also ends the search.
  return strstr(reinterpret_cast<const char*>(head), text) != nullptr;
}

// A TIFF with a calibration file beside it and "study.dat" in the parent
// folder is an ultrasound TIFF.
bool Has_Calibration_Companions(const Path_Parts& parts) {
  // Both companions must exist: a ".cal" file with the same name in the same folder, and
  // "study.dat" one folder up.
  return !Conv_Find_Companion(parts.folder, parts.name, ".cal").empty() &&
         !Conv_Find_Companion(parts.folder + "../", "", "study.dat").empty();
}

void Development_Warning(HWND owner, const char* what) {
  // Format_Warning_Done is set here and never cleared in this file, so only the first such warning
  // is shown.
  if (Format_Warning_Done) return;
  Format_Warning_Done = 1;
  Error_Fct(owner, Warning_Kind, "    %c%cWARNING:%c%c %s", TEXT_BOLD, TEXT_YELLOW, TEXT_NORMAL, TEXT_BLACK, what);
  Error_Fct(owner, Warning_Kind, "    %c%c\t\t\t If you notice any problems please contact Brantholme.", TEXT_BOLD,
            TEXT_BLACK);
}

// The ".mvl" and size-gated Medison test: b is the byte at 0.
int Medison_Test(Probe& p, int64_t size, bool& failed) {
  unsigned char b = 0;
  // The comma expression sets failed and returns 0, so callers can tell a reported read failure
  // from a miss.
  if (!p.Read_At(0, &b, 1, __LINE__)) return failed = true, 0;
  // Worked example: b = 3 gives at = 12 + 17745 = 17757, so the input needs at least 17765 bytes
  // for the eight-byte read.
  int64_t at = 4 * static_cast<int64_t>(b) + 17745;
  if (size < at + 8) return 0;
  unsigned char text[8];
  if (!p.Read_At(at, text, 8, __LINE__)) return failed = true, 0;
  // The eight compared bytes include the zero that ends the literal.
  return memcmp(text, "Medison", 8) == 0 ? 116 : 0;
}

bool Zero_Pairs_74(Probe& p, bool& failed) {
  unsigned char h[74];
  if (!p.Read_At(0, h, 74, __LINE__)) return failed = true, false;
  // All ten bytes at these offsets of the first 74 must be zero; any non-zero one rejects the
  // input.
  for (int i : {24, 25, 50, 51, 58, 59, 64, 65, 70, 71})
    if (h[i] != 0) return false;
  return true;
}

// The tests of the first 80 bytes that need nothing else; 0 when none holds.
int Head_Tests(HWND owner, const unsigned char* h, int64_t size, uint8_t kind, const Path_Parts& parts) {
  // The first test that matches wins, so the order of these tests decides between inputs that
  // would match more than one.
  if (Holds(h, "RAW_DATA")) return 4;
  if (Holds(h, "MATERIALISE_IMAGE_FILE")) return 106;
  if (Starts(h, 0, "adac01")) {
    Development_Warning(owner, "ADAC format is still in development.");
    return 137;
  }
  if (Starts(h, 0, "ATLI")) return 7;
  if (Starts(h, 0, "\x89PNG")) return 128;
  if (Starts(h, 0, "BM")) return 126;
  if (Starts(h, 0, "GIF87a") || Starts(h, 0, "GIF89a")) return 122;
  if (Starts(h, 2, "!IND")) return 84;
  // The label is accepted at offset 0 or at offset 1.
  if (Starts(h, 0, "INTERFILE") || Starts(h, 1, "INTERFILE")) return 91;
  if (Starts(h, 0, "9800")) return 16;
  if (Starts(h, 0, "MRH1")) return 71;
  if (Starts(h, 0, "JUSTFF")) {
    Development_Warning(owner, "JUSTFF format is still in development.");
    return 72;
  }
  // All three labels must appear somewhere in the 80 bytes, in any order.
  if (Holds(h, "x:") && Holds(h, "y:") && Holds(h, "type:")) return 5;
  if (Holds(h, "##TITLE")) return 9;
  if (Starts(h, 0, "KRETZFILE 1.0   ")) return 115;
  if (Starts(h, 4, "lumisys")) {
    // The byte before the text picks between two codes; any other value falls through to the later
    // tests.
    if (h[3] == 0xEE) return 32;
    if (h[3] == 0x63) return 33;
  }
  if (Starts(h, 0, "t11 = ") || Starts(h, 0, "ncaara") || Starts(h, 0, "dl1 = ")) return 64;
  if (Starts(h, 0, "If\0", 3)) return 81;
  if (Starts(h, 0, "NRRD")) return 83;
  if (Starts(h, 0, "\0\0\0\0\x01\x30\x91\x94\0\0\0\0\0\0\0\0", 16)) {
    // A file named "header" in any letter case, or an input of exactly 1050072 bytes, gives 2 (not
    // an image); any other input with these sixteen bytes gives 118.
    bool header = kind == INPUT_FILE && strcasecmp(parts.name.c_str(), "header") == 0;
    return size == 1050072 || header ? 2 : 118;
  }
  if (Starts(h, 0, "TABLE:PATIENT\n")) return 30;
  if (Starts(h, 0, "DIMA") && h[4] == 2) return 119;
  if (Starts(h, 0, "GEMS PET")) return 135;
  if (Starts(h, 0, "# AVS field fi")) return 133;
  if (Starts(h, 0, "MATRIX7")) return 136;
  if (Starts(h, 0, "3DVolume {")) return 132;
  if (Starts(h, 0, "NUCM")) return 1;
  if (Starts(h, 0, "VF") || Starts(h, 0, "FV")) {
    Development_Warning(owner, "Thosiba \"VF\" format is still in development.");
    return 67;
  }
  // Reads the int32 at 0 and the one at 32 in mode 1 of Swab_Get_Int, then in mode 0. The first
  // value must equal the input size, and the second must be 0 or within 14336..18432. Mode 1 gives
  // 104, mode 0 gives 105.
  if (h[38] == 'r') {
    for (int mode : {1, 0}) {
      int32_t extents = Swab_Get_Int(mode, h + 32);
      int32_t length = Swab_Get_Int(mode, h);
      if ((extents == 0 || (extents >= 14336 && extents <= 18432)) && length == size) return mode ? 104 : 105;
    }
  }
  if (Starts(h, 0, "\x05\0\0\0", 4) && (Starts(h, 4, "\x49\x06\0\0", 4) || Starts(h, 4, "\xF9\x05\0\0", 4))) {
    Development_Warning(owner, "pQCT format is still in development.");
    return 86;
  }
  if (Starts(h, 0, ">>> ")) return 260;
  if (Starts(h, 0, "\x11\0\0\0", 4) && Starts(h, 4, "JmVolumeVersion")) return 79;
  if (Starts(h, 0, "\xEF\xBB\xBF") && Starts(h, 3, "<?xm") && Holds(h, "<Panorama")) return 2;
  // A stream with these three leading bytes is taken at once; a file only when its name contains
  // "_vol_".
  if (Starts(h, 0, "\x1F\x8B\x08") && (kind != INPUT_FILE || parts.name.find("_vol_") != std::string::npos))
    return 78;
  // h[12] is read as signed. Example: 0x05 gives at = 23, and 0xF0 (-16) gives at = 2. The range
  // check keeps the five compared bytes inside the 80 read.
  int at = 18 + static_cast<int8_t>(h[12]);
  if (at >= 0 && at + 5 <= 80 && Starts(h, static_cast<size_t>(at), "scan_")) return 150;
  return 0;
}

// Called only for inputs of 512 bytes or more, yet it looks only at the first 80 bytes already
// held in head.
int Head_Tests_512(const unsigned char* h) {
  if (Starts(h, 0, "!STD")) return 14;
  if (Starts(h, 7, "Sytec")) return 15;
  if (Starts(h, 0, "PAPYRUS")) return 101;
  if (h[0] == 0xCE && h[1] == 0xFA) return 62;
  return 0;
}

int Head_Tests_300(HWND owner, const unsigned char* h) {
  // Both texts are looked for at every even offset from 96 to 254, the first before the second at
  // each offset.
  for (size_t at = 96; at <= 254; at += 2) {
    if (Starts(h, at, "SIENET")) return 45;
    if (Starts(h, at, "ISNETE")) return 46;
  }
  // strchr also finds the terminating zero, so h[112] must be non-zero too. One of 'A', 'I', 'P'
  // or 'R' gives 65; any other byte gives 70.
  if (Starts(h, 0, "HDL1")) return strchr("AIPR", h[112]) && h[112] ? 65 : 70;
  if (Holds(h, "dbrec") && Holds(h, "rdb  ")) return 80;
  // The second text is searched from offset 280 up to the zero set at 300.
  if (Starts(h, 96, "SIEMENS")) return Holds(h + 280, "SOMATOM AR") ? 54 : 57;
  if (Starts(h, 0, "SIEMENS DATA SET")) return 53;
  if (Starts(h, 1, "Somatom_SF")) {
    Error_Fct(owner, Report_Kind, "You have a \"Somatom SF\" image");
    Error_Fct(owner, Report_Kind, "Please contact Brantholme for more");
    Error_Fct(owner, Report_Kind, "information on decoding your image.");
    return 1;
  }
  if (Holds(h, "*storage")) return 108;
  if (h[82] == '-' && h[85] == '-' && h[90] == ':' && h[93] == ':' && Starts(h, 112, "TR=") && Starts(h, 120, "TE="))
    return 77;
  // Three int32 values in mode 0 at offsets 0, 4 and 8. The bounds are exclusive, so 16 and 512
  // themselves fail.
  int32_t a = Swab_Get_Int(0, h), b = Swab_Get_Int(0, h + 4), c = Swab_Get_Int(0, h + 8);
  if (a > 16 && a < 512 && b > 16 && b < 512 && c > 0 && c < 512 && h[109] == 0x0C && h[18] <= 6) return 82;
  // The eight bytes at 257..264 lie inside the 300 read.
  if (Starts(h, 257, "ustar  \0", 8)) return 6;
  return 0;
}

// The tests that read small pieces beyond the head, each behind a size gate.
int Gated_Tests(Probe& p, int64_t size, bool& failed) {
  unsigned char b[256];
  // Each gate returns 1 (unknown) as soon as the input is too short for the next read, and no
  // later test runs. Example: a 600-byte file passes the gates up to 560 and stops before the read
  // at 664.
  if (size < 514) return 1;
  if (!p.Read_At(512, b, 2, __LINE__)) return failed = true, 0;
  if (b[0] == 0x80 && b[1] == 0x80) {
    // Zero_Pairs_74 reads from offset 0 again; failed is checked before its result is used.
    bool zero = Zero_Pairs_74(p, failed);
    if (failed) return 0;
    if (zero) return 75;
  }
  if (size < 520) return 1;
  // The buffer b is reused, so the bytes at 512 are read again, now eight of them.
  if (!p.Read_At(512, b, 8, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "SOMATOM")) return 55;
  if (size < 528) return 1;
  if (!p.Read_At(0, b, 12, __LINE__)) return failed = true, 0;
  // Bytes 8 and 9 must be "PD" in either letter case, with zeros at 10 and 11. The dashes tested
  // next sit at file offsets 516 and 520.
  if ((b[8] == 'P' || b[8] == 'p') && (b[9] == 'D' || b[9] == 'd') && b[10] == 0 && b[11] == 0) {
    if (!p.Read_At(512, b, 16, __LINE__)) return failed = true, 0;
    if (b[4] == '-' && b[8] == '-') return 68;
  }
  if (size < 560) return 1;
  if (!p.Read_At(512, b, 48, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "IFHLEN")) return 85;
  bool descriptors = true;
  // Four 12-byte records at 512, 524, 536 and 548. Each must start with an uppercase letter and
  // have a zero at +6 and 'B', 'F' or 'I' at +7; any mismatch clears descriptors.
  for (int d = 0; d < 48; d += 12)
    descriptors &= isupper(b[d]) && b[d + 6] == 0 && (b[d + 7] == 'B' || b[d + 7] == 'F' || b[d + 7] == 'I');
  if (descriptors) return 85;
  if (size < 676) return 1;
  if (!p.Read_At(664, b, 12, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "SOMATOM PLUS")) return 52;
  if (size < 1044) return 1;
  if (!p.Read_At(1024, b, 20, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "R\0o\0o\0t\0", 8)) return 117;
  if (size < 1492) return 1;
  if (!p.Read_At(1490, b, 2, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "ZZ")) return 112;
  if (size < 1538) return 1;
  if (!p.Read_At(1536, b, 2, __LINE__)) return failed = true, 0;
  if (b[0] == 0x80 && b[1] == 0x80) {
    bool zero = Zero_Pairs_74(p, failed);
    if (failed) return 0;
    if (zero) return 75;
  }
  if (size < 2568) return 1;
  if (!p.Read_At(2560, b, 8, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "SOMATOM")) return 56;
  if (size < 3086) return 1;
  if (!p.Read_At(3072, b, 14, __LINE__)) return failed = true, 0;
  if (Starts(b, 0, "STUDY HEAD")) return 10;
  if (size < 3328) return 1;
  if (!p.Read_At(3072, b, 256, __LINE__)) return failed = true, 0;
  // at stops at 251, so the four compared bytes end inside the 256 read.
  for (size_t at = 0; at <= 251; ++at)
    if (Starts(b, at, "IMGF")) return 12;
  unsigned char first = 0;
  if (!p.Read_At(0, &first, 1, __LINE__)) return failed = true, 0;
  // This gate equals Medison_Test's own at + 8 for the same first byte, so that inner gate always
  // passes here. Example: first = 0 needs 17753 bytes.
  if (size < 4 * static_cast<int64_t>(first) + 17753) return 1;
  int code = Medison_Test(p, size, failed);
  if (failed) return 0;
  return code;
}

// The tests chosen by the file's extension; 0 lets recognition go on, -1
// means a failure was reported.
int Extension_Tests(HWND owner, const char* input, int64_t size, const Path_Parts& parts) {
  // Extensions compare without regard to letter case, so ".TIF" takes the ".tif" branch.
  const char* ext = parts.extension.c_str();
  auto open_probe = [&](Probe& p) {
    if (p.in.handle >= 0) return true;
    Conv_Report_Open_Failure(owner, kSource, __LINE__, input, errno);
    return false;
  };
  if (strcasecmp(ext, ".dcm") == 0) {
    // Each branch opens its own Probe, which closes when the branch ends, before content
    // recognition opens the input again.
    Probe p{owner, Conv_Input_Open(INPUT_FILE, input, 0), input};
    if (!open_probe(p)) return -1;
    int code = Probe_With(Reader_Probes_Get().dicom, owner, p.in, input, size);
    if (code) return code;
  } else if (strcasecmp(ext, ".tif") == 0) {
    Probe p{owner, Conv_Input_Open(INPUT_FILE, input, 0), input};
    if (!open_probe(p)) return -1;
    int code = Probe_With(Reader_Probes_Get().tiff, owner, p.in, input, size);
    // A TIFF probe result of 120 with both companions present becomes 113; a 0 falls through to
    // the content tests.
    if (code == 120 && Has_Calibration_Companions(parts)) return 113;
    if (code) return code;
  } else if (strcasecmp(ext, ".jpg") == 0 || strcasecmp(ext, ".bmp") == 0 || strcasecmp(ext, ".gif") == 0 ||
             strcasecmp(ext, ".png") == 0) {
    Probe p{owner, Conv_Input_Open(INPUT_FILE, input, 0), input};
    if (!open_probe(p)) return -1;
    unsigned char h[10];
    bool jpg = strcasecmp(ext, ".jpg") == 0;
    // Ten bytes for ".jpg", where the longest compared signature is eight bytes, and eight for the
    // others; a shorter file is a reported failure here.
    if (!p.Read_At(0, h, jpg ? 10 : 8, __LINE__)) return -1;
    if (jpg) {
      if (Starts(h, 0, "\xFF\xD8\xFF")) return 123;
      if (Starts(h, 0, "\xFF\x4F\xFF\x51")) return 125;
      if (Starts(h, 0, "\0\0\0\x0CjP  ", 8)) return 124;
    } else if (strcasecmp(ext, ".bmp") == 0) {
      if (Starts(h, 0, "BM")) return 126;
    } else if (strcasecmp(ext, ".gif") == 0) {
      if (Starts(h, 0, "GIF87a") || Starts(h, 0, "GIF89a")) return 122;
    } else if (Starts(h, 0, "\x89PNG")) {
      return 128;
    }
  } else if (strcasecmp(ext, ".mvl") == 0) {
    Probe p{owner, Conv_Input_Open(INPUT_FILE, input, 0), input};
    if (!open_probe(p)) return -1;
    // Each ".mvl" test runs only when the file reaches past its read.
    if (size > 1044) {
      unsigned char b[20];
      if (!p.Read_At(1024, b, 20, __LINE__)) return -1;
      if (Starts(b, 0, "R\0o\0o\0t\0", 8)) return 117;
    }
    // Even b = 255 needs only 4 * 255 + 17745 + 8 = 17793 bytes, so this gate keeps every
    // Medison_Test read in range.
    if (size > 17953) {
      bool failed = false;
      int code = Medison_Test(p, size, failed);
      if (failed) return -1;
      if (code) return code;
    }
  }
  // No verdict from the extension; Format_Get goes on with the name and content tests.
  return 0;
}

// "XA" files with an "ARCHIVE.PAT" beside them; 0 lets recognition go on,
// -1 means a failure was reported.
int Name_Test(HWND owner, const Path_Parts& parts) {
  // "XA" is compared case-sensitively at the start of the name; shorter names never match.
  if (parts.name.compare(0, 2, "XA") != 0) return 0;
  std::string archive = Conv_Find_Companion(parts.folder, "", "ARCHIVE.PAT");
  if (archive.empty()) return 0;
  Probe p{owner, Conv_Input_Open(INPUT_FILE, archive.c_str(), 0), archive.c_str()};
  if (p.in.handle < 0) {
    Conv_Report_Open_Failure(owner, kSource, __LINE__, archive.c_str(), errno);
    return -1;
  }
  unsigned char v[4];
  if (!p.Read_At(0, v, 4, __LINE__)) return -1;
  // The four bytes must be exactly "1.0" or "2.0" followed by a zero; anything else falls through
  // with 0.
  return Starts(v, 0, "1.0\0", 4) || Starts(v, 0, "2.0\0", 4) ? 119 : 0;
}

// Recognition with the file's size known (`measured`), or measured here.
int Format_Get(HWND owner, int32_t stream_length, const char* input, const int64_t* measured) {
  // A stream_length of 0 selects the file path; any other value is the stream's byte count.
  const bool is_file = stream_length == 0;
  Error_Fct(owner, KIND_TRACE2, "in Vald_Image_Format_Get(stream:%d,file:%s)", stream_length,
            is_file && input ? input : "");
  const uint8_t kind = is_file ? INPUT_FILE : INPUT_STREAM;
  Error_Fct(owner, KIND_TRACE2, is_file ? "--> input is a file" : "--> input is a data stream");

  // File sizes are taken in 64 bits: a file above 2 GiB is tested like any
  // other, without wrapping.
  int64_t size = stream_length;
  Path_Parts parts;
  if (is_file) {
    struct stat st;
    // A measured size is used as given, with no stat call.
    if (measured) {
      size = *measured;
    } else if (!input || stat(input, &st) != 0) {
      Conv_Report_Open_Failure(owner, kSource, __LINE__, input, errno);
      return 0;
    } else {
      size = st.st_size;
    }
    // parts is filled only for files; for streams it stays empty, and the tests that look at it
    // also check kind.
    parts = Path_Split(input);

    int code = Extension_Tests(owner, input, size, parts);
    // A negative code means a failure the test already reported, so it becomes 0.
    if (code) return code < 0 ? 0 : code;
    code = Name_Test(owner, parts);
    if (code) return code < 0 ? 0 : code;
  }

  const char* name = is_file ? input : "";
  // For a stream the size goes to Conv_Input_Open, and messages name the input with an empty text.
  Probe p{owner, Conv_Input_Open(kind, input, size), name};
  if (p.in.handle < 0) {
    Conv_Report_Open_Failure(owner, kSource, __LINE__, input, errno);
    return 0;
  }
  // Under 80 bytes no content test applies, so the input is unknown.
  if (size < 80) return 1;

  unsigned char head[301];
  if (!p.Read_At(0, head, 80, __LINE__)) return 0;
  // The zero at 80 bounds the strstr searches in Head_Tests.
  head[80] = 0;
  if (int code = Head_Tests(owner, head, size, kind, parts)) return code;

  if (size < 512) return 1;
  if (int code = Head_Tests_512(head)) return code;
  // A JPEG-2000 code stream (SOC and SIZ) or JP2 file is never a DICOM or
  // ACR-NEMA one, whatever its bytes read as elements.
  if (Starts(head, 0, "\xFF\x4F\xFF\x51")) return 125;
  if (Starts(head, 0, "\0\0\0\x0CjP  ", 8)) return 124;

  // The DICOM probe runs only after every head test, so any head signature takes precedence over
  // it.
  if (int code = Probe_With(Reader_Probes_Get().dicom, owner, p.in, input, size)) return code;

  // After the DICOM probe the head is read again from offset 0, with a fresh seek.
  if (!p.Read_At(0, head, 80, __LINE__)) return 0;
  if (Starts(head, 0, "II*\0", 4) || Starts(head, 0, "MM\0*", 4)) {
    int code = Probe_With(Reader_Probes_Get().tiff, owner, p.in, input, size);
    // The companion test applies only to files, since a stream has no folder.
    if (code == 120 && is_file && Has_Calibration_Companions(parts)) return 113;
    if (code) return code;
  }
  if (Starts(head, 0, "\xFF\xD8\xFF")) return 123;
  if (Starts(head, 0, "IMGF")) return 12;

  // Extends the head to 300 bytes for the tests that look further in; the zero at 300 bounds their
  // searches.
  if (!p.Read_At(0, head, 300, __LINE__)) return 0;
  head[300] = 0;
  if (int code = Head_Tests_300(owner, head)) return code;

  bool failed = false;
  // failed tells a reported read failure, which gives 0, from a plain miss, which gives 1 further
  // down.
  int code = Gated_Tests(p, size, failed);
  if (failed) return 0;
  if (code) return code;

  Error_Fct(owner, KIND_TRACE2, "--> no known format");
  return 1;
}

}  // namespace

// The file's size is measured with stat inside Format_Get.
int Vald_Image_Format_Get(HWND owner, int32_t stream_length, const char* input) {
  return Format_Get(owner, stream_length, input, nullptr);
}

int Vald_Image_Format_Get_Measured(HWND owner, const char* input, int64_t size) {
  // Always the file path, with the caller's size used instead of stat.
  return Format_Get(owner, 0, input, &size);
}
