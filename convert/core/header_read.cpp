#include "convert/core/header_read.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_postproc.h"
#include "convert/core/image_size.h"
#include "convert/core/reader_input.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/person_name.h"
#include "util/text_markup.h"

char Input_Trace_Path[256] = "";

namespace {

constexpr const char* kSource = "conv_header_read";

Image_Header_List New_List(HWND owner, const char* var, const char* record_var) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  if (!list) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, var, 2, static_cast<int>(sizeof(Image_Header*)));
    return nullptr;
  }
  list[0] = Vald_Image_New_Header(owner);
  if (!list[0]) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, record_var, 1, static_cast<int>(sizeof(Image_Header)));
    free(list);
    return nullptr;
  }
  return list;
}

bool Dup(HWND owner, char** field, const char* text, const char* var) {
  if (!text || !*text) return true;
  *field = strdup(text);
  if (!*field)
    Report_Strdup_Failure(owner, __LINE__, kSource, var);
  return *field != nullptr;
}

size_t Count(Image_Header_List list) { return Image_List_Count(list); }

// The count kept beside the list last grown, shrunk or counted, with the
// slots its array was given when that was done here.
struct List_Tally {
  Image_Header_List list = nullptr;
  size_t count = 0;
  size_t slots = 0;  // 0: not allocated here (the array holds count + 1 at least)
  uint64_t changes = 0;
  uint64_t walked = 0;
};
thread_local List_Tally Tally;

// True when `list` still ends after `count` records within its allocation.
bool Ends_At(Image_Header_List list, size_t count) {
  if (malloc_usable_size(list) < (count + 1) * sizeof(Image_Header*)) return false;
  return !list[count] && (count == 0 || list[count - 1]);
}

void Keep(Image_Header_List list, size_t count, size_t slots) {
  Tally.list = list;
  Tally.count = count;
  Tally.slots = slots;
}

// Reads the further DICOM data sets of one input and appends their records.
// A data set that fails to read ends the loop; the records read so far stay.
Image_Header_List Further_Data_Sets(HWND owner, Image_Header_List list, Image_Header* examined) {
  while (examined && examined->next_data_set_offset != 0) {
    Image_Header* main = list[0];
    Image_Header_List second = New_List(owner, "head_list2", "head_list2[0]");
    if (!second) return list;
    // Later data sets start from the record defaults, then the data-set values.
    Image_Header* fresh = second[0];
    fresh->format = main->format;
    fresh->NEMA_transfert = 8;
    fresh->flags |= IMA_BYTE_ORDER_KNOWN;
    fresh->g2.pix_store = 8;
    fresh->file_size = main->file_size;
    fresh->input_type = main->input_type;
    fresh->data_set_offset = examined->next_data_set_offset;
    bool ok = Dup(owner, &fresh->path, main->path, "head_list2[0]->path") &&
              Dup(owner, &fresh->name, main->name, "head_list2[0]->name") &&
              Dup(owner, &fresh->ext, main->ext, "head_list2[0]->ext") &&
              Dup(owner, &fresh->file_data, main->file_data, "head_list2[0]->file_data");
    if (main->input_type == INPUT_FILE) {
      ok = ok && Dup(owner, &fresh->input, main->input, "head_list2[0]->input");
    } else {
      fresh->input = main->input;
      Conv_Owned_Stream_Retain(fresh->input);
    }
    if (!ok) {
      Vald_Image_Header_Free_List(owner, second);
      return list;
    }
    Image_Header_List read = Reader_Read_Header(owner, Reader_Row_Of(main->format), second);
    if (!read) return list;
    const size_t have = Count(list), more = Count(read);
    auto grown = static_cast<Image_Header_List>(realloc(list, (have + more + 1) * sizeof(Image_Header*)));
    if (!grown) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "head_list", static_cast<int>(have + more + 1), static_cast<int>(sizeof(Image_Header*)));
      Vald_Image_Header_Free_List(owner, read);
      return list;
    }
    list = grown;
    memcpy(list + have, read, more * sizeof(Image_Header*));
    list[have + more] = nullptr;
    examined = more ? read[0] : nullptr;
    Image_List_Forget(read);
    Image_List_Changed(list);
    free(read);
  }
  return list;
}

