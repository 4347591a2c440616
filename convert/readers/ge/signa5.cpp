// Signa "IMGF" image files of generations 5, 5B and 4: the image-file header
// with its block table, the header blocks of the three layouts, the storage
// record of the packed and compressed pixels and the image dispatch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_signa.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Ge_Signa_5";
// 156 bytes cover the last table word read, the image size at 152 to 155.
constexpr int kFileHeaderSize = 156;
// When byte 0 does not hold "IMGF", the magic is looked for in the window starting at this byte.
constexpr int kSearchStart = 3072;
// Find_Id is given 251 as its last start, so matches are accepted at file bytes 3072 to 3323.
constexpr int kSearchBytes = 256;
// The suite block's size in the file. Reads pad it with zeros up to GE_SUITE_BLOCK_SIZE.
constexpr int kSignaSuiteSize = 114;

// A decoder reads its block at fixed offsets and returns nonzero on success.
typedef int (*Block_Decoder)(HWND, const uint8_t*, Image_Header*);
using Block = std::vector<uint8_t>;

// One decoder per header block. 5B shares the suite decoder of 5, and generation 4 uses the
// Signa_4 set.
struct Layout_Decoders {
  Block_Decoder suite, exam, serie, image;
};
constexpr Layout_Decoders kVersion5 = {GE_SIGNA_5_Header_Suite, GE_SIGNA_5_Header_Exam, GE_SIGNA_5_Header_Serie,
                                       GE_SIGNA_5_Header_Image};
constexpr Layout_Decoders kVersion5B = {GE_SIGNA_5_Header_Suite, GE_SIGNA_5B_Header_Exam, GE_SIGNA_5B_Header_Serie,
                                        GE_SIGNA_5B_Header_Image};
constexpr Layout_Decoders kVersion4 = {GE_SIGNA_4_Header_Suite, GE_SIGNA_4_Header_Exam, GE_SIGNA_4_Header_Serie,
                                       GE_SIGNA_4_Header_Image};

void Header_Error(HWND owner, const char* what) {
  Error_Fct(owner, Error_Kind, MK_ERROR "%s in GE SIGNA_5 header's", what);
}

// Reads the 32-bit integer at byte `at` through Swab_Get_Int with flag 1. Every file-header and
// data-base number here goes through this one call.
int32_t Word(const uint8_t* h, int at) { return Swab_Get_Int(1, h + at); }

// Reads `size` bytes at `pos` into a buffer of at least `least` bytes, the
// rest zero, so that a decoder's fixed offsets stay inside it. A buffer that
// cannot be had is reported by the name `var` and fails the read.
bool Read_Block(HWND owner, Reader_Input& in, int64_t pos, int64_t size, int least, Block* block, const char* var,
                int line) {
  if (!in.Seek(pos, line)) return false;
  if (size < 0 || size > in.Remaining()) return in.Read(nullptr, size, line);  // reports and fails
  // For example, a size of 114 with a least of GE_SUITE_BLOCK_SIZE gives a buffer of the larger
  // size whose tail stays zero.
  const int64_t n = std::max<int64_t>(size, least);
  try {
    // assign replaces the old contents, so a block read a second time keeps nothing from the first
    // read.
    block->assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    Report_Alloc_Failure(owner, line, kSource, ALLOC_MALLOC, var, n, 1);
    return false;
  }
  return in.Read(block->data(), size, line);
}

// The first offset from 0 to `last` at which the four bytes of `id` stand in
// `bytes`; -1 when none.
int Find_Id(const Block& bytes, int last, const uint8_t* id) {
  // Stops at `last` or where fewer than four bytes remain, so the compare never leaves the buffer.
  for (int k = 0; k <= last && static_cast<size_t>(k) + 4 <= bytes.size(); ++k)
    if (memcmp(bytes.data() + k, id, 4) == 0) return k;
  return -1;
}

// Accepts only capitals, digits, '.' and space: "AB1." passes, "ab12" fails.
bool Suite_Id_Valid(const uint8_t* id) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = id[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ' ')) return false;
  }
  return true;
}

// Filled by one of the two layout readers, then handed buffer by buffer to the decoders in
// `version`. Generation 5 is the default.
struct Header_Blocks {
  Block suite, exam, serie, image;
  const Layout_Decoders* version = &kVersion5;
};

