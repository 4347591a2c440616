// Toshiba VF files: a heap of tagged-value blocks ("VF"), allocation tables
// ("AA") and pixel stretches with no directory. The whole file is loaded,
// mapped into an offset-ordered block list, and the VF blocks that start a
// tree are analysed for patient, study, geometry values and image links.
// Unlinked large stretches become images whose row length is guessed.
// "VF" files are big-endian, "FV" files little-endian.
#include "convert/readers/toshiba_vf/toshiba_vf.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "dicom/dicom_add.h"
#include "dicom/dicom_attribute.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/files.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

// Every function below shares this one state. Each file's reading must start with
// Toshiba_VF_Reset_File_State, and reads of two files cannot overlap.
Toshiba_VF_State Toshiba_VF;

namespace {

constexpr const char* kSource = "local_Toshiba_VF";
// The word at offset 4 of a block that marks an allocation table.
constexpr uint32_t kAAMark = 0x01000719;
// When this word is found at a VF block's stated end, its entries continue as a chain.
constexpr uint32_t kTrailerMark = 0xFFFFF002;
// Unclaimed stretches larger than this many bytes are taken as pixel data.
constexpr int32_t kImageStretch = 32768;
// The most values that one entry decodes into the slots.
constexpr int kMaxSlots = 128;

Toshiba_VF_State& S = Toshiba_VF;

// True when [at, at + n) lies in the data.
bool In_Data(int64_t at, int64_t n) { return at >= 0 && n >= 0 && at + n <= S.data_size; }
// No bounds check here; callers test In_Data or the scan limit first.
uint16_t U16(Swab_Mode m, int64_t at) { return Swab_Get_UShort(m, S.data + at); }
uint32_t U32(Swab_Mode m, int64_t at) { return Swab_Get_UInt(m, S.data + at); }
// The 16-bit entry type: always read big-endian, from bytes 6-7 of a "VF"
// entry and bytes 4-5 of an "FV" entry.
uint16_t Entry_Type(Swab_Mode m, int64_t e) { return Swab_Get_UShort(1, S.data + e + (m ? 6 : 4)); }
// The second word of an entry, accepted in either byte order, marks an id entry. The low byte of
// its first word is the id, and its fourth word is the value.
bool Is_Id_Entry(Swab_Mode m, int64_t e) {
  const uint32_t w = U32(m, e + 4);
  return w == 0x00FF0024u || w == 0xFF002400u;
}

VF_Block* Add_Node(uint32_t kind, int32_t offset, int32_t size) {
  auto* b = static_cast<VF_Block*>(calloc(1, sizeof(VF_Block)));
  if (!b) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "block", 1, sizeof(VF_Block));
    return nullptr;
  }
  // The kind goes into the upper 16 bits; every reader compares kind >> 16.
  b->kind = kind << 16;
  b->offset = offset;
  b->size = size;
  // After every node whose offset is not greater.
  VF_Block* after = nullptr;
  for (VF_Block* n = S.block_list; n && n->offset <= offset; n = n->next) after = n;
  // Inserting after the last node of equal or lower offset keeps the list ascending, and keeps
  // blocks with the same offset in the order added. Each insertion walks the list from its head.
  if (!after) {
    b->next = S.block_list;
    if (S.block_list) S.block_list->prev = b;
    S.block_list = b;
  } else {
    b->next = after->next;
    b->prev = after;
    if (after->next) after->next->prev = b;
    after->next = b;
  }
  // nb_block counts every node, handed stretches included.
  ++S.nb_block;
  return b;
}

void Banner(const char* title) {
  const char* eq = "==================================================";
  Error_Fct(Error_Window, KIND_TRACE2, "");
  Error_Fct(Error_Window, KIND_TRACE2, "%s", eq);
  Error_Fct(Error_Window, KIND_TRACE2, "%s", eq);
  Error_Fct(Error_Window, KIND_TRACE2, "%s", title);
  Error_Fct(Error_Window, KIND_TRACE2, "%s", eq);
  Error_Fct(Error_Window, KIND_TRACE2, "%s", eq);
  Error_Fct(Error_Window, KIND_TRACE2, "");
}

}  // namespace

// ---------------------------------------------------------------- block map

int Toshiba_VF_Add_Block_Free(int32_t start, int32_t end) {
  // Covers [start, end); returning end lets the scanner resume there.
  Add_Node(VF_FREE, start, end - start);
  return end;
}

int Toshiba_VF_Add_Block_VF(Swab_Mode m, int32_t p) {
  // The header words at 8, 10 and 14 are offsets from the block start. Id entries run from o1 to
  // o2, and the tag area ends at o4.
  const int64_t o1 = U16(m, p + 8), o2 = U16(m, p + 10), o4 = U16(m, p + 14);
  // Only the first VF block, found while the list is still empty, decides inline_images. Its id
  // entry 5 with value 0 sets it to 1; any other value sets it to 0.
  if (!S.block_list) {
    for (int64_t e = p + o1; e < p + o2 && In_Data(e, 16); e += 16) {
      if (Is_Id_Entry(m, e) && (U32(m, e) & 0xFF) == 5) S.inline_images = U32(m, e + 12) == 0 ? 1 : 0;
    }
  }
  // Without the trailer, the block ends at p + o4.
  int64_t end = p + o4;
  if (In_Data(end, 4) && U32(m, end) == kTrailerMark) {
    // A chain of entries, each giving the next one's offset; a chain that
    // leaves the data or does not end within as many steps as the data
    // holds entries ends the block at the end of the data.
    int64_t e = p + o4;
    end = S.data_size;
    for (int64_t steps = S.data_size / 16 + 1; steps > 0 && In_Data(e, 16); --steps) {
      const uint32_t v = U32(m, e + 12);
      if (v == 0) {
        end = e + 16;
        break;
      }
      // Each entry normally names the one right after it, that is, p + v equals e + 16. A jump
      // elsewhere is reported but still followed. A value of 0 ends the block just after that
      // entry.
      if (p + int64_t{v} != e + 16)
        Error_Fct(Error_Window, Error_Kind, "mismatch at offset:0x%08X", static_cast<uint32_t>(e));
      e = p + int64_t{v};
    }
  }
  // -2 means no memory; otherwise the scan resumes at the returned end.
  if (!Add_Node(VF_VF, p, static_cast<int32_t>(end - p))) return -2;
  return static_cast<int32_t>(end);
}

int Toshiba_VF_Add_Block_AA(Swab_Mode m, int32_t p) {
  // The table starts 32 bytes in and has 16-byte entries. Entry 0 holds the entry count n at +12.
  // Entry 1 holds the used count at +12 and the first chain index at +2. Entry 2 holds the free
  // count at +12.
  const int64_t t = int64_t{p} + 32;
  if (!In_Data(t, 48)) return -1;
  const uint32_t n = U32(m, t + 12);
  const uint32_t used = U32(m, t + 16 + 12);
  const uint32_t first = U16(m, t + 16 + 2);
  const uint32_t free_count = U32(m, t + 32 + 12);
  const int32_t bytes = static_cast<int32_t>(U32(m, p + 12));
  // Used plus free plus the three header entries must make n: n 10 with 4 used and 3 free passes.
  // A mismatch returns -1, and the scanner then treats these bytes as free.
  if (int64_t{used} + free_count + 3 != n) return -1;
  // The table must lie within the data.
  if (!In_Data(t, int64_t{16} * n)) return -1;
  // The node spans the 32-byte head and the n entries: 16 * (n + 2) bytes.
  if (!Add_Node(VF_AA, p, static_cast<int32_t>(16 * (int64_t{n} + 2)))) return -2;
  Error_Fct(Error_Window, KIND_TRACE2, "AA   [%08X] (%d used, for %d bytes)", p, static_cast<int>(used), bytes);
  uint32_t index = first;
  // Each chained entry hands out a stretch (offset at +4, size at +12) and names the next index at
  // +2. Index 1 ends the chain, an index of n or more stops it, and at most n steps guard against
  // a cycle.
  for (uint32_t steps = 0; index != 1 && index < n && steps < n; ++steps) {
    const int64_t e = t + 16 * int64_t{index};
    if (!Add_Node(VF_HANDED, static_cast<int32_t>(U32(m, e + 4)), static_cast<int32_t>(U32(m, e + 12)))) return -2;
    index = U16(m, e + 2);
  }
  // The scan resumes after the table's last entry.
  return static_cast<int32_t>(t + 16 * int64_t{n});
}