// Code 46: the input read whole, every byte pair exchanged, and read again as
// a memory stream.
bool Swap_Input(HWND owner, Image_Header* ima) {
  const int64_t size = ima->file_size;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return false;
  std::vector<uint8_t> raw;
  if (!in.Read_All(&raw, __LINE__)) return false;
  char* swapped = Conv_Owned_Stream_New(owner, size);
  if (!swapped) return false;
  for (int64_t i = 0; i + 1 < size; i += 2) {
    swapped[i] = static_cast<char>(raw[i + 1]);
    swapped[i + 1] = static_cast<char>(raw[i]);
  }
  if (size & 1) swapped[size - 1] = static_cast<char>(raw[size - 1]);
  if (ima->input_type == INPUT_FILE) free(ima->input);
  // The swapped copy is read as a memory stream; the records read from it
  // share it, and the last one released frees it.
  ima->input = swapped;
  ima->input_type = INPUT_STREAM;
  return true;
}

struct File_Budget_Holder {
  File_Budget* budget;
  ~File_Budget_Holder() { File_Budget_Release(budget); }
};

void Report_Unsupported(HWND owner, const Image_Header* ima) {
  Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c Unsupported image type ! (format=%c%s%c)", TEXT_BOLD, TEXT_RED,
            TEXT_NORMAL, TEXT_BLACK, TEXT_BLUE, Image_Format_Name(ima->format), TEXT_BLACK);
  if (ima->name) Error_Fct(owner, Error_Kind, "    %c\t\t file: %c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
}

}  // namespace

int32_t Image_Header_Identifier(const Image_Header* ima) {
  uint32_t id = static_cast<uint32_t>(ima->format) << 24;
  if (ima->g3.patient_name.nb_part >= 1) {
    if (const char* text = Vald_Name_To_Text(&ima->g3.patient_name)) {
      for (size_t l = strlen(text); l-- > 0;)
        id += static_cast<uint32_t>(static_cast<unsigned char>(text[l])) << ((l + 16) % 28);
    }
  }
  if (const char* pid = ima->g3.patient_ID) {
    for (size_t l = 0; pid[l]; ++l) id += static_cast<uint32_t>(static_cast<unsigned char>(pid[l])) << (l % 28);
  }
  const Image_Group_1& g1 = ima->g1;
  id += g1.study_num + g1.series_num + (g1.acquisition_num > g1.temporal_pos ? g1.acquisition_num : g1.temporal_pos) +
        g1.image_num + g1.split_index;
  for (float c : {g1.org.x, g1.org.y, g1.org.z, g1.org.t}) {
    const double scaled = static_cast<double>(c) * 100;
    if (std::fabs(scaled) < 9.2e18) id += static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
  }
  return id == 0 ? 1 : static_cast<int32_t>(id);
}

size_t Image_List_Count(Image_Header_List list) {
  if (!list) return 0;
  if (list == Tally.list && Ends_At(list, Tally.count)) return Tally.count;
  size_t n = 0;
  while (list[n]) ++n;
  Tally.walked += n;
  return n;
}

int64_t Image_List_Images(Image_Header_List list, size_t from, size_t to) {
  int64_t sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<int64_t>(list[i]->z) * list[i]->t;
  Tally.walked += to > from ? to - from : 0;
  return sum;
}

uint64_t Image_List_Walked() { return Tally.walked; }

void Image_List_Forget(Image_Header_List list) {
  if (list && list == Tally.list) Keep(nullptr, 0, 0);
}

uint64_t Image_List_Changes() { return Tally.changes; }

void Image_List_Changed(Image_Header_List list) {
  ++Tally.changes;
  if (list == Tally.list || !list) Keep(nullptr, 0, 0);
}

bool Image_List_Resize(HWND owner, Image_Header_List* list, size_t n, Image_Header* model,
                       const List_Alloc_Names& names) {
  const size_t c = Count(*list);
  if (c == n) return true;
  ++Tally.changes;
  if (c > n) {
    for (size_t k = n; k < c; ++k) {
      Vald_Image_Free_Header(owner, (*list)[k]);
      (*list)[k] = nullptr;
    }
    size_t slots = 0;
    if (names.shrink) {
      if (auto shrunk = static_cast<Image_Header_List>(realloc(*list, (n + 1) * sizeof(Image_Header*)))) {
        *list = shrunk;
        slots = n + 1;
      }
    }
    Keep(*list, n, slots);
    return true;
  }
  // Every record holds one image at the least: a list of more records than
  // the images one file may give is refused before they are made (100,000
  // per-frame items made as many records, 600 MB, before the count of their
  // images refused the file).
  if (n > static_cast<size_t>(kFileMaxImages)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "too many images! (%zu records, Maximum of %lld images at a time)", n,
              static_cast<long long>(kFileMaxImages));
    return false;
  }
  // The array grows by half again at the least, so that records added one
  // at a time are not copied over and over.
  Image_Header_List grown = *list;
  size_t slots = *list == Tally.list && Tally.count == c ? Tally.slots : 0;
  if (slots < n + 1 || malloc_usable_size(*list) < slots * sizeof(Image_Header*)) {
    slots = std::max(n + 1, c + 1 + (c + 1) / 2);
    grown = static_cast<Image_Header_List>(realloc(*list, slots * sizeof(Image_Header*)));
    if (!grown) {
      Report_Alloc_Failure(owner, names.line, names.source, ALLOC_REALLOC, names.list, static_cast<int>(n + 1),
                           static_cast<int>(sizeof(Image_Header*)));
      Image_List_Forget(*list);
      return false;
    }
    for (size_t k = c; k < slots; ++k) grown[k] = nullptr;
    *list = grown;
  }
  if (!model) model = grown[0];
  // The count follows every record placed, so that it is true whenever a
  // copy fails half way; the record is the list's from then on.
  for (size_t k = c; k < n; ++k) {
    auto* record = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    if (!record) {
      Report_Alloc_Failure(owner, names.line, names.source, ALLOC_CALLOC, names.record, 1,
                           static_cast<int>(sizeof(Image_Header)));
      Keep(grown, k, slots);
      return false;
    }
    grown[k] = record;
    Keep(grown, k + 1, slots);
    if (!Vald_Image_Copy_Header(owner, record, model)) return false;
  }
  return true;
}