// One header of the block-table layout: read at *pos; when it does not begin
// with the suite ID, the ID is looked for at offsets 1 to 19 and the header
// (with those after it) moves by that many bytes. `moved` is set when it had
// to move.
bool Read_Table_Block(HWND owner, Reader_Input& in, const char* name, const char* var, int64_t* pos, int64_t size,
                      int least, const uint8_t* suite_id, Block* block, int64_t* later[], int n_later, bool* moved) {
  Error_Fct(owner, KIND_TRACE3, "--> %s header data: %d bytes at 0x%04x", name, static_cast<int>(size),
            static_cast<int>(*pos));
  if (!Read_Block(owner, in, *pos, size, least, block, var, __LINE__)) return false;
  Error_Fct(owner, KIND_TRACE3, "--> %s header:%*s%4.4s", name, static_cast<int>(8 - strlen(name)), "",
            reinterpret_cast<const char*>(block->data()));
  *moved = false;
  // The common case: the block starts with the suite ID and nothing moves.
  if (memcmp(block->data(), suite_id, 4) == 0) return true;
  int shift = -1;
  // For example, an ID found at 3 moves this block and every later one by 3 bytes.
  for (int d = 1; d <= 19; ++d)
    if (memcmp(block->data() + d, suite_id, 4) == 0) {
      shift = d;
      break;
    }
  if (shift < 0) {
    Header_Error(owner, "Bad header block");
    return false;
  }
  *pos += shift;
  for (int i = 0; i < n_later; ++i) *later[i] += shift;
  *moved = true;
  Error_Fct(owner, KIND_TRACE3, "--> %s header moved: %d bytes at 0x%04x", name, shift, static_cast<int>(*pos));
  // Reread at the moved position, because the first buffer lacks `shift` bytes at its end.
  if (!Read_Block(owner, in, *pos, size, least, block, var, __LINE__)) return false;
  if (memcmp(block->data(), suite_id, 4) != 0) {
    Header_Error(owner, "Bad header block");
    return false;
  }
  return true;
}

bool Read_Table_Layout(HWND owner, Reader_Input& in, Image_Header* ima, const uint8_t* h, int64_t start,
                       Header_Blocks* blocks) {
  // Block positions are table words relative to `start`.
  int64_t suite = start + Word(h, 124), exam = start + Word(h, 132), serie = start + Word(h, 140),
          image = start + Word(h, 148);
  int64_t image_size = Word(h, 152);
  // When any of the three block sizes differs from its expected value, the table is ignored. The
  // blocks are then assumed to follow each other, and the image block is read as 1022 bytes.
  if (Word(h, 128) != kSignaSuiteSize || Word(h, 136) != GE_EXAM_BLOCK_SIZE || Word(h, 144) != GE_SERIE_BLOCK_SIZE) {
    image_size = 1022;
    suite = 0;
    const int64_t histogram = start + Word(h, 80);
    // A nonzero histogram position below 152 moves the suite there and marks pixels as signed. For
    // example, 100 places the exam at 214.
    if (histogram != 0 && histogram < 152) {
      suite = histogram;
      ima->g2.pix_sign = 1;
    }
    exam = suite + kSignaSuiteSize;
    serie = exam + GE_EXAM_BLOCK_SIZE;
    image = serie + GE_SERIE_BLOCK_SIZE;
  }
  Error_Fct(owner, KIND_TRACE3, "--> suite header data: %d bytes at 0x%04x", kSignaSuiteSize,
            static_cast<int>(suite));
  if (!Read_Block(owner, in, suite, kSignaSuiteSize, GE_SUITE_BLOCK_SIZE, &blocks->suite, "suite", __LINE__))
    return false;
  const uint8_t* id = blocks->suite.data();
  Error_Fct(owner, KIND_TRACE3, "--> suite header:   %4.4s", reinterpret_cast<const char*>(id));
  if (!Suite_Id_Valid(id)) {
    Header_Error(owner, "Bad suite ID");
    return false;
  }
  // Only a moved exam block picks the 5B decoders. The shared `moved` flag for the series and
  // image blocks is not used afterwards.
  bool exam_moved = false, moved = false;
  int64_t* after_exam[] = {&serie, &image};
  if (!Read_Table_Block(owner, in, "exam", "exam", &exam, GE_EXAM_BLOCK_SIZE, GE_EXAM_BLOCK_SIZE, id,
                        &blocks->exam, after_exam, 2, &exam_moved))
    return false;
  int64_t* after_serie[] = {&image};
  if (!Read_Table_Block(owner, in, "series", "serie", &serie, GE_SERIE_BLOCK_SIZE, GE_SERIE_BLOCK_SIZE, id,
                        &blocks->serie, after_serie, 1, &moved))
    return false;
  if (!Read_Table_Block(owner, in, "image", "image", &image, image_size, GE_IMAGE_BLOCK_SIZE, id, &blocks->image,
                        nullptr, 0, &moved))
    return false;
  blocks->version = exam_moved ? &kVersion5B : &kVersion5;
  return true;
}