int Toshiba_VF_Step_1(Swab_Mode m, int32_t file_size) {
  // The data is walked in 4-byte steps. Bytes that no block claims gather into one open stretch,
  // which becomes a free node when a block is found or the data ends.
  int64_t p = 0;
  int64_t open = 0;  // start of the open free stretch; 0: none
  auto close_free = [&](int64_t at) {
    if (!open) return;
    Error_Fct(Error_Window, KIND_TRACE2, "--   [%08X]", static_cast<uint32_t>(open));
    Toshiba_VF_Add_Block_Free(static_cast<int32_t>(open), static_cast<int32_t>(at));
    open = 0;
  };
  // The scan stays within both the given size and the bytes loaded.
  const int64_t size = std::min<int64_t>(file_size, S.data_size);
  while (p < size) {
    // A VF block needs more than 32 bytes left, its mark at p, four zero words from 16 to 28 and a
    // nonzero tag end at 14.
    if (p + 32 < size && U16(m, p) == 0x5646 && U32(m, p + 16) == 0 && U32(m, p + 20) == 0 &&
        U32(m, p + 24) == 0 && U32(m, p + 28) == 0 && U16(m, p + 14) != 0) {
      const int end = Toshiba_VF_Add_Block_VF(m, static_cast<int32_t>(p));
      if (end == -2) break;  // no memory: the scan stops
      // The free stretch is closed after the block is added, so it ends where the block starts.
      close_free(p);
      // The kind byte at offset 2 is counted for the trace.
      const uint8_t kind = S.data[p + 2];
      Error_Fct(Error_Window, KIND_TRACE2, "VF%02X [%08X]", kind, static_cast<uint32_t>(p));
      ++S.nb_vf_kind[kind];
      p = end;
      continue;
    }
    if (p + 32 < size && U32(m, p + 4) == kAAMark) {
      const int end = Toshiba_VF_Add_Block_AA(m, static_cast<int32_t>(p));
      if (end == -2) break;
      // A rejected table (-1) falls through, and its 4 bytes join the free stretch.
      if (end >= 0) {
        close_free(p);
        p = end;
        continue;
      }
    }
    if (!open) open = p;
    p += 4;
  }
  close_free(p);
  Banner("======  Step 1: Tag images =======================");
  for (VF_Block* b = S.block_list; b; b = b->next)
    if ((b->kind >> 16) == VF_FREE && b->size > kImageStretch) b->kind = VF_IMAGE << 16;
  for (int k = 0; k < 256; ++k)
    if (S.nb_vf_kind[k]) Error_Fct(Error_Window, KIND_TRACE2, "%3d VF%02X", static_cast<int>(S.nb_vf_kind[k]), k);
  return S.nb_block;
}

VF_Block* Toshiba_VF_Find_Block(Image_Header_List list, int32_t offset) {
  // Offset 0 stands for no link and is not searched.
  if (offset == 0) return nullptr;
  if (list && list[0] && offset > list[0]->file_size) {
    Error_Fct(Error_Window, KIND_TRACE2, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " next > file_size [%08X]", offset);
    return nullptr;
  }
  // The list is sorted, so the walk stops at the first larger offset. Only an exact start matches,
  // and it is the first node added with that offset.
  for (VF_Block* b = S.block_list; b; b = b->next) {
    if (b->offset < offset) continue;
    if (b->offset == offset) return b;
    break;
  }
  Error_Fct(Error_Window, KIND_TRACE2, MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Unable to locate block [%08X]", offset);
  return nullptr;
}

void Toshiba_VF_Stool_List(const char* prefix, uint32_t kind) {
  static const char* const kLabels[] = {"--", "VF", "AA", "II", "BB"};
  int k = 0;
  for (VF_Block* b = S.block_list; b; b = b->next, ++k) {
    const int16_t label = static_cast<int16_t>(b->kind >> 16);
    Error_Fct(Error_Window, kind, "%s[%04d] %s [%08X] size:%08X", prefix, k,
              label >= 0 && label <= 4 ? kLabels[label] : "??", b->offset, b->size);
  }
}

int Toshiba_VF_Free_Blocks() {
  int n = 0;
  while (S.block_list) {
    VF_Block* next = S.block_list->next;
    // Each node's block_data is freed with it. The returned count lets the caller check it against
    // nb_block.
    free(S.block_list->block_data);
    free(S.block_list);
    S.block_list = next;
    ++n;
  }
  S.nb_block = 0;
  return n;
}

// ---------------------------------------------------------- patient database

namespace {

// The search starts at byte 1536 and reads on in 512-byte chunks.
constexpr int kDbStart = 1536;
constexpr int kDbChunk = 512;
constexpr int kKeyMax = 79;
// This marker is looked for only in the first chunk. The first record key starts 20 bytes after
// the marker's start, one byte past its 19 characters.
constexpr const char kRelease[] = "RELEASE_NUM_REC1.00";

uint16_t U16_Of(Swab_Mode m, const uint8_t* at) { return Swab_Get_UShort(m, at); }

// Database keys use '.' where image names use '_': "1.2.3" becomes "1_2_3".
std::string Dotless(std::string s) {
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

// One item of the found record into the image record; false after a memory
// error (reported).
bool Apply_Item(HWND owner, Swab_Mode m, int code, const uint8_t* v, int size, std::string* family,
                std::string* given, Image_Header* ima) {
  // Text stops at the first NUL or at the item size. Code 2 only stores the family name, which
  // code 3 joins to the given name while no name is recorded. With family and given both held,
  // code 7 becomes the series comment; otherwise it replaces the patient name. Dates and times
  // fill only undefined fields.
  const std::string text(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), size));
  const char* t = text.c_str();
  switch (code) {
    case 1:
      Error_Fct(owner, Dump_Kind, "01 patient ID:    %s", t);
      return Record_Text_Fill(owner, &ima->g3.patient_ID, t, "ima->g3.patient_ID", __LINE__, kSource);
    case 2:
      Error_Fct(owner, Dump_Kind, "02 ?:             %s", t);
      *family = text.substr(0, 127);
      return true;
    case 3:
      Error_Fct(owner, Dump_Kind, "03 patient name:  %s", t);
      if (ima->g3.patient_name.nb_part == 0) {
        *given = text.substr(0, 127);
        if (!family->empty())
          Make_Vald_Name_From_Parts(&ima->g3.patient_name, family->c_str(), given->c_str(), nullptr, nullptr,
                                    nullptr);
        else
          Make_Vald_Name_From_Str(&ima->g3.patient_name, t, 0);
      }
      return true;
    case 4:
      Error_Fct(owner, Dump_Kind, "04 patient birth: %s", t);
      if (ima->g3.birth_date.state == DT_UNDEFINED) Vald_Date_Set_Str(&ima->g3.birth_date, t, "mm/dd/yyyy");
      return true;
    case 5:
      if (size >= 4) Error_Fct(owner, Dump_Kind, "05 ?:   %f", static_cast<double>(Swab_Get_Float(m, v)));
      return true;
    case 6: Error_Fct(owner, Dump_Kind, "06 ?:             %s", t); return true;
    case 7:
      if (!family->empty() && !given->empty())
        return Record_Text_Fill(owner, &ima->g1.series_comment, t, "ima->g1.series_comment", __LINE__, kSource);
      Error_Fct(owner, Dump_Kind, "07 patient name:  %s", t);
      Vald_Name_Free(&ima->g3.patient_name);
      Make_Vald_Name_From_Str(&ima->g3.patient_name, t, 0);
      return true;
    case 12:
      Error_Fct(owner, Dump_Kind, "0C Exam date:     %s", t);
      if (ima->g1.study_date.state == DT_UNDEFINED) Vald_Date_Set_Str(&ima->g1.study_date, t, "mm/dd/yyyy");
      return true;
    case 13:
      Error_Fct(owner, Dump_Kind, "0D Exam time:     %s", t);
      if (ima->g1.study_time.state == DT_UNDEFINED) Vald_Time_Set_Str(&ima->g1.study_time, t, "hh:mm:ss");
      return true;
    case 14: Error_Fct(owner, Dump_Kind, "0E ?:             %s", t); return true;
    case 15: Error_Fct(owner, Dump_Kind, "0F ?:             %s", t); return true;
    case 16: Error_Fct(owner, Dump_Kind, "10 Exam date:     %s", t); return true;
    case 17: Error_Fct(owner, Dump_Kind, "11 ?:   %s", t); return true;
    case 18:
      // An 8-byte item 18 is two words that are only dumped; any other size is the study comment.
      if (size == 8) {
        Error_Fct(owner, Dump_Kind, "12 ?:   %08X  %08X", Swab_Get_UInt(m, v), Swab_Get_UInt(m, v + 4));
        return true;
      }
      Error_Fct(owner, Dump_Kind, "12 comment:     %s", t);
      return Record_Text_Fill(owner, &ima->g1.study_comment, t, "ima->g1.study_comment", __LINE__, kSource);
    case 23:
      if (size >= 4) Error_Fct(owner, Dump_Kind, "17 ?:   %08X", Swab_Get_UInt(m, v));
      return true;
    default: return true;
  }
}

enum Db_Result { DB_NEXT_CHUNK, DB_FOUND, DB_FAILED };

// The records of one chunk. A key or item that runs past the chunk, and a
// key too long for its buffer, end the chunk: records are not followed
// across chunks.
Db_Result Db_Chunk(HWND owner, Swab_Mode m, const uint8_t* c, int len, int64_t pos, int chunks,
                   const std::string& image_key, Image_Header* ima) {
  // Chunks after the first must start with a record at byte 0. The first chunk starts after the
  // release marker and moves on to the next chunk when the marker is missing.
  int at = 0;
  if (chunks == 0) {
    const void* r = memmem(c, len, kRelease, sizeof kRelease - 1);
    if (!r) return DB_NEXT_CHUNK;
    at = static_cast<int>(static_cast<const uint8_t*>(r) - c) + 20;
  }
  if (at >= len || !isdigit(c[at])) return DB_NEXT_CHUNK;
  for (;;) {
    int k = at;
    // The key runs up to the first byte below 32. Any byte other than a digit or '.' before that
    // rejects the chunk.
    while (k < len && c[k] >= 32) {
      if (!isdigit(c[k]) && c[k] != '.') return DB_NEXT_CHUNK;
      ++k;
    }
    // k stays on that first byte below 32, which is also where the first item's code begins.
    if (k >= len || k - at > kKeyMax) return DB_NEXT_CHUNK;
    const std::string key(reinterpret_cast<const char*>(c + at), k - at);
    Error_Fct(owner, KIND_TRACE3, "pos:0x%06X, offset:0x%06X, size:%d, block: %s", static_cast<uint32_t>(pos),
              (chunks + 1) * kDbChunk + at, static_cast<int>(key.size()), key.c_str());
    // The match is on a prefix: the image key "1_2_3_4" matches the record key "1.2.3".
    const bool found = image_key.compare(0, key.size(), Dotless(key)) == 0;
    if (found) {
      if (!Record_Text_Fill(owner, &ima->g1.study_ID, key.c_str(), "ima->g1.study_ID", __LINE__, kSource))
        return DB_FAILED;
      Error_Fct(owner, KIND_TRACE2, "Found: %s at pos [%08X]", image_key.c_str(), at);
    }
    std::string family, given;
    bool ended = false;  // by code 23
    // Each item is a 2-byte code, a 2-byte size and size bytes of value. A size of zero or over
    // 127, a code over 256, or an item running past the chunk ends the items.
    while (k + 4 <= len) {
      const int code = U16_Of(m, c + k), size = U16_Of(m, c + k + 2);
      if (size == 0 || size > 127 || code > 256 || k + 4 + size > len) break;
      const uint8_t* v = c + k + 4;
      // Items of other records are walked only to reach the next record.
      if (found) {
        std::string line;
        char hex[8];
        for (int i = 0; i < size; ++i) {
          snprintf(hex, sizeof hex, " " MK_BLUE "%02X", v[i]);
          line += hex;
        }
        Error_Fct(owner, KIND_TRACE2, "code:%02X, (size:%-2d) %s", code, size, line.c_str());
        if (!Apply_Item(owner, m, code, v, size, &family, &given, ima)) return DB_FAILED;
      }
      k += 4 + size;
      // Item 23 closes a record, and the next record must follow at once.
      if (code == 23) {
        ended = true;
        break;
      }
    }
    // The found record ends the search even when its items stopped early.
    if (found) return DB_FOUND;
    // A record that did not close with item 23, or is not followed by two digits inside the chunk,
    // ends this chunk.
    if (!ended || k + 2 > len || !isdigit(c[k]) || !isdigit(c[k + 1])) return DB_NEXT_CHUNK;
    at = k;
  }
}

}  // namespace