namespace {

// Adds or frees records as Vald_Image_Header_Adjust_NbSlices says, the sum of
// the records' images given or (`slices` negative) taken here.
int Adjust(Image_Header_List* list, int count, int64_t slices) {
  const size_t c = Count(*list);
  const int64_t sum = slices < 0 ? Image_List_Images(*list, 0, c) : slices;
  Error_Fct(Error_Window, KIND_TRACE1, "Vald_Image_Header_Adjust_NbSlices() -> from:%d to:%d slices", static_cast<int>(c),
            count);
  if (count < 0) return 0;
  const size_t n = static_cast<size_t>(count);
  if (sum == count) return count;
  if (c == 0 && n > 0) return 0;
  const List_Alloc_Names names{kSource, __LINE__, "(*ima_list)", "(*ima_list)[k]", true};
  return Image_List_Resize(Error_Window, list, n, nullptr, names) ? count : 0;
}

}  // namespace

int Vald_Image_Header_Adjust_NbSlices(Image_Header_List* list, int count) { return Adjust(list, count, -1); }

int Vald_Image_Header_Adjust_NbSlices_Known(Image_Header_List* list, int count, int64_t slices) {
  return Adjust(list, count, slices < 0 ? 0 : slices);
}

namespace {

Image_Header_List Header_Read(HWND owner, int32_t stream_length, const char* input, int forced_format, int* format_read) {
  Header_First_Done = 0;
  Conv_Kept_File_Forget();
  // Counts are kept only for the lists of one read, which its caller may
  // free as it likes once it has them.
  struct Tally_Scope {
    List_Tally saved = Tally;
    Tally_Scope() { Keep(nullptr, 0, 0); }
    ~Tally_Scope() {
      const uint64_t changes = Tally.changes, walked = Tally.walked;
      Tally = saved;
      Tally.changes = changes + 1;
      Tally.walked = walked;
    }
  } tally_scope;

  Image_Header_List list = New_List(owner, "head_list", "head_list[0]");
  if (!list) return nullptr;
  Image_Header* head = list[0];
  FILE* trace = nullptr;

  if (stream_length == 0) {
    struct stat st;
    const bool measured = input && stat(input, &st) == 0;
    if (measured && st.st_size > INT32_MAX) {
      // Sizes are kept in 32 bits: larger files are refused, never wrapped.
      Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c File too large (%lld bytes): %s", TEXT_BOLD, TEXT_RED,
                TEXT_NORMAL, TEXT_BLACK, static_cast<long long>(st.st_size), input);
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
    head->file_size = measured ? static_cast<int32_t>(st.st_size) : 0;
    Path_Parts parts = Path_Split(input);
    head->input_type = INPUT_FILE;
    if (!Dup(owner, &head->path, parts.folder.c_str(), "head->path") ||
        !Dup(owner, &head->name, parts.name.c_str(), "head->name") ||
        !Dup(owner, &head->ext, parts.extension.c_str(), "head->ext") ||
        !Dup(owner, &head->input, input, "head->input") ||
        !Dup(owner, &head->file_data, head->input, "head->file_data")) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
    if (Input_Trace_Path[0] && (trace = fopen(Input_Trace_Path, "w")) != nullptr) {
      fprintf(trace, "%s\n", input ? input : "");
      head->input_trace = trace;
    }
  } else {
    head->input_type = INPUT_STREAM;
    head->file_size = stream_length;
    head->input = const_cast<char*>(input);
    if (!Dup(owner, &head->file_data, "from stream", "head->file_data")) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
  }

  // One budget for everything the file makes, its records' headers read
  // within it; every record the read gives shares it.
  File_Budget_Holder budget{File_Budget_New(head->file_size)};
  const File_Budget_Scope budget_scope(budget.budget);

  // A file measured above is not measured again.
  if (forced_format) head->format = static_cast<uint16_t>(forced_format);
  else if (stream_length == 0 && head->file_size > 0)
    head->format = static_cast<uint16_t>(Vald_Image_Format_Get_Measured(owner, input, head->file_size));
  else head->format = static_cast<uint16_t>(Vald_Image_Format_Get(owner, stream_length, input));
  const int format = head->format;
  *format_read = format;

  const Reader_Row& row = Reader_Row_Of(format);
  if (row.header_kind == HEADER_NONE) {
    Report_Unsupported(owner, head);
    if (trace) fclose(trace);
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  if (format == FORMAT_SIENET_SWAPPED && !Swap_Input(owner, head)) {
    if (trace) fclose(trace);
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  Image_Header* handed = list[0];
  list = Reader_Read_Header(owner, row, list);
  if (!list) {  // the reader released the list it was given
    if (trace) fclose(trace);
    return nullptr;
  }
  if (row.further_data_sets) list = Further_Data_Sets(owner, list, handed);

  for (size_t i = 0; list[i]; ++i)
    if (!list[i]->budget) list[i]->budget = File_Budget_Retain(budget.budget);

  if (list[0] && (list[0]->format & FORMAT_NO_PIXEL_DATA)) {
    if (trace) fclose(trace);
    for (size_t i = 0; list[i]; ++i)
      if (list[i]->input_trace == trace) list[i]->input_trace = nullptr;
    return list;
  }

  for (size_t i = 0; list[i]; ++i) {
    const Image_Header* r = list[i];
    if (r->x == 0 || r->y == 0 || r->z == 0 || r->t == 0) {
      Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c Invalid image resolution (x:%c%d%c,y:%c%d%c,z:%c%d%c,t:%c%d%c)",
                TEXT_BOLD, TEXT_RED, TEXT_NORMAL, TEXT_BLACK, TEXT_BLUE, r->x, TEXT_BLACK, TEXT_BLUE, r->y, TEXT_BLACK,
                TEXT_BLUE, r->z, TEXT_BLACK, TEXT_BLUE, r->t, TEXT_BLACK);
      if (trace) fclose(trace);
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
  }

  if (list[0] && list[0]->input_type == INPUT_FILE) {
    struct stat st;
    if (!list[0]->input || stat(list[0]->input, &st) != 0)
      Error_Fct(owner, Error_Kind, "    %c%cERROR:%c%c Func \"stat\" failed in Vald_Image_Header_Read()", TEXT_BOLD,
                TEXT_RED, TEXT_NORMAL, TEXT_BLACK);
  }
  if (trace) {
    const Image_Header* first = list[0];
    if (first && first->input_type == INPUT_FILE && first->file_data && first->input &&
        strcmp(first->file_data, first->input) != 0)
      fprintf(trace, "%s\n", first->file_data);
    fclose(trace);
    for (size_t i = 0; list[i]; ++i)
      if (list[i]->input_trace == trace) list[i]->input_trace = nullptr;
  }

  for (size_t i = 0; list[i]; ++i) {
    if (!Image_Header_PostProc(owner, list[i])) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
    Header_First_Done = 1;
  }
  const size_t n = Count(list);
  for (size_t i = 0; i < n; ++i)
    if (list[i]->image_id == 0) list[i]->image_id = Image_Header_Identifier(list[i]);
  if (n > 1)
    for (size_t i = 0; i < n; ++i) list[i]->image_index = static_cast<int32_t>(i + 1);
  return list;
}

}  // namespace

Image_Header_List Vald_Image_Header_Read(HWND owner, int32_t stream_length, const char* input, int forced_format) {
  Error_Fct(owner, KIND_TRACE2, "in Vald_Image_Header_Read(stream:%d)", stream_length);
  const uint32_t said = Error_Message_Count();
  int format = forced_format;
  Image_Header_List list = Header_Read(owner, stream_length, input, forced_format, &format);
  // A refusal always says why: a reader that gave up without a word is named.
  if (!list && Error_Message_Count() == said)
    Error_Fct(owner, Error_Kind, MK_ERROR "The " MK_BLUE "%s" MK_BLACK " header of " MK_BLUE "%s" MK_BLACK " could not be read!",
              Image_Format_Name(format), stream_length ? "the stream" : input ? input : "");
  return list;
}