// Generation 4: each header is found by its suite ID in a scan of the bytes
// that follow the one before it.
bool Find_Signa_4_Block(HWND owner, Reader_Input& in, int64_t from, int scan, int size, const uint8_t* id,
                        const char* trace, const char* missing, Block* block) {
  Block bytes;
  // The whole scan is read, so it fails when fewer than `scan` bytes remain in the file.
  if (!Read_Block(owner, in, from, scan, 0, &bytes, "mom", __LINE__)) return false;
  const int at = Find_Id(bytes, scan - 5, id);
  if (at < 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unable to locate %s header", missing);
    return false;
  }
  Error_Fct(owner, KIND_TRACE3, "--> %s header data (in DataBase): %d bytes at 0x%04x", trace, size,
            static_cast<int>(from + at));
  // The block is read at the match, so the input ends right after it; Read_Data_Base_Layout starts
  // the next scan from there.
  return Read_Block(owner, in, from + at, size, size, block, trace, __LINE__);
}

bool Read_Data_Base_Layout(HWND owner, Reader_Input& in, const uint8_t* h, int64_t start, Header_Blocks* blocks) {
  // The data base opens with four 32-bit block sizes in 16 bytes.
  const int64_t base = start + Word(h, 104);
  uint8_t db[16];
  if (!in.Seek(base, __LINE__) || !in.Read(db, sizeof db, __LINE__)) return false;
  const int32_t sizes[4] = {Word(db, 0), Word(db, 4), Word(db, 8), Word(db, 12)};
  int64_t pos = base + 16;
  Error_Fct(owner, KIND_TRACE3, "--> suite header data (in DataBase): %d bytes at 0x%04x", sizes[0],
            static_cast<int>(pos));
  // A suite size of 114 means generation 5. The four blocks then follow the sizes back to back,
  // each padded to its minimum.
  if (sizes[0] == kSignaSuiteSize) {
    blocks->version = &kVersion5;
    static const char* const kNames[4] = {"suite", "exam", "serie", "image"};
    Block* targets[4] = {&blocks->suite, &blocks->exam, &blocks->serie, &blocks->image};
    const int least[4] = {GE_SUITE_BLOCK_SIZE, GE_EXAM_BLOCK_SIZE, GE_SERIE_BLOCK_SIZE, GE_IMAGE_BLOCK_SIZE};
    for (int i = 0; i < 4; ++i) {
      if (i > 0)
        Error_Fct(owner, KIND_TRACE3, "--> %s header data (in DataBase): %d bytes at 0x%04x", kNames[i],
                  sizes[i], static_cast<int>(pos));
      if (!Read_Block(owner, in, pos, sizes[i], least[i], targets[i], kNames[i], __LINE__)) return false;
      pos += sizes[i];
    }
    return true;
  }
  // Any other size means generation 4: a fixed suite position, then a search for each later block.
  blocks->version = &kVersion4;
  const int64_t suite = base + 69;
  if (!Read_Block(owner, in, suite, kSignaSuiteSize, GE_SUITE_BLOCK_SIZE, &blocks->suite, "suite", __LINE__))
    return false;
  const uint8_t* id = blocks->suite.data();
  const int64_t exam_scan = suite + kSignaSuiteSize;
  if (!Find_Signa_4_Block(owner, in, exam_scan, GE_EXAM_BLOCK_SIZE, GE_EXAM_BLOCK_SIZE, id, "exam", "Exam",
                          &blocks->exam))
    return false;
  // Tell gives the end of the exam block just read, so the order of these searches matters.
  const int64_t serie_scan = in.Tell();
  if (!Find_Signa_4_Block(owner, in, serie_scan, 10240, GE_SERIE_BLOCK_SIZE, id, "serie", "Serie", &blocks->serie))
    return false;
  const int64_t image_scan = in.Tell();
  return Find_Signa_4_Block(owner, in, image_scan, 10240, GE_IMAGE_BLOCK_SIZE, id, "image", "Image",
                            &blocks->image);
}