int Toshiba_VF_Read_db_A(HWND owner, Reader_Input& db, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "In Toshiba_VF_Read_db_A()");
  const char* name = ima->name ? ima->name : "";
  // Only names with "un" at positions 1 and 2 are looked up: "xun1.2.3" searches for the key
  // "1_2_3".
  if (strlen(name) < 3 || name[1] != 'u' || name[2] != 'n') return 0;
  const std::string image_key = Dotless(name + 3);
  // The image file's byte order is used for the database too, so the caller must have set
  // pix_swap.
  const Swab_Mode m = ima->g2.pix_swap;
  const int64_t size = db.Size();
  // A file of at most 1536 bytes is not sought; the check below then reports the key as not found.
  if (size > kDbStart && !db.Seek(kDbStart, __LINE__)) return 0;
  uint8_t chunk[kDbChunk];
  for (int chunks = 0;; ++chunks) {
    const int64_t pos = std::max<int64_t>(db.Tell(), kDbStart);
    // Fewer than 11 bytes left ends the search with a warning and 0.
    if (pos + 10 >= size) {
      Error_Fct(owner, Warning_Kind,
                "\t" MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " We where unable to find \"%s\" in the database", name);
      return 0;
    }
    // The last chunk may be shorter than 512 bytes.
    const int len = static_cast<int>(std::min<int64_t>(kDbChunk, size - pos));
    if (!db.Read(chunk, len, __LINE__)) return 0;
    switch (Db_Chunk(owner, m, chunk, len, pos, chunks, image_key, ima)) {
      case DB_FOUND: return 1;
      case DB_FAILED: return 0;
      case DB_NEXT_CHUNK: break;
    }
  }
}

// ------------------------------------------------------------- image records

namespace {

// The record for the next image: the first while none was added, else a
// new copy of the first appended to the list (one image, no offset table).
Image_Header* Next_Record(Image_Header_List* list) {
  if (S.nb_ima == 0) return (*list)[0];
  // Counts up to the null entry. The list grows by the record plus a terminator, which is set
  // before calloc so the list stays terminated if it fails.
  int n = 0;
  while ((*list)[n]) ++n;
  auto grown = static_cast<Image_Header_List>(realloc(*list, (n + 2) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_REALLOC, "ima_list", n + 2, sizeof(Image_Header*));
    return nullptr;
  }
  *list = grown;
  grown[n + 1] = nullptr;
  auto* rec = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!rec) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "(*ima_list)[k]", 1, sizeof(Image_Header));
    return nullptr;
  }
  grown[n] = rec;
  if (!Vald_Image_Copy_Header(Error_Window, rec, grown[0])) return nullptr;
  // The copy carries every value applied to the first record so far, but lists nothing in the
  // input trace.
  rec->input_trace = nullptr;
  free(rec->ima_offset_vect);
  rec->ima_offset_vect = nullptr;
  rec->z = rec->t = 1;
  return rec;
}

void Dump_Added(Image_Header* ima, int count, int32_t offset, int32_t size, bool with_number) {
  Error_Fct(Error_Window, Dump_Kind, MK_BOLD "----- ----- Toshiba VF Header ----- -----");
  Error_Fct(Error_Window, Dump_Kind, "x:      %d", ima->x);
  Error_Fct(Error_Window, Dump_Kind, "y:      %d", ima->y);
  Error_Fct(Error_Window, Dump_Kind, "nb ima: %d", count);
  if (with_number)
    Error_Fct(Error_Window, KIND_TRACE2, MK_WHITE "Add image:" MK_BLACK " series:%d ima:%d start:%08x size:%08x (%d x %d)",
              S.series_number, S.image_number, offset, size, ima->x, ima->y);
  else
    Error_Fct(Error_Window, KIND_TRACE2, MK_WHITE "Add image:" MK_BLACK " series:%d start:%08x size:%08x (%d x %d)",
              S.series_number, offset, size, ima->x, ima->y);
}

int64_t File_Size_Of(const char* path) {
  struct stat st;
  // 0 when stat fails, so the bound check then rejects any image of nonzero size in the external
  // file.
  return stat(path, &st) == 0 ? st.st_size : 0;
}

}  // namespace

int Toshiba_VF_Height(int samples, int width) {
  // Rows grow from 32 in steps of 2 while two more rows fit the samples, up to 514. For example,
  // 65536 samples at width 256 give 256 rows, and width 0 gives 514.
  int h = 32;
  while (int64_t{h + 2} * width <= samples && h < 514) h += 2;
  return h;
}

