// MR data sets of JCAMP-DX parameter files: the reconstruction's "reco",
// "d3proc" or "procs" beside the opened file, the acquisition's "imnd" and
// "acqp" two folders up, "subject" three folders up, and the raw samples of
// every image plane in "2dseq" beside them. Every record returns with its
// pixels loaded and the value range of the whole series.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "convert/core/header_copy.h"
#include "convert/core/header_postproc.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/orientation.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/bruker/bruker_params.h"
#include "util/alloc_report.h"
#include "util/files.h"
#include "util/message.h"
#include "util/text.h"
#include "util/text_markup.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_Bruker";
constexpr int kLineBuffer = 256;
constexpr size_t kValueMax = 4095;

// One line, ended by a line feed: true; false at the end of the file or
// after an error, with what was read in `line`.
bool Bruker_Read_Line(HWND owner, Reader_Input& in, std::string* line) {
  line->clear();
  for (;;) {
    const int c = in.Get_Byte(__LINE__);
    if (c < 0) return false;
    if (c == '\n') return true;
    if (c == '\r') continue;
    line->push_back(c == 0 || (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ');
    if (line->size() >= kLineBuffer) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " line too long (>256) in Bruker header");
      line->resize(kLineBuffer - 1);
      return false;
    }
  }
}

// Counts the values of one continuation line, the parenthesis depth carried
// from line to line.
int Count_Values(const std::string& line, int* depth) {
  int n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '(') ++*depth;
    if (c == ')') --*depth;
    if (*depth == 0 && c != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ++n;
  }
  return n;
}

struct Param {
  std::string name;
  std::string value;
  int count = 0;
};

// Splits a line into a parameter (collecting the continuation lines of an
// array): its count, 0 when the line holds none. `more` turns false once a
// read has ended the file.
int Bruker_Split_Param(HWND owner, Reader_Input& in, const std::string& line, Param* p, bool* more) {
  if (line.compare(0, 2, "$$") == 0) {
    Error_Fct(owner, Dump_Kind, "%s", line.c_str() + 2);
    return 0;
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq + 1 >= line.size()) return 0;
  p->name = line.substr(0, eq);
  p->value = line.substr(eq + 1);
  if (p->value.find('(') == std::string::npos) return 1;
  int d[3] = {1, 1, 1};
  const int read = sscanf(p->value.c_str() + 1, "%d, %d, %d", &d[0], &d[1], &d[2]);
  // A text with a parenthesis in it and no size list is a plain value.
  if (read < 1) return 1;
  const long long product = static_cast<long long>(d[0]) * d[1] * d[2];
  const int count = static_cast<int>(std::clamp<long long>(product, INT_MIN, INT_MAX));
  p->value.clear();
  int counted = 0, depth = 0;
  std::string next;
  while (counted < count && *more) {
    *more = Bruker_Read_Line(owner, in, &next);
    if (!*more) break;
    const bool text = depth == 0 && !next.empty() && next[0] == '<';
    next.resize(strlen(next.c_str()));
    std::string joined = p->value.empty() ? next : p->value + " " + next;
    const bool full = joined.size() >= kValueMax;
    if (full) joined.resize(kValueMax);
    p->value = joined;
    if (text || full) break;
    counted += Count_Values(next, &depth);
  }
  return count;
}

// Hands every parameter of one file to the handlers.
int Bruker_Read_Header_2(HWND owner, Reader_Input& in, Image_Header_List* list) {
  Error_Fct(owner, KIND_TRACE4, "in Bruker_Read_Header_2()");
  bool more = true;
  std::string line;
  while (more) {
    more = Bruker_Read_Line(owner, in, &line);
    line.resize(strlen(line.c_str()));
    Param p;
    const int count = Bruker_Split_Param(owner, in, line, &p, &more);
    if (!count || p.name.compare(0, 3, "##$") != 0) continue;
    std::string name = p.name.substr(3);
    Error_Fct(owner, Dump_Kind, MK_BLACK "%25s = " MK_BLUE "%s", name.c_str(), p.value.c_str());
    Str_Lower(name.data());
    const char* v = p.value.c_str();
    Bruker_Parse_Subject(list, count, name.c_str(), v);
    Bruker_Parse_Imnd(list, count, name.c_str(), v);
    Bruker_Parse_Acqp(list, count, name.c_str(), v);
    Bruker_Parse_Reco(list, count, name.c_str(), v);
    Bruker_Parse_D3proc(list, count, name.c_str(), v);
  }
  return 1;
}

void Free_List(HWND owner, Image_Header_List list) {
  for (size_t i = 0; list[i]; ++i) Vald_Image_Free_Header(owner, list[i]);
  free(list);
}

Image_Header_List Fail(HWND owner, Image_Header_List list) {
  Free_List(owner, list);
  return nullptr;
}

enum Param_Read : uint8_t { PARAM_ABSENT, PARAM_READ, PARAM_FAILED };