// The unpack and compression tables of the packed and compressed storages.
bool Read_Storage(HWND owner, Reader_Input& in, Image_Header* ima, const uint8_t* h, int64_t start) {
  // Only compressions 2 to 4 carry tables. Compression 1 reads rectangular pixels and keeps no
  // storage record.
  if (ima->g2.compression < 2 || ima->g2.compression > 4) return true;
  // calloc leaves both table pointers null, so GE_SIGNA_5_Free can release a record that is only
  // partly filled.
  auto* comp = static_cast<Storage_GE_SIGNA_5*>(calloc(1, sizeof(Storage_GE_SIGNA_5)));
  if (!comp) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "comp", 1, sizeof(Storage_GE_SIGNA_5));
    return false;
  }
  // Attached before the reads, so a later failure still leaves the record where GE_SIGNA_5_Free
  // will find it.
  ima->g2.storage = comp;
  // Sizes come from words 68 and 76 and positions from 64 and 72. A size of 0 skips its table, and
  // Take_File_Header has already refused a negative size.
  comp->unpack_size = Word(h, 68);
  if (comp->unpack_size) {
    if (!in.Seek(start + Word(h, 64), __LINE__)) return false;
    comp->unpack = in.Read_New(comp->unpack_size, "comp->unpack", __LINE__);
    if (!comp->unpack) return false;
  }
  Error_Fct(owner, KIND_TRACE3, "--> unpack: %p (size=%d)", static_cast<void*>(comp->unpack), comp->unpack_size);
  comp->compress_size = Word(h, 76);
  if (comp->compress_size) {
    if (!in.Seek(start + Word(h, 72), __LINE__)) return false;
    comp->compress = in.Read_New(comp->compress_size, "comp->compress", __LINE__);
    if (!comp->compress) return false;
  }
  Error_Fct(owner, KIND_TRACE3, "--> compress: %p (size=%d)", static_cast<void*>(comp->compress),
            comp->compress_size);
  return true;
}

// position_at is the offset of a position word; the size word follows 4 bytes later.
struct Table_Entry {
  int position_at;
  const char* trace;
  int64_t limit;  // 0: none
};