int Toshiba_VF_Guess_Width(Swab_Mode m, HWND owner, const uint8_t* samples, int32_t bytes) {
  // Samples are 2 bytes each, and the count is rounded down to even.
  int64_t n = bytes / 2;
  n &= ~int64_t{1};
  // Exactly 65536 samples are taken as 256 wide without a search.
  if (n == 65536) return 256;
  // Even widths from about half the square root of the sample count up to four times that are
  // tried: 131072 samples give s 181, w0 180 and widths 180 to 718.
  const int s = static_cast<int>(std::sqrt(static_cast<double>(n / 4)));
  const int w0 = 2 * (s / 2);
  double best = 1e10, worst = -1;
  int best_w = 0;
  for (int w = w0; w > 0 && w < 4 * w0; w += 2) {
    // For each width, a row is compared with the next every 8 rows from a quarter of the way down,
    // skipping pairs with a value of 254. The right width lines rows up and gives the smallest sum
    // of differences.
    const int64_t r = n / w, q = r / 4;
    double sum = 0;
    if (q > 0) {
      for (int64_t j = 0; j <= ((2 * q - 1) >> 3); ++j) {
        const int64_t k = q + 8 * j;
        if ((k + 2) * w > n) break;
        const uint8_t* a = samples + 2 * k * w;
        const uint8_t* b = a + 2 * w;
        for (int c = 0; c < w; ++c) {
          const int va = Swab_Get_Short(m, a + 2 * c), vb = Swab_Get_Short(m, b + 2 * c);
          if (va != 254 && vb != 254) sum += std::abs(va - vb);
        }
      }
    }
    if (sum < best) {
      best = sum;
      best_w = w;
    }
    if (sum > worst) worst = sum;
  }
  const double delta = worst - best;
  Error_Fct(owner, KIND_TRACE2, "x:%d delta:%.4f", best_w, delta);
  // Only a clear winner, whose sum is more than 3000 below the worst, is returned; otherwise the
  // result is 0. Fewer than 16 samples leave w0 at 0, so no width is tried and 0 results.
  if (delta > 3000) return best_w;
  Error_Fct(owner, KIND_TRACE2, "min -> x:%d coher:%.4f", best_w, best);
  return 0;
}

int Toshiba_VF_Add_Image(Image_Header_List* list, int32_t offset, int32_t size) {
  Image_Header* first = (*list)[0];
  // When images lie outside this file, a link to offset 0xC000 switches to the external file: the
  // input name, a dot and the number from tag 110, so "/d/IMG" with 3 gives "/d/IMG.3". The mode
  // holds until the next root block resets it.
  if (!S.inline_images && offset == 0xC000) {
    S.ext_mode = 1;
    snprintf(S.ext_path, sizeof S.ext_path, "%s.%d", first->input ? first->input : "", S.ext_number);
    if (!File_Exists(S.ext_path))
      Error_Fct(Error_Window, Warning_Kind, MK_WARNING_BARE " Unable to open: " MK_BLUE "%s", S.ext_path);
    S.ext_size = File_Size_Of(S.ext_path);
  }
  const int64_t limit = S.ext_mode ? S.ext_size : S.data_size;
  // A stretch beyond the bytes of the file in use yields 0 and no record.
  if (offset < 0 || size < 0 || int64_t{offset} + size > limit) return 0;
  Image_Header* ima = Next_Record(list);
  if (!ima) return 0;
  ++S.nb_ima;
  ima->x = static_cast<uint16_t>(S.size_x);
  ima->y = static_cast<uint16_t>(S.size_y);
  ima->ima_offset = offset;
  if (S.ext_mode && !Record_Text_Replace(Error_Window, &ima->file_data, S.ext_path, "ima->file_data", __LINE__, kSource))
    return 0;
  // Numbers and geometry come from the state the tags left, so the tags a record needs must be
  // applied before the image link.
  ima->g1.series_num = S.series_number;
  ima->g1.image_num = S.image_number++;
  // scan_type is 16 only for a description of exactly "LOC", and bit 2 is added when it contains
  // "SAG".
  ima->scan_type = strcmp(S.series_desc_text, "LOC") == 0 ? 16 : 0;
  if (strstr(S.series_desc_text, "SAG")) ima->scan_type |= 2;
  if (S.series_desc_text[0] && !Record_Text_Replace(Error_Window, &ima->g1.series_comment, S.series_desc_text,
                                                    "ima->g1.series_comment", __LINE__, kSource))
    return 0;
  if (S.series_comment_text[0] && !Record_Text_Replace(Error_Window, &ima->g1.image_comment, S.series_comment_text,
                                                       "ima->g1.image_comment", __LINE__, kSource))
    return 0;
  ima->g4.table_position = S.image_pos;
  ima->g1.size.z = S.thickness;
  ima->g1.orient_h = S.dir_x;
  // A nonzero y direction is used negated and sets bit 32. Otherwise the vertical axis is the
  // cross product of the x direction with the z direction, taking z with x negated, and with y
  // negated unless its size is over 0.8.
  if (S.dir_y.x != 0 || S.dir_y.y != 0 || S.dir_y.z != 0) {
    ima->g1.orient_v = Vect_Negate(S.dir_y);
    ima->scan_type |= 32;
  } else {
    Vect z = S.dir_z;
    z.x = -z.x;
    if (!(std::fabs(z.y) > 0.8f)) z.y = -z.y;
    ima->g1.orient_v = Vect_Cross(z, S.dir_x);
  }
  ima->g1.orient_n = Vect_Cross(ima->g1.orient_h, ima->g1.orient_v);
  // The slice position projected on the image plane through the origin,
  // then moved along the normal by the image's position.
  Vect p;
  // x and y of the slice point are negated before projecting.
  Vect_Make(p, -S.slice_point.x, -S.slice_point.y, S.slice_point.z, 0);
  Matrix mat;
  const Vect* rows[3] = {&ima->g1.orient_h, &ima->g1.orient_v, &ima->g1.orient_n};
  for (int r = 0; r < 3; ++r) {
    mat.v[0 + r] = rows[r]->x;
    mat.v[4 + r] = rows[r]->y;
    mat.v[8 + r] = rows[r]->z;
  }
  Vect q = Matrix_Vect_Mult(mat, p);
  // Dropping the normal component puts the point on the image plane through the origin.
  q.z = 0;
  Matrix inv;
  Matrix_Inverse(mat, inv);
  ima->g1.org = Vect_Add(Matrix_Vect_Mult(inv, q), Vect_Mult_Scalar(ima->g1.orient_n, S.image_pos));
  ima->g1.dim.x = S.fov_x;
  ima->g1.dim.y = S.fov_y;
  // A series time of 0 sets nothing, and image date and time fill only undefined fields.
  if (S.series_seconds != 0) {
    if (ima->g1.image_date.state == DT_UNDEFINED) Vald_Date_Set_Unix(&ima->g1.image_date, S.series_seconds);
    if (ima->g1.image_time.state == DT_UNDEFINED) Vald_Time_Set_Unix32(&ima->g1.image_time, S.series_seconds);
  }
  ima->flags |= 0x1 | 0x2;
  Dump_Added(ima, S.nb_ima, offset, size, true);
  return 1;
}

int Toshiba_VF_Add_Stretch_Image(Swab_Mode m, Image_Header_List* list, int32_t start, int32_t size) {
  // Bounds are checked against the loaded data only.
  if (start < 0 || size < 0 || int64_t{start} + size > S.data_size) return 0;
  const int n = S.nb_ima_block;
  // The stretch becomes one record of n images when no image was added yet, the last analysed
  // block gave an image count n, and each of the n equal parts holds at least 200 squared samples.
  // For example, 5242880 bytes with n 10 give parts of 524288 bytes, 262144 samples and a square
  // root of 512.
  if (S.nb_ima == 0 && n != 0 && static_cast<int>(std::sqrt(static_cast<double>((size / 2) / n))) >= 200) {
    const int32_t a = size / n;
    Image_Header* ima = (*list)[0];
    // The width is guessed from the middle part only and used for every part.
    const int w = Toshiba_VF_Guess_Width(m, Error_Window, S.data + start + int64_t{n / 2} * a, a);
    auto* offsets = static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
    if (!offsets) {
      Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "ima->ima_offset_vect", n, 4);
      return 0;
    }
    // Part k starts k * a bytes in, and size / n drops any remainder.
    for (int k = 0; k < n; ++k) offsets[k] = start + k * a;
    free(ima->ima_offset_vect);
    ima->ima_offset_vect = offsets;
    ima->flags |= 0x8000;
    ima->g1.series_num = S.series_number;
    ima->g1.image_num = S.image_number++;
    ima->g4.table_position = S.image_pos;
    ima->x = static_cast<uint16_t>(w);
    ima->y = static_cast<uint16_t>(Toshiba_VF_Height(a / 2, w));
    ima->z = static_cast<uint16_t>(n);
    // The record is taken: a later image of the file gets a record of its own.
    S.nb_ima = 1;
    Dump_Added(ima, ima->z, start, size, false);
    return n;
  }
  // Otherwise the whole stretch is one image, its width guessed from all of it.
  const int w = Toshiba_VF_Guess_Width(m, Error_Window, S.data + start, size);
  Image_Header* ima = Next_Record(list);
  if (!ima) return 0;
  ++S.nb_ima;
  ima->flags |= 0x8000;
  ima->g1.series_num = S.series_number;
  ima->g1.image_num = S.image_number++;
  ima->g4.table_position = S.image_pos;
  ima->x = static_cast<uint16_t>(w);
  ima->y = static_cast<uint16_t>(Toshiba_VF_Height(size / 2, w));
  ima->ima_offset = start;
  Dump_Added(ima, S.nb_ima, start, size, true);
  return 1;
}