// Reads one parameter file when it exists. A file that exists but does not
// open is reported (PARAM_FAILED) and fails the whole read.
Param_Read Read_Param_File(HWND owner, Image_Header_List* list, const char* relative, const char* banner) {
  Image_Header* ima = (*list)[0];
  const std::string path = Reader_Companion(ima, relative);
  if (path.empty()) return PARAM_ABSENT;
  Reader_Input in(owner, kSource);
  if (!in.Open_File(path.c_str(), __LINE__)) return PARAM_FAILED;
  ima->file_size = static_cast<int32_t>(std::min<int64_t>(in.Size(), INT32_MAX));
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "----- ----- Bruker \"%s\" Header ----- -----", banner);
  Bruker_Read_Header_2(owner, in, list);
  return PARAM_READ;
}

void Complete_Records(HWND owner, Image_Header_List list) {
  int32_t low = 0, high = 0;
  for (size_t i = 0; list[i]; ++i) {
    Image_Header* ima = list[i];
    Image_Header_PostProc(owner, ima);
    Vald_Image_Get_Image(owner, ima);
    Image_Image_Min_Max(owner, ima);
    Header_First_Done = 1;
    ima->flags |= 0x2004;
    if (i == 0 || ima->g2.pix_min < low) low = ima->g2.pix_min;
    if (i == 0 || ima->g2.pix_max > high) high = ima->g2.pix_max;
  }
  Error_Fct(owner, KIND_TRACE1, "Bruker pixel values: max=%d min=%d", high, low);
  for (size_t i = 0; list[i]; ++i) {
    list[i]->g2.series_min = low;
    list[i]->g2.series_max = high;
  }
}

}  // namespace

Image_Header_List Bruker_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Bruker_Read_Header()");
  Bruker_Slice_Angle = 0;
  Image_Header* ima = list[0];
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  ima->modality = static_cast<uint16_t>('M' << 8 | 'R');
  ima->scan_type = 1;
  ima->ima_offset = 0;
  if (!ima->g4.manufacturer || !ima->g4.manufacturer[0]) {
    char* copy = strdup("Bruker");
    if (!copy) {
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g4.manufacturer");
      return Fail(owner, list);
    }
    free(ima->g4.manufacturer);
    ima->g4.manufacturer = copy;
  }

  // The processed-data parameters, of which one at least must be there,
  // then the acquisition and subject parameters, each optional.
  static const char* const kProcessed[][2] = {{"reco", "RECO"}, {"d3proc", "D3PROC"}, {"procs", "PROCS"}};
  static const char* const kOptional[][2] = {
      {"../../imnd", "IMND"}, {"../../acqp", "ACQP"}, {"../../../subject", "Subject"}};
  int read = 0;
  for (const auto& f : kProcessed) {
    const Param_Read r = Read_Param_File(owner, &list, f[0], f[1]);
    if (r == PARAM_FAILED) return Fail(owner, list);
    if (r == PARAM_READ) ++read;
  }
  if (!read) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " missing files \"d3proc\", \"procs\", \"reco\" or \"acq\"");
    Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "All files must be in the same directory");
    return Fail(owner, list);
  }
  for (const auto& f : kOptional)
    if (Read_Param_File(owner, &list, f[0], f[1]) == PARAM_FAILED) return Fail(owner, list);
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "----- ----- ----- -----");

  const std::string data = Reader_Companion(list[0], "2dseq");
  if (data.empty()) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " missing file \"2dseq\"");
    Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "All files must be in the same directory");
    return Fail(owner, list);
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(data, ec);
  const int64_t data_size = ec ? 0 : static_cast<int64_t>(size);
  int64_t offset = 0;
  for (size_t i = 0; list[i]; ++i) {
    Image_Header* r = list[i];
    char* copy = strdup(data.c_str());
    if (!copy) {
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima_list[i]->file_data");
      return Fail(owner, list);
    }
    free(r->file_data);
    r->file_data = copy;
    r->input_type = INPUT_FILE;
    r->file_size = static_cast<int32_t>(std::min<int64_t>(data_size, INT32_MAX));
    r->ima_offset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
    r->g1.image_num = static_cast<uint32_t>(i + 1);
    // A record may hold several planes and time points.
    offset += static_cast<int64_t>(r->x) * r->y * r->z * r->t * (r->g2.pix_store / 8);
    r->flags |= 0x2004;
    const Vect& n = r->g1.orient_n;
    if (n.x == 0 && n.y == 0 && n.z == 0) Image_Orientation(owner, r, r->g1.orient_h, r->g1.orient_v, r->g1.orient_n);
    // Stacked only along a spacing that was given.
    if (i > 0 && list[i - 1]->g1.spacing.z != UNDEFINED_VALUE) {
      const Image_Header* prev = list[i - 1];
      const Image_Header* first = list[0];
      if (r->g1.orient_n.x == prev->g1.orient_n.x && r->g1.orient_n.y == prev->g1.orient_n.y &&
          r->g1.orient_n.z == prev->g1.orient_n.z && r->g1.org.x == first->g1.org.x && r->g1.org.y == first->g1.org.y &&
          r->g1.org.z == first->g1.org.z)
        r->g1.org = Vect_Add(prev->g1.org, Vect_Scalar_Mult(prev->g1.spacing.z, r->g1.orient_n));
    }
  }
  Complete_Records(owner, list);
  return list;
}

int Bruker_Read_Image(HWND owner, Image_Header* ima) {
  (void)ima;
  Error_Fct(owner, KIND_TRACE3, "in Bruker_Read_Image()");
  return 1;
}