// The image-file header's numbers and its block table, checked against the
// size limits. Sizes that are negative are refused where the reader uses
// them (the storage tables); the others are never read.
bool Take_File_Header(HWND owner, Image_Header* ima, const uint8_t* h, int64_t start) {
  // Pixel data position relative to the found magic.
  ima->ima_offset = static_cast<int32_t>(start + Word(h, 4));
  Error_Fct(owner, KIND_TRACE3, "--> offset: %06x", ima->ima_offset);
  ima->x = static_cast<uint16_t>(Word(h, 8));
  Error_Fct(owner, KIND_TRACE3, "--> x: %d", ima->x);
  ima->y = static_cast<uint16_t>(Word(h, 12));
  Error_Fct(owner, KIND_TRACE3, "--> y: %d", ima->y);
  ima->g2.pix_store = static_cast<uint16_t>(Word(h, 16));
  Error_Fct(owner, KIND_TRACE3, "--> pix_store: %d", ima->g2.pix_store);
  ima->g2.compression = static_cast<uint8_t>(Word(h, 20));
  Error_Fct(owner, KIND_TRACE3, "--> compression: %d", ima->g2.compression);
  ima->g2.window_center = Word(h, 24);
  ima->g2.window_width = Word(h, 28);
  Error_Fct(owner, KIND_TRACE3, "--> Window: %d  / level: %d", ima->g2.window_width, ima->g2.window_center);
  // Only the low 16 bits are kept.
  ima->g2.pix_fill = static_cast<int16_t>(Word(h, 32) & 0xFFFF);
  Error_Fct(owner, KIND_TRACE3, "--> pix_fill: %d", ima->g2.pix_fill);
  Error_Fct(owner, KIND_TRACE3, "--> img_ovrflow: %d", Word(h, 36));
  Error_Fct(owner, KIND_TRACE3, "--> img_undflow: %d", Word(h, 40));
  Error_Fct(owner, KIND_TRACE3, "--> img_top_offset: %d", Word(h, 44));
  Error_Fct(owner, KIND_TRACE3, "--> img_bot_offset: %d", Word(h, 48));

  // The same test Read_Header uses to choose the layout. The data-base size limit of 3280 applies
  // only in the table layout.
  const bool table_layout = start + Word(h, 56) > 124;
  const Table_Entry first[7] = {
      {56, "unique image identifier", 94},  {64, "unpack header", 4106},   {72, "compression", 4106},
      {80, "histo cntrl data", 2078},       {88, "text plane data", 0},    {96, "graphic plane data", 0},
      {104, "data base", table_layout ? 3280 : 0},
  };
  for (const Table_Entry& e : first) {
    const int32_t size = Word(h, e.position_at + 4);
    Error_Fct(owner, KIND_TRACE3, "--> %s: %d bytes at 0x%04x", e.trace, size,
              static_cast<int>(start + Word(h, e.position_at)));
    const bool table = e.position_at == 64 || e.position_at == 72;
    // For example, an unpack size of 5000 exceeds 4106 and is refused. A negative size is refused
    // only for the two storage tables.
    if ((e.limit && size > e.limit) || (table && size < 0)) {
      Header_Error(owner, "Bad control block");
      return false;
    }
  }
  ima->g2.pix_offset = static_cast<float>(Word(h, 112));
  const Table_Entry last[5] = {{116, "user defined", 0},      {124, "suite header: ", 0}, {132, "exam header:  ", 0},
                               {140, "series header:", 0},    {148, "image header: ", 0}};
  for (const Table_Entry& e : last)
    Error_Fct(owner, KIND_TRACE3, "--> %s %d bytes at 0x%04x", e.trace, Word(h, e.position_at + 4),
              static_cast<int>(e.position_at == 116 ? start + Word(h, e.position_at) : Word(h, e.position_at)));
  return true;
}

int Read_Header(HWND owner, Reader_Input& in, Image_Header* ima, Header_Blocks* blocks) {
  if (!in.Open(ima, __LINE__)) return 0;
  uint8_t magic[4];
  if (!in.Read(magic, 4, __LINE__)) return 0;
  int64_t start = 0;
  // Files with a preamble carry the magic inside the search window instead of at byte 0.
  if (memcmp(magic, "IMGF", 4) != 0) {
    Block search;
    if (!Read_Block(owner, in, kSearchStart, kSearchBytes, 0, &search, "mom", __LINE__)) return 0;
    const int k = Find_Id(search, kSearchBytes - 5, reinterpret_cast<const uint8_t*>("IMGF"));
    if (k < 0) {
      Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", kSource, __LINE__);
      Error_Fct(owner, Error_Kind, MK_ERROR_NORMAL "Bad Magic Number in GE SIGNA_5 header's");
      return 0;
    }
    start = kSearchStart + k;
  }
  uint8_t h[kFileHeaderSize];
  // The file header is read again from `start`, so the second magic check covers both cases.
  if (!in.Seek(start, __LINE__) || !in.Read(h, kFileHeaderSize, __LINE__)) return 0;
  if (memcmp(h, "IMGF", 4) != 0) {
    Header_Error(owner, "Bad Magic Number");
    return 0;
  }
  // Reset so that a CT series with an unknown scan code ends with 0.
  ima->scan_type = 0;
  // Any earlier manufacturer string is freed before it is replaced.
  free(ima->g4.manufacturer);
  ima->g4.manufacturer = strdup("GE");
  if (!ima->g4.manufacturer) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g4.manufacturer");
    return 0;
  }
  if (!Take_File_Header(owner, ima, h, start)) return 0;
  // The table layout reads its blocks before the storage tables; the data-base layout reads them
  // after.
  if (start + Word(h, 56) > 124) {
    if (!Read_Table_Layout(owner, in, ima, h, start, blocks)) return 0;
    if (!Read_Storage(owner, in, ima, h, start)) return 0;
  } else {
    if (!Read_Storage(owner, in, ima, h, start)) return 0;
    if (!Read_Data_Base_Layout(owner, in, h, start, blocks)) return 0;
  }
  return 1;
}

}  // namespace