// ------------------------------------------------------------ block analysis

namespace {

// One set is used per analysed block. An entry whose decode writes nothing leaves the previous
// entry's values for Apply_Tag to read.
struct Slots {
  int32_t ints[kMaxSlots] = {};
  float floats[kMaxSlots] = {};
  char text[1024] = {};
};

// The current record: the first while no image was added, else the last
// added one (the next image's record does not exist yet).
Image_Header* Current(Image_Header_List list) { return list[S.nb_ima > 0 ? S.nb_ima - 1 : 0]; }

// Decodes an entry's value into the slots; false when the value would be
// read outside the data.
bool Decode(Swab_Mode m, int64_t e, uint16_t type, uint32_t count, uint32_t value, Slots* s) {
  // Counts below 4 write nothing. A count of 4 holds the value in the entry itself (the fourth
  // word, or its bytes as a float). Larger counts point at count bytes, up to 128 words: count 12
  // reads 3 words at value.
  auto numbers = [&](bool floats) {
    if (count < 4) return true;
    if (count == 4) {
      if (floats) s->floats[0] = Swab_Get_Float(m, S.data + e + 12);
      else s->ints[0] = static_cast<int32_t>(value);
      return true;
    }
    const int64_t k = std::min<int64_t>((int64_t{count} + 3) / 4, kMaxSlots);
    if (!In_Data(value, 4 * k)) return false;
    for (int64_t i = 0; i < k; ++i) {
      if (floats) s->floats[i] = Swab_Get_Float(m, S.data + value + 4 * i);
      else s->ints[i] = Swab_Get_Int(m, S.data + value + 4 * i);
    }
    return true;
  };
  // The value must have want bytes in the data, or the block fails. Slots are written only when
  // the count is exactly want, ints first and then floats.
  auto fixed = [&](uint32_t want, int ints, int floats) {
    if (!In_Data(value, want)) return false;
    if (count != want) return true;
    for (int i = 0; i < ints; ++i) s->ints[i] = Swab_Get_Int(m, S.data + value + 4 * i);
    for (int i = ints; i < ints + floats; ++i) s->floats[i] = Swab_Get_Float(m, S.data + value + 4 * i);
    return true;
  };
  switch (type) {
    case 1: case 4: case 36: case 42: case 50: case 6000: return numbers(false);
    case 5: case 8: case 40: return numbers(true);
    case 3: case 44: {
      // Text lies in the entry when count is 4 or less, else at value. At most 1023 bytes are
      // copied, and the text is always NUL-terminated.
      const uint8_t* from = S.data + (count <= 4 ? e + 12 : value);
      const int64_t n = std::min<int64_t>(count, 1023);
      if (count > 4 && !In_Data(value, n)) return false;
      // Type 3 text starting with byte 0xDF counts as empty.
      if (type == 3 && from[0] == 0xDF) {
        s->text[0] = 0;
        return true;
      }
      memcpy(s->text, from, n);
      s->text[n] = 0;
      return true;
    }
    // Type 6 is read only with a count of 12; other counts write nothing.
    case 6: return count != 12 || fixed(12, 0, 3);
    case 7004: return fixed(12, 0, 3);
    case 7005: return fixed(8, 0, 2);
    case 7000: return fixed(8, 1, 1);
    case 7001: return fixed(28, 7, 0);
    case 7002: return fixed(24, 6, 0);
    default: return true;
  }
}

std::string Local_Date(int32_t seconds) {
  // A value of 0 gives an empty text; others are formatted in local time.
  if (seconds == 0) return {};
  const time_t t = seconds;
  struct tm tm_value;
  char b[64] = "";
  if (localtime_r(&t, &tm_value)) strftime(b, sizeof b, "%d %b %Y  %H:%M:%S", &tm_value);
  return b;
}

bool Apply_Tag(HWND owner, uint32_t tag, const Slots& v, Image_Header* ima) {
  // Patient and study values go into the record given, and series and geometry values into the
  // shared state for the next Add_Image. Only a failed text fill returns false.
  const char* t = v.text;
  switch (tag) {
    // Tag 9 starts a series: the series number grows by 100 (1 becomes 101), images restart at 1
    // and the directions are cleared.
    case 9:
      Vect_Zero(S.dir_x);
      Vect_Zero(S.dir_y);
      Vect_Zero(S.dir_z);
      S.series_number += 100;
      S.image_number = 1;
      return true;
    case 103:
      // The first slot is the row count and the second the column count.
      S.size_y = v.ints[0];
      S.size_x = v.ints[1];
      ++S.size_tags_seen;
      return true;
    case 110: S.ext_number = v.ints[1]; return true;
    case 7113:
      // Stored in tenths: 30 gives image 3.
      Error_Fct(owner, Dump_Kind, "Image Number:           %d", v.ints[0] / 10);
      S.image_number = v.ints[0] / 10;
      return true;
    case 20002: {
      Error_Fct(owner, Dump_Kind, "Study UID:              %s", t);
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(owner, &root);
      // Added as Study Instance UID (0020,000D) only when Image_Attributes_Own succeeds; this tag
      // never fails the block.
      if (Image_Attributes_Own(owner, ima)) DICOM_Attribute_Add(owner, &root, &ima->attribute_list, 0x0020, 0x000D, VR_UI, 1, t);
      return true;
    }
    case 20003:
      Error_Fct(owner, Dump_Kind, "Soft. Version:          %s", t);
      return Record_Text_Fill(owner, &ima->g4.software_version, t, "ima->g4.software_version", __LINE__, kSource);
    case 22001:
      Error_Fct(owner, Dump_Kind, "Study ID:               %s", t);
      return Record_Text_Fill(owner, &ima->g1.study_ID, t, "ima->g1.study_ID", __LINE__, kSource);
    case 22002: case 22028:
      Error_Fct(owner, Dump_Kind, "Patient family name:    %s", t);
      if (t[0]) Make_Vald_Name_From_Parts(&ima->g3.patient_name, t, nullptr, nullptr, nullptr, nullptr);
      return true;
    case 22003: case 22029:
      Error_Fct(owner, Dump_Kind, "Patient first name:     %s", t);
      if (t[0]) Make_Vald_Name_From_Parts(&ima->g3.patient_name, nullptr, t, nullptr, nullptr, nullptr);
      return true;
    case 22012: case 22034:
      Error_Fct(owner, Dump_Kind, "Refering Physician:     %s", t);
      if (t[0]) {
        Vald_Name_Free(&ima->g3.referring_name);
        Make_Vald_Name_From_Str(&ima->g3.referring_name, t, 0);
      }
      return true;
    case 22015:
      // -1 marks no date.
      if (v.ints[0] == -1) return true;
      Error_Fct(owner, Dump_Kind, "Study Date:             %s", Local_Date(v.ints[0]).c_str());
      // These overwrite any date set earlier, including one from the patient database.
      Vald_Date_Set_Unix(&ima->g1.study_date, v.ints[0]);
      Vald_Time_Set_Unix32(&ima->g1.study_time, v.ints[0]);
      return true;
    case 22022: case 22040: {
      char trimmed[1024];
      snprintf(trimmed, sizeof trimmed, "%s", t);
      Str_Trim(trimmed);
      Error_Fct(owner, Dump_Kind, "Hospital Name:          %s", trimmed);
      return Record_Text_Fill(owner, &ima->g3.hospital_name, trimmed, "ima->g3.hospital_name", __LINE__, kSource);
    }
    case 22026: Error_Fct(owner, Dump_Kind, "Nb Images in Study:     %d", v.ints[0]); return true;
    case 22027:
      Error_Fct(owner, Dump_Kind, "Patient ID:              %s", t);
      return Record_Text_Fill(owner, &ima->g3.patient_ID, t, "ima->g3.patient_ID", __LINE__, kSource);
    case 22032:
      Error_Fct(owner, Dump_Kind, "Study Comment:          %s", t);
      return Record_Text_Fill(owner, &ima->g1.study_comment, t, "ima->g1.study_comment", __LINE__, kSource);
    case 43000:
      Error_Fct(owner, Dump_Kind, "Series Comment:         %s", t);
      snprintf(S.series_comment_text, sizeof S.series_comment_text, "%s", t);
      return true;
    case 43201:
      Error_Fct(owner, Dump_Kind, "Series Desc:            %s", t);
      snprintf(S.series_desc_text, sizeof S.series_desc_text, "%s", t);
      return true;
    case 65000:
      if (v.ints[0] == -1) return true;
      Error_Fct(owner, Dump_Kind, "Series date:            %s", Local_Date(v.ints[0]).c_str());
      S.series_seconds = v.ints[0];
      return true;
    case 83000:
      Error_Fct(owner, Dump_Kind, "dir \"z\":                %.2f %.2f %.2f", v.floats[0], v.floats[1], v.floats[2]);
      Vect_Make(S.dir_z, v.floats[0], v.floats[1], v.floats[2], S.dir_z.t);
      return true;
    case 83001: case 166004:
      Error_Fct(owner, Dump_Kind, "dir \"x\":                %.2f %.2f %.2f", v.floats[0], v.floats[1], v.floats[2]);
      Vect_Make(S.dir_x, v.floats[0], v.floats[1], v.floats[2], S.dir_x.t);
      return true;
    case 166005:
      Error_Fct(owner, Dump_Kind, "dir \"y\":                %.2f %.2f %.2f", v.floats[0], v.floats[1], v.floats[2]);
      Vect_Make(S.dir_y, v.floats[0], v.floats[1], v.floats[2], S.dir_y.t);
      return true;
    case 83002:
      // Geometry values are scaled by 1000 on the way in.
      Vect_Make(S.slice_point, v.floats[0] * 1000, v.floats[1] * 1000, v.floats[2] * 1000, S.slice_point.t);
      Error_Fct(owner, Dump_Kind, "Slice pos:              %.2f %.2f %.2f", S.slice_point.x, S.slice_point.y,
                S.slice_point.z);
      return true;
    case 166003:
      S.thickness = v.floats[0] * 1000;
      Error_Fct(owner, Dump_Kind, "Thickness:              %.2f", S.thickness);
      return true;
    case 166007:
      // The second slot is the horizontal field and the first the vertical.
      S.fov_x = v.floats[1] * 1000;
      S.fov_y = v.floats[0] * 1000;
      Error_Fct(owner, Dump_Kind, "Filed Of View:          %.2f %.2f", S.fov_x, S.fov_y);
      return true;
    case 186001:
      S.image_pos = v.floats[0] * 1000;
      Error_Fct(owner, Dump_Kind, "Image pos \"d\":          %.2f", S.image_pos);
      return true;
    default: return true;
  }
}

}  // namespace

// -------------------------------------------------------------------- dumps

namespace {

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 255 characters is cut.
std::string Fmt(const char* format, ...) {
  char b[256];
  va_list args;
  va_start(args, format);
  vsnprintf(b, sizeof b, format, args);
  va_end(args);
  return b;
}

// The value of a tagged entry as the block dump shows it; "" for none.
std::string Dump_Value(Swab_Mode m, int64_t e, uint16_t type, uint32_t count, uint32_t value) {
  // Values of up to 4 bytes lie in the entry. Larger ones are read from value, at most 16 words or
  // 100 characters.
  const bool in_place = count <= 4;
  auto words = [&](int64_t max, auto one) {
    std::string out;
    if (in_place) return one(e + 12);
    for (int64_t i = 0; i < std::min<int64_t>((int64_t{count} + 3) / 4, max) && In_Data(value + 4 * i, 4); ++i)
      out += one(value + 4 * i);
    return out;
  };
  auto fixed = [&](uint32_t want, const char* error, auto body) -> std::string {
    // A count other than the fixed size shows an error text in place of the value.
    if (count != want) return MK_RED "ERROR:" MK_BLACK " " + std::string(error);
    return In_Data(value, want) ? body() : std::string();
  };
  auto float_at = [&](int64_t at) { return static_cast<double>(Swab_Get_Float(m, S.data + at)); };
  switch (type) {
    case 1:
      if (count == 4) {
        // A 4-byte type 1 value is shown as a local date, or as nothing when it is -1; longer type
        // 1 values are shown as integers.
        if (static_cast<int32_t>(value) == -1) return {};
        return Local_Date(static_cast<int32_t>(value));
      }
      [[fallthrough]];
    case 4: case 36: case 42: case 50: case 6000:
      return words(16, [&](int64_t at) { return Fmt(in_place ? " %-d" : " %-8d", Swab_Get_Int(m, S.data + at)); });
    case 5: case 8: case 40:
      return words(16, [&](int64_t at) { return Fmt(" %-16.8g", float_at(at)); });
    case 6002: return words(16, [&](int64_t at) { return Fmt(" %08X", U32(m, at)); });
    case 3: case 44: {
      const int64_t from = in_place ? e + 12 : value;
      const int64_t n = in_place ? count : std::min<int64_t>(count, 100);
      std::string out;
      for (int64_t i = 0; i < n && In_Data(from + i, 1); ++i) {
        const uint8_t c = S.data[from + i];
        // A NUL shows as a red bar and other unprintable bytes as a red dot.
        if (c == 0) out += MK_RED "|" MK_BLACK;
        else if (c < 32 || c > 126) out += MK_RED "." MK_BLACK;
        else out += static_cast<char>(c);
      }
      return out;
    }
    case 6:
      if (count != 12 || !In_Data(value, 12)) return {};
      return Fmt(" %-12.9f %-12.9f %-12.9f", float_at(value), float_at(value + 4), float_at(value + 8));
    case 7000:
      return fixed(8, "Expecting 8 bytes",
                   [&] { return Fmt(" %-d %-16.8g", Swab_Get_Int(m, S.data + value), float_at(value + 4)); });
    case 7005:
      return fixed(8, "Expecting 8 bytes", [&] { return Fmt(" %-16.8g %-16.8g", float_at(value), float_at(value + 4)); });
    case 7004:
      return fixed(12, "Expecting 12 bytes", [&] {
        return Fmt(" %-16.8g %-16.8g %-16.8g", float_at(value), float_at(value + 4), float_at(value + 8));
      });
    case 7002:
    case 7001: {
      const uint32_t want = type == 7001 ? 28 : 24;
      return fixed(want, type == 7001 ? "Expecting 28 bytes" : "Expecting 24 bytes", [&] {
        std::string out;
        for (uint32_t i = 0; i < want; i += 4) out += Fmt(" %-d", Swab_Get_Int(m, S.data + value + i));
        return out;
      });
    }
    case 34: return MK_RED "link image" MK_BLACK;
    case 0xF002: return MK_RED "link blocks" MK_BLACK;
    default: return {};
  }
}

// These are the types the block dump prints; entries of other types are skipped.
bool Dumped_Type(uint16_t type) {
  switch (type) {
    case 1: case 3: case 44: case 4: case 36: case 42: case 50: case 6000: case 5: case 8: case 40: case 6:
    case 7000: case 7001: case 7002: case 7004: case 7005: case 6002: case 34: case 0xF002: return true;
    default: return false;
  }
}

}  // namespace

void Stool_VF(Swab_Mode m, const VF_Block* node, const char* prefix, uint32_t kind) {
  // The tag area ends at o3 when nonzero, else at o4, as in the analysis.
  const int64_t p = node->offset;
  if (!In_Data(p, 32)) return;
  HWND owner = Error_Window;
  Error_Fct(owner, kind, "%s---------- Stool_VF (start) ----------------", prefix);
  Error_Fct(owner, kind, "%sVF%02X  [" MK_BLUE "%08X" MK_BLACK "] --> (link=%08X) (%d child)", prefix, S.data[p + 2],
            static_cast<uint32_t>(p), node->code, node->nb_child);
  const int o1 = U16(m, p + 8), o2 = U16(m, p + 10), o3 = U16(m, p + 12), o4 = U16(m, p + 14);
  Error_Fct(owner, kind, "%soffset: %04X %04X %04X %04X", prefix, o1, o2, o3 ? o3 : o4, o4);
  for (int64_t e = p + o1; e < p + o2 && In_Data(e, 16); e += 16)
    if (Is_Id_Entry(m, e) && U32(m, e + 12) != 0)
      Error_Fct(owner, kind, "%s--> id=%02X   val=%08X", prefix, U32(m, e) & 0xFF, U32(m, e + 12));
  for (int64_t e = p + o2; e < p + (o3 ? o3 : o4) && In_Data(e, 16); e += 16) {
    const uint32_t tag = U32(m, e), count = U32(m, e + 8), value = U32(m, e + 12);
    const uint16_t type = Entry_Type(m, e);
    if (value == 0xB8000) {
      Error_Fct(owner, kind, "");
      Error_Fct(owner, kind, "Found: %08x %08x %08x %08X", tag, type, count, value);
      Error_Fct(owner, kind, "");
    }
    // Entries with zero count or value are skipped, as the analysis skips them, and so are
    // undumped types.
    if (count == 0 || value == 0 || !Dumped_Type(type)) continue;
    Error_Fct(owner, kind, MK_YELLOW "%04X" MK_BLACK "%s %08X %08X %08X %08X %s", static_cast<uint32_t>(e - p), prefix,
              tag, type, count, value, Dump_Value(m, e, type, count, value).c_str());
  }
  Error_Fct(owner, kind, "%s---------- Stool_VF (stop) ----------------", prefix);
}