int GE_SIGNA_5_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_5_Read_Header()");
  // Defaults for 12-bit unsigned pixels in one slice and one time point. Read_Table_Layout may
  // switch the pixels to signed.
  ima->g2.pix_size = 12;
  ima->z = 1;
  ima->t = 1;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 1;
  ima->g2.pix_high_bit = 11;
  Header_Blocks blocks;
  {
    Reader_Input in(owner, kSource);
    if (!Read_Header(owner, in, ima, &blocks)) return 0;
  }  // the input closes here, before the decoders run
  const Layout_Decoders& d = *blocks.version;
  // The order matters: the series and image decoders use the modality set by the exam decoder. The
  // first decoder that fails stops the chain.
  if (!d.suite(owner, blocks.suite.data(), ima) || !d.exam(owner, blocks.exam.data(), ima) ||
      !d.serie(owner, blocks.serie.data(), ima) || !d.image(owner, blocks.image.data(), ima))
    return 0;
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------");
  Error_Fct(owner, KIND_TRACE1, "--> pix_fill: %d", ima->g2.pix_fill);
  return 1;
}

int GE_SIGNA_5_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_5_Read_Image()");
  // The same codes for which Read_Storage loaded tables; any other code reads nothing and gives 0.
  switch (ima->g2.compression) {
    case 1: return GE_SIGNA_5_Read_Image_Rect(owner, ima);
    case 2: return GE_SIGNA_5_Read_Image_Packed(owner, ima);
    case 3: return GE_SIGNA_5_Read_Image_Compress(owner, ima);
    case 4: return GE_SIGNA_5_Read_Image_Compack(owner, ima);
    default: return 0;
  }
}

void GE_SIGNA_5_Free(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_5_Free()");
  auto* comp = static_cast<Storage_GE_SIGNA_5*>(ima->g2.storage);
  if (!comp) return;
  free(comp->unpack);
  free(comp->compress);
  free(comp);
  // Cleared so that a second call returns at once.
  ima->g2.storage = nullptr;
}

namespace {

// A deep copy of a storage record; none after an allocation failure.
Storage_GE_SIGNA_5* Copy_Storage(HWND owner, const Storage_GE_SIGNA_5* source, const char* var) {
  auto* copy = static_cast<Storage_GE_SIGNA_5*>(malloc(sizeof(Storage_GE_SIGNA_5)));
  if (!copy) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, var, 1, sizeof(Storage_GE_SIGNA_5));
    return nullptr;
  }
  *copy = *source;
  copy->unpack = nullptr;
  copy->compress = nullptr;
  const struct {
    const uint8_t* from;
    int32_t size;
    uint8_t** to;
    const char* var;
  } tables[2] = {{source->compress, source->compress_size, &copy->compress, "t_comp->compress"},
                 {source->unpack, source->unpack_size, &copy->unpack, "t_comp->unpack"}};
  for (const auto& t : tables) {
    // An absent or empty table stays null in the copy.
    if (!t.from || t.size <= 0) continue;
    *t.to = static_cast<uint8_t*>(malloc(static_cast<size_t>(t.size)));
    if (!*t.to) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, t.var, t.size, 1);
      // Compress is copied first, so it is null if that copy was the one that failed.
      free(copy->compress);
      free(copy);
      return nullptr;
    }
    memcpy(*t.to, t.from, static_cast<size_t>(t.size));
  }
  return copy;
}

}  // namespace

void* GE_SIGNA_5_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_5_Copy_Compression()");
  const auto* comp = static_cast<const Storage_GE_SIGNA_5*>(source->g2.storage);
  // Null both when the source has no storage and when the copy fails.
  return comp ? Copy_Storage(owner, comp, "data") : nullptr;
}

int GE_SIGNA_5_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_5_Copy_Header()");
  const auto* comp = static_cast<const Storage_GE_SIGNA_5*>(source->g2.storage);
  // Without a storage record the target is left as it is and the copy counts as done.
  if (!comp) return 1;
  Storage_GE_SIGNA_5* copy = Copy_Storage(owner, comp, "target->g2.storage");
  if (!copy) return 0;
  target->g2.storage = copy;
  return 1;
}