void Stool_01000719(Swab_Mode m, const VF_Block* node, const char* prefix, uint32_t kind) {
  const int64_t p = node->offset, t = p + 32;
  if (!In_Data(t, 48)) return;
  HWND owner = Error_Window;
  const uint32_t n = U32(m, t + 12), used = U32(m, t + 16 + 12);
  Error_Fct(owner, kind, "%s---------- Stool_01000719 (start) ----------------", prefix);
  Error_Fct(owner, kind, "%sAA  [%08X] --> dim=%08X (code=%08X) (%d child) %d tags", prefix, static_cast<uint32_t>(p),
            U32(m, p), node->code, node->nb_child, static_cast<int>(used));
  // Walks the same chain as Toshiba_VF_Add_Block_AA, checking each entry against the data.
  uint32_t index = U16(m, t + 16 + 2);
  for (uint32_t steps = 0; index != 1 && index < n && steps < n && In_Data(t + 16 * int64_t{index}, 16); ++steps) {
    const int64_t e = t + 16 * int64_t{index};
    Error_Fct(owner, kind, "%s    [tag:%04x] %08X  %08X", prefix, index, U32(m, e + 4), U32(m, e + 12));
    index = U16(m, e + 2);
  }
  Error_Fct(owner, kind, "%s---------- Stool_01000719 (stop) ----------------", prefix);
}

void Stool_Unknown(Swab_Mode, const VF_Block* node, const char* prefix, uint32_t kind) {
  HWND owner = Error_Window;
  Error_Fct(owner, kind, "%s---------- Stool_Unknown (start) ----------------", prefix);
  // 16 bytes per row, with gaps after bytes 4, 8 (double) and 12. Bytes beyond the node or the
  // data show as "--" and are left out of the text column.
  for (int64_t row = 0; row < node->size; row += 16) {
    std::string hex = Fmt(MK_GREEN "%04X" MK_BLACK, static_cast<uint32_t>(row)), chars;
    for (int64_t i = 0; i < 16; ++i) {
      const int64_t at = int64_t{node->offset} + row + i;
      const bool inside = row + i < node->size && In_Data(at, 1);
      hex += inside ? Fmt(" %02X", S.data[at]) : std::string(" --");
      if (i == 3 || i == 7 || i == 11) hex += ' ';
      if (i == 7) hex += ' ';
      if (inside) chars += (S.data[at] >= 32 && S.data[at] < 127) ? static_cast<char>(S.data[at]) : '.';
    }
    Error_Fct(owner, kind, "%s%s  %s", prefix, hex.c_str(), chars.c_str());
  }
  Error_Fct(owner, kind, "%s---------- Stool_Unknown (stop) ----------------", prefix);
}

int Step_3_Analyse_VF(Swab_Mode m, Image_Header_List* list, VF_Block* node, int depth) {
  HWND owner = Error_Window;
  // The block is marked used before its links are followed, so a link back to an analysed block is
  // refused instead of looping; a used block is also never taken as a root later.
  if (node->used) {
    Error_Fct(owner, KIND_TRACE2, MK_BOLD MK_RED "ERROR" MK_BLACK " In Step_3_Analyse_VF(), block already used!");
    return 0;
  }
  node->used = 1;
  const int64_t p = node->offset;
  if (!In_Data(p, 32)) return 0;
  const std::string prefix(4 + 4 * depth, ' ');
  const uint8_t kind_byte = S.data[p + 2];
  // Kind 8 blocks get a lighter banner and keep the size tag count.
  const int stars = kind_byte == 8 ? 1 : 3;
  const char* star_line = "%s**********************************************************************";
  for (int i = 0; i < stars; ++i) Error_Fct(owner, KIND_TRACE2, star_line, prefix.c_str());
  Error_Fct(owner, KIND_TRACE2, "%s**************************** VF%02X ************[%08X]**************", prefix.c_str(),
            kind_byte, static_cast<uint32_t>(p));
  for (int i = 0; i < stars; ++i) Error_Fct(owner, KIND_TRACE2, star_line, prefix.c_str());
  if (kind_byte != 8) {
    Error_Fct(owner, KIND_TRACE2, "old count = %d", Toshiba_VF.size_tags_seen);
    Toshiba_VF.size_tags_seen = 0;
  }
  if (Trace_Mode > 0) Stool_VF(m, node, prefix.c_str(), KIND_TRACE2);
  const int64_t o1 = U16(m, p + 8), o2 = U16(m, p + 10), o3 = U16(m, p + 12), o4 = U16(m, p + 14);
  const int64_t tag_end = p + (o3 ? o3 : o4);
  // Id entry 10 gives the image count into which a later stretch image may be split.
  for (int64_t e = p + o1; e < p + o2 && In_Data(e, 16); e += 16)
    if (Is_Id_Entry(m, e) && (U32(m, e) & 0xFF) == 10) S.nb_ima_block = static_cast<uint16_t>(U32(m, e + 12));
  Slots slots;
  // First pass: every tag is applied in entry order before any link is followed, so this block's
  // images and children see all its values.
  for (int64_t e = p + o2; e < tag_end; e += 16) {
    // Leaving the data, or a value that cannot be decoded, stops the block with 0.
    if (!In_Data(e, 16)) return 0;
    const uint32_t tag = U32(m, e), count = U32(m, e + 8), value = U32(m, e + 12);
    if (count == 0 || value == 0) continue;
    if (!Decode(m, e, Entry_Type(m, e), count, value, &slots)) return 0;
    if (!Apply_Tag(owner, tag, slots, Current(*list))) return 0;
  }
  for (int64_t e = p + o2; e < tag_end && In_Data(e, 16); e += 16) {
    const uint32_t tag = U32(m, e), count = U32(m, e + 8), value = U32(m, e + 12);
    const uint16_t type = Entry_Type(m, e);
    if (type == 34 && tag == 7107) {
      Error_Fct(owner, KIND_TRACE2, "%s" MK_RED "Icon" MK_BLACK ": %08x bytes at [%08x]", prefix.c_str(), count, value);
    } else if (type == 34 && tag == 100) {
      if (VF_Block* b = Toshiba_VF_Find_Block(*list, static_cast<int32_t>(value))) ++b->used;
      Error_Fct(owner, KIND_TRACE2, "%sImage: %08x bytes at [%08x]", prefix.c_str(), count, value);
      Toshiba_VF_Add_Image(list, static_cast<int32_t>(value), static_cast<int32_t>(count));
    } else if (type == 0xF002 && int64_t{value} <= S.data_size) {
      if (depth + 1 > TOSHIBA_VF_MAX_DEPTH) continue;
      // A count of 4 is one child offset; otherwise value points at count / 4 offsets. A child's
      // result does not change this block's result.
      if (count == 4) {
        if (VF_Block* child = Toshiba_VF_Find_Block(*list, static_cast<int32_t>(value)))
          Step_3_Analyse_VF(m, list, child, depth + 1);
        continue;
      }
      Error_Fct(owner, KIND_TRACE2, "%s" MK_YELLOW "---- start ---- 00 to %02X ---------", prefix.c_str(), count);
      for (int64_t k = 0; k < count && In_Data(int64_t{value} + k, 4); k += 4) {
        const int32_t at = static_cast<int32_t>(U32(m, value + k));
        Error_Fct(owner, KIND_TRACE2, "%s" MK_GREEN "next: [%08X + %04X] -> [%08x]", prefix.c_str(), value,
                  static_cast<uint32_t>(k), at);
        if (VF_Block* child = Toshiba_VF_Find_Block(*list, at)) Step_3_Analyse_VF(m, list, child, depth + 1);
      }
      Error_Fct(owner, KIND_TRACE2, "%s---- stop ---- 00 to %02X ---------", prefix.c_str(), count);
    }
  }
  return 1;
}

// ------------------------------------------------------------------- reader

void Toshiba_VF_Reset_File_State() {
  // Each file starts from series 1 and image 1, with no directions, and with images taken as
  // inline until the first VF block says otherwise.
  S.nb_ima = 0;
  S.nb_ima_block = 0;
  S.series_number = 1;
  S.image_number = 1;
  Vect_Zero(S.dir_x);
  Vect_Zero(S.dir_y);
  Vect_Zero(S.dir_z);
  Vect_Zero(S.slice_point);
  S.size_x = S.size_y = 0;
  S.fov_x = S.fov_y = S.thickness = S.image_pos = 0;
  S.series_seconds = 0;
  S.series_desc_text[0] = S.series_comment_text[0] = 0;
  S.ext_number = 0;
  S.ext_path[0] = 0;
  S.ext_size = 0;
  S.ext_mode = 0;
  S.size_tags_seen = 0;
  S.inline_images = 1;
  memset(S.nb_vf_kind, 0, sizeof S.nb_vf_kind);
}

namespace {

// The part number of a name "R..." (0 for others); `cut` gets the length of
// the name of the file the part belongs to.
int Part_Number(const char* name, size_t* cut) {
  // Only names beginning with 'R' are parts. The cut is at the last dot when it lies at index 4 or
  // later, else at 3, and the number after it is read with atoi: "R123.456" gives cut 4 and part
  // 456.
  const size_t len = strlen(name);
  *cut = 0;
  if (name[0] != 'R') return 0;
  size_t i = len <= 4 ? (len ? len - 1 : 0) : 3;
  const char* dot = strrchr(name, '.');
  if (dot && static_cast<size_t>(dot - name) >= 4) i = dot - name;
  *cut = i;
  return i + 1 < len ? atoi(name + i + 1) : 0;
}

void Refuse_Part(HWND owner, const Image_Header* ima, size_t cut) {
  // The whole file is the path plus the first cut characters of the name; the warning is shown
  // only when that file exists.
  const std::string whole = std::string(ima->path ? ima->path : "") + std::string(ima->name, cut);
  if (!File_Exists(whole.c_str())) return;
  Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Multi-part file format!");
  Error_Fct(owner, Warning_Kind, MK_BOLD "This file (" MK_BLUE "%s" MK_BLACK "), shoul already", ima->name);
  Error_Fct(owner, Warning_Kind, MK_BOLD "be included in file: " MK_BLUE "%s", std::string(ima->name, cut).c_str());
}

void Red_Lines(HWND owner) {
  for (int i = 0; i < 3; ++i)
    Error_Fct(owner, KIND_TRACE2,
              MK_RED " ====================================================================" MK_BLACK);
}

void Read_Database(HWND owner, Image_Header* ima) {
  // The database is looked for one directory above the file. A missing or unopened one is skipped,
  // and the lookup's result is not used.
  const std::string db = std::string(ima->path ? ima->path : "") + "../patient_database";
  if (!File_Exists(db.c_str())) return;
  Error_Fct(owner, Dump_Kind, MK_BOLD "----- ----- Flexart \"patient database\" Header ----- -----");
  Reader_Input in(owner, kSource);
  if (!in.Open_File(db.c_str(), __LINE__)) return;
  Toshiba_VF_Read_db_A(owner, in, ima);
}

}  // namespace

Image_Header_List Toshiba_VF_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Toshiba_VF_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= 0x3030;
  ima->z = ima->t = 1;
  ima->modality = MODALITY_MR;
  ima->scan_type = 1;
  ima->ima_offset = 0;
  ima->g2.pix_sign = 1;
  ima->g2.pix_swap = 0;
  ima->g2.pix_store = 16;
  Toshiba_VF_Reset_File_State();
  auto fail = [&]() -> Image_Header_List {
    Toshiba_VF_Free_Blocks();
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  };
  // Only named files are read, since the external files and the database are found by path.
  if (!ima->name || ima->input_type != INPUT_FILE) {
    Reader_Multipart_Warning(owner, &S.stream_warned);
    return fail();
  }
  size_t cut = 0;
  const int part = Part_Number(ima->name, &cut);
  // Parts 1 to 99 are refused. Part 0 and parts of 100 and above are read, and the part is added
  // to every series number at the end.
  if (part != 0 && part < 100) {
    Refuse_Part(owner, ima, cut);
    return fail();
  }
  Reader_Input in(owner, kSource);
  uint8_t magic[2];
  if (!in.Open(ima, __LINE__) || !in.Read(magic, 2, __LINE__)) return fail();
  // "VF" selects byte swapping (mode 1), and "FV" none.
  if (magic[0] == 'V' && magic[1] == 'F') ima->g2.pix_swap = 1;
  else if (!(magic[0] == 'F' && magic[1] == 'V')) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " first 2 bytes should be \"VF\" or \"FV\"");
    return fail();
  }
  const Swab_Mode m = ima->g2.pix_swap;
  // The database is read with the byte order just chosen, before the data is loaded.
  Read_Database(owner, ima);
  if (!in.Seek(0, __LINE__)) return fail();
  // The whole file is loaded. Offsets are 32-bit, so the size used is capped at INT32_MAX.
  uint8_t* data = in.Read_New(in.Size(), "data", __LINE__);
  in.Close();
  if (!data) return fail();
  S.data = data;
  S.data_size = static_cast<int32_t>(std::min<int64_t>(in.Size(), INT32_MAX));
  // Block lookups bound offsets by the record's size: the bytes loaded.
  ima->file_size = S.data_size;
  // From here on, failures also release the loaded data.
  auto fail_data = [&]() {
    free(data);
    S.data = nullptr;
    S.data_size = 0;
    return fail();
  };
  // This is only traced; such a file is still read.
  if (S.data_size >= 14 && U16(m, 10) < U16(m, 12)) Error_Fct(owner, KIND_TRACE2, "Not an image: *** Dir file ***");
  // A word of -1 at offset 60 refuses the file.
  if (S.data_size >= 64 && static_cast<int32_t>(U32(m, 60)) == -1) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Not an image: *** Raw Data *** ");
    return fail_data();
  }
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Toshiba", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "Art Series", "ima->g4.model", __LINE__, kSource))
    return fail_data();
  Banner("======  Step 1: Analyse ==========================");
  Toshiba_VF_Step_1(m, S.data_size);
  Banner("======  Step 1: Stool ============================");
  Error_Fct(owner, KIND_TRACE2, "We read %d blocks", S.nb_block);
  Toshiba_VF_Stool_List("", KIND_TRACE2);
  Banner("======  Step 2: Analyse ==========================");
  Error_Fct(owner, KIND_TRACE2, "We read %d blocks", S.nb_block);
  Banner("======  Step 3: Analyse ==========================");
  Red_Lines(owner);
  Error_Fct(owner, KIND_TRACE2, "");
  // Every VF block not reached from an earlier one, except kind 8, is a root. Series and image
  // numbers carry over from root to root, while the external mode and the directions restart.
  for (VF_Block* b = S.block_list; b; b = b->next) {
    if (b->used || (b->kind >> 16) != VF_VF || S.data[b->offset + 2] == 8) continue;
    Error_Fct(owner, KIND_TRACE2, "VF [" MK_BLUE "%08X" MK_BLACK "]", b->offset);
    S.ext_mode = 0;
    Vect_Zero(S.dir_x);
    Vect_Zero(S.dir_y);
    Vect_Zero(S.dir_z);
    Red_Lines(owner);
    if (!Step_3_Analyse_VF(m, &list, b, 0))
      Error_Fct(owner, Error_Kind, MK_WARNING_BARE " Problems with this file!");
    Red_Lines(owner);
    Error_Fct(owner, KIND_TRACE2, "");
  }
  Error_Fct(owner, KIND_TRACE2, "");
  Red_Lines(owner);
  Error_Fct(owner, KIND_TRACE2, "");
  // Leftover pass: unused VF blocks are only reported, and unused image stretches become images
  // only when images are inline.
  for (VF_Block* b = S.block_list; b; b = b->next) {
    if (b->used) continue;
    if ((b->kind >> 16) == VF_VF)
      Error_Fct(owner, KIND_TRACE1, MK_WARNING_BARE " Unused [%08X] (mode:VF) size:%08x", b->offset, b->size);
    if ((b->kind >> 16) == VF_IMAGE) {
      if (S.inline_images == 1) Toshiba_VF_Add_Stretch_Image(m, &list, b->offset, b->size);
      Error_Fct(owner, KIND_TRACE1, MK_WARNING_BARE " Unused [%08X] (mode:IM) size:%08x", b->offset, b->size);
    }
  }
  free(data);
  S.data = nullptr;
  S.data_size = 0;
  const int had = S.nb_block;
  // The node count taken before freeing is checked against the number released.
  const int freed = Toshiba_VF_Free_Blocks();
  if (freed != had)
    Error_Fct(owner, Error_Kind, "File: %s -> Free %d blocks (out of %d)", ima->input, freed, had);
  // With part 456, series 1 becomes 457 and series 101 becomes 557.
  for (int k = 0; list[k]; ++k) list[k]->g1.series_num += part;
  return list;
}
