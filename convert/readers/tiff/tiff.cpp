// TIFF: the directory walk of our own (recognition, the raw directory dump,
// the uncompressed reader's header), the header reader on the TIFF library
// with its memory-stream spool file and message handlers, and the storage
// release and copy of the TIFF codes.
#include "convert/readers/tiff/tiff.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_size.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/tiff_image.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/alloc_report.h"
#include "util/error_text.h"
#include "util/message.h"
#include "util/text_markup.h"

const TIFF_Type_Name TIFF_Type_Names[13] = {
    {"no-type   ", 1}, {"byte      ", 1}, {"ASCII     ", 1}, {"short     ", 2}, {"long      ", 4},
    {"rational  ", 8}, {"s-byte    ", 1}, {"undefined ", 1}, {"s-short   ", 2}, {"s-long    ", 4},
    {"s-rational", 8}, {"float     ", 4}, {"double    ", 8},
};

namespace {

constexpr const char* kSource = "local_TIFF";
constexpr const char* kUnknownType = "?         ";
constexpr const char* kDirEnd = "TIFF: dir end";
constexpr const char* kDashesEnd = "--------------- ------------ ---------------";
constexpr const char* kDashesStart = "--------------- Raw TIFF dir ---------------";

const char* Type_Name(uint16_t type) { return type < kTiffTypeCount ? TIFF_Type_Names[type].name : kUnknownType; }

// Reads the value bytes of one entry: in the entry itself up to 4 bytes,
// else at the entry's offset (a new buffer in `owned`). False after a
// reported failure.
bool Entry_Value(Reader_Input& in, const uint8_t* raw, Tiff_Entry* e, uint8_t** owned) {
  *owned = nullptr;
  e->value = nullptr;
  e->length = 0;
  if (e->type >= kTiffTypeCount) return true;  // no size known: nothing is read
  const uint64_t length = static_cast<uint64_t>(TIFF_Type_Names[e->type].size) * e->count;
  if (length <= 4) {
    e->value = raw + 8;
    e->length = static_cast<uint32_t>(length);
    return true;
  }
  // Longer than the input: a short read, reported by the input.
  if (!in.Seek(e->field, __LINE__)) return false;
  *owned = in.Read_New(static_cast<int64_t>(length), "data", __LINE__);
  if (!*owned) return false;
  e->value = *owned;
  e->length = static_cast<uint32_t>(length);
  return true;
}

}  // namespace

Tiff_Walk_End Tiff_Walk(HWND owner, Reader_Input& in, const Tiff_Walker& w, Swab_Mode* mode_out) {
  uint8_t head[4];
  if (!in.Seek(0, __LINE__) || !in.Read(head, 4, __LINE__)) return TIFF_WALK_FAILED;
  Swab_Mode mode;
  if (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) {
    mode = 0;
  } else if (head[0] == 'M' && head[1] == 'M' && head[2] == 0) {
    mode = 1;
  } else {
    return TIFF_WALK_NOT_TIFF;
  }
  if (mode_out) *mode_out = mode;
  uint32_t ifd = 0;
  if (!in.Read_U32(mode, &ifd, __LINE__)) return TIFF_WALK_FAILED;
  Error_Fct(owner, KIND_TRACE5, "TIFF dir start at: %08x", ifd);

  const uint64_t size = static_cast<uint64_t>(in.Size());
  std::set<uint32_t> seen;
  while (ifd) {
    if (!seen.insert(ifd).second) {
      Error_Fct(owner, KIND_TRACE1, "TIFF: IFD:%08x was read before: the chain ends there", ifd);
      break;
    }
    if (static_cast<uint64_t>(ifd) + 2 > size) {
      Error_Fct(owner, KIND_TRACE1, "TIFF: IFD:%08x is outside file!", ifd);
      return TIFF_WALK_IFD_OUTSIDE;
    }
    uint16_t n = 0;
    if (!in.Seek(ifd, __LINE__) || !in.Read_U16(mode, &n, __LINE__)) return TIFF_WALK_FAILED;
    if (w.dir_report)
      Error_Fct(owner, w.dir_kind, "TIFF: dir at " MK_BLUE "%08x" MK_BLACK " has " MK_BLUE "%d" MK_BLACK " entries",
                ifd, n);
    else
      Error_Fct(owner, w.dir_kind, "TIFF dir nb entries: %d", n);
    if (static_cast<uint64_t>(ifd) + 6 + 12ull * n > size) {
      Error_Fct(owner, KIND_TRACE1, "TIFF: Dir data is outside file!");
      return TIFF_WALK_DIR_OUTSIDE;
    }
    if (w.on_dir && !w.on_dir(ifd, n)) return TIFF_WALK_STOPPED;
    uint8_t* dir = in.Read_New(12 * static_cast<int64_t>(n) + 4, "dir", __LINE__);
    if (!dir) return TIFF_WALK_FAILED;
    uint32_t next = Swab_Get_UInt(mode, dir + 12 * n);
    bool stop = false;
    for (int i = 0; i < n; ++i) {
      const uint8_t* raw = dir + 12 * i;
      Tiff_Entry e{i, Swab_Get_UShort(mode, raw), Swab_Get_UShort(mode, raw + 2), Swab_Get_UInt(mode, raw + 4),
                   Swab_Get_UInt(mode, raw + 8), nullptr, 0};
      uint8_t* owned = nullptr;
      if (!Entry_Value(in, raw, &e, &owned)) {
        free(dir);
        return TIFF_WALK_FAILED;
      }
      const Tiff_Visit visit = w.on_entry ? w.on_entry(e) : TIFF_VISIT_NEXT;
      free(owned);
      if (visit == TIFF_VISIT_STOP) {
        stop = true;
        break;
      }
      if (visit == TIFF_VISIT_PRIVATE) {
        next = e.field;
        break;
      }
    }
    free(dir);
    if (stop || (w.on_dir_end && !w.on_dir_end(ifd))) return TIFF_WALK_STOPPED;
    ifd = next;
  }
  return TIFF_WALK_DONE;
}

int32_t* TIFF_Get_Value_Int(Swab_Mode mode, uint16_t /*tag*/, uint16_t type, uint32_t count, const uint8_t* value) {
  return Tiff_Value_Ints(mode, type, count, value, "ret", kSource);
}

int32_t* Tiff_Value_Ints(Swab_Mode mode, uint16_t type, uint32_t count, const uint8_t* value, const char* var,
                         const char* source) {
  if (type != 1 && type != 3 && type != 4 && type != 6 && type != 8 && type != 9) return nullptr;
  if (!count || !value) return nullptr;
  auto* ret = static_cast<int32_t*>(malloc(sizeof(int32_t) * count));
  if (!ret) {
    Report_Alloc_Failure(Error_Window, __LINE__, source, ALLOC_MALLOC, var, count, sizeof(int32_t));
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case 1: ret[i] = value[i]; break;
      case 6: ret[i] = static_cast<int8_t>(value[i]); break;
      case 3: ret[i] = Swab_Get_UShort(mode, value + 2 * i); break;
      case 8: ret[i] = static_cast<int16_t>(Swab_Get_UShort(mode, value + 2 * i)); break;
      default: ret[i] = Swab_Get_Int(mode, value + 4 * i); break;
    }
  }
  return ret;
}

const char* TIFF_Value_To_Text(Swab_Mode mode, uint16_t /*tag*/, uint16_t type, uint32_t count,
                               const uint8_t* value) {
  static char text[4096];
  text[0] = 0;
  if (!value) return text;
  std::string out;
  char one[64];
  auto shown = [&](uint32_t most) { return count < most ? count : most; };
  switch (type) {
    case 1:
    case 6:
      for (uint32_t i = 0; i < shown(16); ++i) {
        snprintf(one, sizeof one, " %3d", type == 1 ? value[i] : static_cast<int8_t>(value[i]));
        out += one;
      }
      break;
    case 2:
      for (uint32_t i = 0; i < shown(256); ++i) {
        const unsigned char c = value[i];
        if (isprint(c)) out += static_cast<char>(c);
        else out += MK_RED "*" MK_BLUE;
      }
      break;
    case 3:
    case 8:
      for (uint32_t i = 0; i < shown(16); ++i) {
        const uint16_t v = Swab_Get_UShort(mode, value + 2 * i);
        snprintf(one, sizeof one, " %u", type == 3 ? v : static_cast<unsigned>(static_cast<int32_t>(static_cast<int16_t>(v))));
        out += one;
      }
      break;
    case 4:
    case 9:
      for (uint32_t i = 0; i < shown(8); ++i) {
        snprintf(one, sizeof one, " %u", Swab_Get_UInt(mode, value + 4 * i));
        out += one;
      }
      break;
    case 5:
    case 10:
      for (uint32_t i = 0; i < shown(8); ++i) {
        const double v = type == 5 ? static_cast<double>(Swab_Get_UInt(mode, value + 8 * i)) /
                                         Swab_Get_UInt(mode, value + 8 * i + 4)
                                   : static_cast<double>(Swab_Get_Int(mode, value + 8 * i)) /
                                         Swab_Get_Int(mode, value + 8 * i + 4);
        snprintf(one, sizeof one, " %.4f", v);
        out += one;
      }
      break;
    case 11:
    case 12:
      for (uint32_t i = 0; i < shown(8); ++i) {
        const double v = type == 11 ? Swab_Get_Float(mode, value + 4 * i) : Swab_Get_Double(mode, value + 8 * i);
        snprintf(one, sizeof one, " %.4f", v);
        out += one;
      }
      break;
    default: break;
  }
  snprintf(text, sizeof text, "%s", out.c_str());
  return text;
}

void Tiff_Entry_Line(HWND owner, uint32_t kind, Swab_Mode mode, const Tiff_Entry& e) {
  Error_Fct(owner, kind,
            "    [" MK_BLUE "%2d" MK_BLACK "] -> tag:" MK_BLUE "%5d" MK_BLACK "=0x%04x, %3d %s, offset:%08x = " MK_BLUE
            "%s",
            e.index, e.tag, e.tag, e.count, Type_Name(e.type), e.field,
            TIFF_Value_To_Text(mode, e.tag, e.type, e.count, e.value));
}

int TIFF_Get_Format(HWND owner, uint8_t input_kind, int /*handle*/, const char* input, int64_t size) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Get_Format()");
  // The recognition reads the same file or buffer through an input of its
  // own, so that the caller's descriptor and read position stay untouched.
  Reader_Input in(owner, kSource);
  const bool opened = input_kind == INPUT_STREAM ? in.Open_Stream(input, size, __LINE__) : in.Open_File(input, __LINE__);
  if (!opened) return 0;
  int code = FORMAT_TIFF_PICTURE;
  Swab_Mode mode = 0;
  // A first picture of inks (CMYK) or of a CIE L*a*b* kind is read through
  // the TIFF library, which converts it to RGB, even when uncompressed.
  bool first_dir = true, converted = false;
  int first_samples = 1;
  Tiff_Walker w;
  w.on_dir_end = [&](uint32_t) {
    first_dir = false;
    return true;
  };
  w.on_entry = [&](const Tiff_Entry& e) {
    Error_Fct(owner, KIND_TRACE1, "    [%2d] -> tag:%5d=0x%04x, %3d %s, offset:%08x", e.index, e.tag, e.tag, e.count,
              Type_Name(e.type), e.field);
    if (e.tag == kTiffTagDSR) {
      code = FORMAT_DSR;
      return TIFF_VISIT_STOP;
    }
    if (e.tag == kTiffTagDEFF) {
      code = FORMAT_DEFF;
      return TIFF_VISIT_STOP;
    }
    if (e.tag == 259 || e.tag == 262 || e.tag == 277) {
      int32_t* v = TIFF_Get_Value_Int(mode, e.tag, e.type, e.count, e.value);
      if (v && e.tag == 259 && v[0] == 1) code = FORMAT_TIFF_UNCOMPRESSED;
      if (v && e.tag == 262 && first_dir) converted = v[0] == 5 || (v[0] >= 8 && v[0] <= 10);
      if (v && e.tag == 277 && first_dir) first_samples = v[0];
      if (v && e.tag == 277 && v[0] == 1 && code == FORMAT_TIFF_PICTURE) code = FORMAT_TIFF;
      free(v);
    }
    return TIFF_VISIT_NEXT;
  };
  switch (Tiff_Walk(owner, in, w, &mode)) {
    case TIFF_WALK_NOT_TIFF:
    case TIFF_WALK_FAILED: return 0;
    default: break;
  }
  if (code == FORMAT_TIFF_UNCOMPRESSED && converted) code = first_samples == 1 ? FORMAT_TIFF : FORMAT_TIFF_PICTURE;
  return code;
}

int Tiff_Stool_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Tiff_Stool_Header()");
  Error_Fct(owner, Report_Kind, "%s", kDashesStart);
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  Swab_Mode mode = 0;
  Tiff_Walker w;
  w.dir_kind = Report_Kind;
  w.dir_report = true;
  w.on_entry = [&](const Tiff_Entry& e) {
    Tiff_Entry_Line(owner, Report_Kind, mode, e);
    return e.tag == kTiffTagDSR || e.tag == kTiffTagDEFF ? TIFF_VISIT_PRIVATE : TIFF_VISIT_NEXT;
  };
  const Tiff_Walk_End end = Tiff_Walk(owner, in, w, &mode);
  if (end != TIFF_WALK_DONE && end != TIFF_WALK_DIR_OUTSIDE) return 0;
  Error_Fct(owner, Report_Kind, "%s", kDirEnd);
  Error_Fct(owner, Report_Kind, "%s", kDashesEnd);
  return 1;
}

// ---------------------------------------------------------------------------
// The uncompressed reader's header: one record per NewSubfileType (or
// SubfileType) entry, each with its strip table.

namespace {

// One entry kept until its directory is complete.
struct Kept_Entry {
  Tiff_Entry entry;
  std::vector<uint8_t> bytes;
};

const char* Photometric_Name(int32_t v) {
  switch (v) {
    case 0: return "MONOCHROME1";
    case 1: return "MONOCHROME2";
    case 2: return "RGB";
    case 3: return "PALETTE COLOR";
    case 6: return "YBR_FULL";
    default: return nullptr;
  }
}

bool Set_Photometric(HWND owner, Image_Header* ima, const char* name) {
  return Record_Text_Replace(owner, &ima->g2.pix_photometric, name, "ima->g2.pix_photometric", __LINE__, kSource);
}

void Free_Palettes(Image_Header* ima) {
  free(ima->g2.palette_red);
  free(ima->g2.palette_grn);
  free(ima->g2.palette_blu);
  ima->g2.palette_red = ima->g2.palette_grn = ima->g2.palette_blu = nullptr;
  for (auto& d : ima->g2.palette_desc) d[0] = 0;
}

// Walk state of the uncompressed header read.
struct Uncompressed_Reader {
  Uncompressed_Reader(HWND o, Image_Header_List l) : owner(o), list(l) {}
  HWND owner;
  Image_Header_List list;
  size_t current = 0;
  int images = 0;
  int pages_read = 0;
  bool record_has_strips = false;  // the current record has a page's strips
  Swab_Mode mode = 0;
  std::vector<Kept_Entry> kept;
  std::vector<bool> reduced;  // by record: a reduced-resolution page or a mask

  Image_Header* Cur() { return list[current]; }

  // Starts the next record. The first record is kept for the first image
  // unless a page's strips are in it already: a later page, whatever its
  // subfile type, never takes the place of one read before.
  bool New_Image(bool is_reduced) {
    if (images == 0 && record_has_strips) {
      images = 1;
      Cur()->g1.image_num = 1;
    }
    record_has_strips = false;
    if (images > 0) {
      // Each record of this reader holds one image.
      const size_t records = Image_List_Count(list);
      if (!Vald_Image_Header_Adjust_NbSlices_Known(&list, static_cast<int>(records + 1), static_cast<int64_t>(records)))
        return false;
      current = records;
    }
    ++images;
    Cur()->g1.image_num = static_cast<uint32_t>(images);
    if (reduced.size() <= current) reduced.resize(current + 1, false);
    reduced[current] = is_reduced;
    return true;
  }

  // A reduced-resolution page or a transparency mask (NewSubfileType bits 0
  // and 2, SubfileType 2): not the picture itself.
  bool Secondary(const Tiff_Entry& e) {
    int32_t* v = TIFF_Get_Value_Int(mode, e.tag, e.type, e.count, e.value);
    if (!v) return false;
    const bool secondary = e.tag == 254 ? (v[0] & 5) != 0 : v[0] == 2;
    free(v);
    return secondary;
  }

  bool Text(char** slot, const Tiff_Entry& e, const char* var) {
    if (e.type != 2 || !e.value) return true;
    const std::string text(reinterpret_cast<const char*>(e.value), strnlen(reinterpret_cast<const char*>(e.value), e.length));
    return Record_Text_Replace(owner, slot, text.c_str(), var, __LINE__, kSource);
  }

  bool Apply(const Tiff_Entry& e) {
    if (e.tag == 254 || e.tag == 255) return New_Image(Secondary(e));
    if (e.tag == 271) return Text(&Cur()->g4.manufacturer, e, "ima->g4.manufacturer");
    if (e.tag == 272) return Text(&Cur()->g4.model, e, "ima->g4.model");
    int32_t* v = TIFF_Get_Value_Int(mode, e.tag, e.type, e.count, e.value);
    if (!v) return true;  // a type the integer reader does not convert leaves its field
    bool ok = true;
    Image_Header* ima = Cur();
    switch (e.tag) {
      case 256: ima->x = static_cast<uint16_t>(v[0]); break;
      case 257: ima->y = static_cast<uint16_t>(v[0]); break;
      case 258: ima->g2.pix_size = static_cast<uint16_t>(v[0]); break;
      case 262:
        if (const char* name = Photometric_Name(v[0])) ok = Set_Photometric(owner, ima, name);
        break;
      case 273:
      case 324: ok = Strip_Offsets(ima, v, e.count); break;
      case 274:
        if (v[0] == 2) ima->flags |= IMA_MIRROR_H;
        else if (v[0] == 3) ima->flags |= IMA_MIRROR_H | IMA_MIRROR_V;
        else if (v[0] == 4) ima->flags |= IMA_MIRROR_V;
        else if (v[0] >= 5 && v[0] <= 8) ima->flags |= IMA_ROTATE_90;
        break;
      case 277: ima->g2.pix_plane = static_cast<uint8_t>(v[0]); break;
      case 279:
      case 325:
        if (auto* table = static_cast<int32_t*>(ima->g2.storage)) {
          const uint32_t n = static_cast<uint32_t>(table[0]);
          for (uint32_t j = 0; j < e.count && j < n; ++j) table[2 + 2 * j] = v[j];
        }
        break;
      case 284:
        if (v[0] == 1 || v[0] == 2) ima->g2.pix_config = static_cast<uint8_t>(v[0] - 1);
        break;
      case 320: ok = TIFF_Set_Color_Map(owner, ima, v, e.count); break;
      case 339:  // SampleFormat: 2 is signed integer
        ima->g2.pix_sign = v[0] == 2 ? 1 : 0;
        break;
      default: break;
    }
    free(v);
    return ok;
  }

  bool Strip_Offsets(Image_Header* ima, const int32_t* v, uint32_t n) {
    auto* table = static_cast<int32_t*>(calloc(Tiff_Table_Ints(static_cast<int32_t>(n)), sizeof(int32_t)));
    if (!table) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g2.storage",
                           static_cast<int64_t>(Tiff_Table_Ints(static_cast<int32_t>(n))), sizeof(int32_t));
      return false;
    }
    table[0] = static_cast<int32_t>(n);
    Tiff_Layout_Set(table, Tiff_Block_Layout{});
    for (uint32_t j = 0; j < n; ++j) table[1 + 2 * j] = v[j];
    free(ima->g2.storage);
    ima->g2.storage = table;
    ima->ima_offset = v[0];
    ima->g2.compression = 2;
    return true;
  }

  // A directory is applied once all its entries are in, so that a
  // compressed page is passed over as a whole.
  bool Directory_End(uint32_t offset) {
    int32_t compression = 1;
    for (const Kept_Entry& k : kept) {
      if (k.entry.tag != 259) continue;
      if (int32_t* v = TIFF_Get_Value_Int(mode, 259, k.entry.type, k.entry.count, k.entry.value)) {
        compression = v[0];
        free(v);
      }
    }
    if (compression != 1) {
      Error_Fct(owner, Warning_Kind,
                MK_WARNING "TIFF page at " MK_BLUE "%08x" MK_BLACK " is compressed (" MK_BLUE "%d" MK_BLACK
                           "): not read",
                offset, compression);
      kept.clear();
      return true;
    }
    ++pages_read;
    bool subfile = false, strips = false;
    for (const Kept_Entry& k : kept) {
      subfile = subfile || k.entry.tag == 254 || k.entry.tag == 255;
      strips = strips || k.entry.tag == 273 || k.entry.tag == 324;
    }
    // A page of its own strips without a subfile type after a page that had
    // strips is a further image, not new values for the one before.
    if (strips && !subfile && record_has_strips && !New_Image(false)) return false;
    for (const Kept_Entry& k : kept)
      if (!Apply(k.entry)) return false;
    if (strips) Describe_Blocks(Cur());
    record_has_strips = record_has_strips || strips;
    kept.clear();
    return true;
  }

  // The first value of the directory's entry `tag`, or `absent`.
  int32_t Value(uint16_t tag, int32_t absent) const {
    for (const Kept_Entry& k : kept) {
      if (k.entry.tag != tag) continue;
      int32_t* v = TIFF_Get_Value_Int(mode, tag, k.entry.type, k.entry.count, k.entry.value);
      if (!v) return absent;
      const int32_t first = v[0];
      free(v);
      return first;
    }
    return absent;
  }

  // The layout of the page's blocks beside its table, and the record's
  // samples as the image read gives them: grey and palette samples one a
  // pixel (a grey image's alpha is left out), colour samples of 8 or 16
  // bits, integers of up to 32 bits, floating-point grey samples as float
  // or double.
  void Describe_Blocks(Image_Header* ima) {
    Image_Group_2& g2 = ima->g2;
    if (g2.pix_size == 0) g2.pix_size = 1;  // TIFF's default: bilevel
    if (g2.pix_plane == 0) g2.pix_plane = 1;
    Tiff_Block_Layout layout;
    layout.bits = g2.pix_size;
    layout.samples = g2.pix_plane;
    layout.planar = g2.pix_config + 1;
    const bool tiled = std::any_of(kept.begin(), kept.end(), [](const Kept_Entry& k) { return k.entry.tag == 324; });
    if (tiled) {
      layout.tile_width = Value(322, 0);
      layout.tile_length = Value(323, 0);
    }
    layout.fill_order = Value(266, 1);
    layout.sample_format = Value(339, 1);
    layout.big_endian = mode == 1;
    // A strip entry whose values could not be read made no table.
    if (auto* table = static_cast<int32_t*>(g2.storage)) Tiff_Layout_Set(table, layout);

    // Grey and palette pages by their PhotometricInterpretation; without
    // one, pages of three samples or more are colour.
    const int32_t photometric = Value(262, -1);
    const bool colour = g2.pix_plane > 2 && photometric != 0 && photometric != 1 && photometric != 3;
    if (!colour) {
      g2.pix_plane = 1;
      g2.pix_config = 0;  // one sample a pixel: nothing to merge
    } else {
      if (g2.pix_plane > 4) g2.pix_plane = 4;  // red, green, blue and the first extra sample
      g2.pix_config = 0;  // the image read puts the samples of a pixel together
    }
    if (layout.sample_format == 3) {
      g2.pix_store = g2.pix_size;
      if (!colour && g2.pix_size == 32) g2.pix_type = PIX_FLOAT_IEEE;
      if (!colour && g2.pix_size == 64) g2.pix_type = PIX_DOUBLE;
      return;
    }
    const int bits = g2.pix_size;
    g2.pix_store = static_cast<uint16_t>(bits <= 8 ? 8 : bits <= 16 ? 16 : 32);
    // Colour samples of other depths are brought to the full range of 8 or
    // 16 bits, which is what a colour record holds.
    if (colour && bits <= 16) g2.pix_size = g2.pix_store;
    g2.pix_high_bit = static_cast<uint8_t>(g2.pix_size - 1);
  }

  // The pictures first: reduced-resolution pages and masks go after the
  // full pages, whatever their order in the file; image numbers follow.
  void Main_Pages_First() {
    size_t records = 0;
    while (list[records]) ++records;
    reduced.resize(records, false);
    std::vector<Image_Header*> order;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t i = 0; i < records; ++i)
        if (reduced[i] == (pass == 1)) order.push_back(list[i]);
    for (size_t i = 0; i < records; ++i) {
      list[i] = order[i];
      if (records > 1) list[i]->g1.image_num = static_cast<uint32_t>(i + 1);
    }
  }
};

}  // namespace

Tiff_Block_Layout Tiff_Layout_Get(const int32_t* table) {
  Tiff_Block_Layout layout;
  memcpy(static_cast<void*>(&layout), table + 2 * static_cast<size_t>(table[0]) + 1, sizeof layout);
  return layout;
}

void Tiff_Layout_Set(int32_t* table, const Tiff_Block_Layout& layout) {
  memcpy(table + 2 * static_cast<size_t>(table[0]) + 1, &layout, sizeof layout);
}

bool TIFF_Set_Color_Map(HWND owner, Image_Header* ima, const int32_t* v, uint32_t count) {
  const uint32_t c = count / 3;
  if (!c) return true;
  uint32_t entries = c;
  if (ima->g2.pix_size >= 1 && ima->g2.pix_size <= 16 && entries < (1u << ima->g2.pix_size))
    entries = 1u << ima->g2.pix_size;
  if (entries > 65536) entries = 65536;
  Free_Palettes(ima);
  uint16_t** slots[3] = {&ima->g2.palette_red, &ima->g2.palette_grn, &ima->g2.palette_blu};
  static const char* const kNames[3] = {"ima->g2.palette_red", "ima->g2.palette_grn", "ima->g2.palette_blu"};
  for (int k = 0; k < 3; ++k) {
    auto* p = static_cast<uint16_t*>(calloc(entries, sizeof(uint16_t)));
    if (!p) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, kNames[k], entries, sizeof(uint16_t));
      Free_Palettes(ima);
      return false;
    }
    for (uint32_t i = 0; i < c && i < entries; ++i) p[i] = static_cast<uint16_t>(v[k * c + i]);
    *slots[k] = p;
    ima->g2.palette_desc[k][0] = static_cast<uint16_t>(entries);  // 65536 entries are written 0
    ima->g2.palette_desc[k][1] = 0;
    ima->g2.palette_desc[k][2] = 16;
  }
  if (c < 256) return true;
  for (uint32_t k = 0; k < 256; ++k) {
    const uint16_t grey = static_cast<uint16_t>(k * 256);
    if (ima->g2.palette_red[k] != grey || ima->g2.palette_grn[k] != grey || ima->g2.palette_blu[k] != grey)
      return true;
  }
  Free_Palettes(ima);
  return Set_Photometric(owner, ima, "MONOCHROME2");
}

Image_Header_List TIFF_Read_Header_Uncompressed(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_Header_Uncompressed()");
  Error_Fct(owner, Report_Kind, "%s", kDashesStart);
  Reader_Input in(owner, kSource);
  if (!in.Open(list[0], __LINE__)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  Uncompressed_Reader r{owner, list};
  Tiff_Walker w;
  w.dir_kind = Report_Kind;
  w.dir_report = true;
  w.on_entry = [&](const Tiff_Entry& e) {
    if (Dump_Kind == 4) Tiff_Entry_Line(owner, Report_Kind, r.mode, e);
    Kept_Entry k{e, {}};
    if (e.value && e.length) k.bytes.assign(e.value, e.value + e.length);
    r.kept.push_back(std::move(k));
    r.kept.back().entry.value = r.kept.back().bytes.empty() ? nullptr : r.kept.back().bytes.data();
    return TIFF_VISIT_NEXT;
  };
  w.on_dir_end = [&](uint32_t offset) { return r.Directory_End(offset); };
  const Tiff_Walk_End end = Tiff_Walk(owner, in, w, &r.mode);
  list = r.list;
  const bool ok = end == TIFF_WALK_DONE || end == TIFF_WALK_DIR_OUTSIDE;
  if (ok && !r.pages_read) {
    Error_Fct(owner, Error_Kind, MK_ERROR "no uncompressed page in TIFF file " MK_BLUE "%s", in.Name().c_str());
  }
  if (!ok || !r.pages_read) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  r.Main_Pages_First();
  // The image read gives the samples in this machine's order, signed or not
  // as the file says: nothing for the pixel coherence to guess.
  for (size_t i = 0; list[i]; ++i) {
    list[i]->g2.pix_swap = 0;
    list[i]->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
  }
  Error_Fct(owner, Report_Kind, "%s", kDirEnd);
  Error_Fct(owner, Report_Kind, "%s", kDashesEnd);
  return list;
}

// ---------------------------------------------------------------------------
// The header reader on the TIFF library.

namespace {

// A memory stream written to a file for the library, which reads by path.
struct Tiff_Spool {
  std::string path;
  char* saved_stream = nullptr;
};

std::map<const Image_Header*, Tiff_Spool>& Spools() {
  static std::map<const Image_Header*, Tiff_Spool> spools;
  return spools;
}

bool Spool(HWND owner, Image_Header* ima) {
  std::string dir = Scratch_Dir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  std::string path = dir + "_mom_tiff_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unable to create temp file " MK_BLUE "%s", path.c_str());
    return false;
  }
  const char* data = ima->input;
  int64_t left = ima->file_size > 0 ? ima->file_size : 0;
  while (left > 0) {
    const ssize_t put = write(fd, data, static_cast<size_t>(left));
    if (put <= 0) break;
    data += put;
    left -= put;
  }
  const bool closed = close(fd) == 0;
  if (left > 0 || !closed) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unable to write temp file " MK_BLUE "%s", path.c_str());
    unlink(path.c_str());
    return false;
  }
  char* copy = strdup(path.c_str());
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "ima->input");
    unlink(path.c_str());
    return false;
  }
  Tiff_Spool& s = Spools()[ima];
  s.path = path;
  s.saved_stream = ima->input;
  ima->input = copy;
  ima->input_type = INPUT_FILE;
  return true;
}

// Removes the spool file of a record and makes it a stream input again.
void Unspool(HWND owner, Image_Header* ima) {
  auto it = Spools().find(ima);
  if (it == Spools().end()) return;
  if (remove(it->second.path.c_str()) != 0) {
    const int error = errno;
    Error_Fct(owner, Warning_Kind, MK_WARNING "Unable to delete temp file " MK_BLUE "%s", it->second.path.c_str());
    Error_Fct(owner, Warning_Kind, "    \t\t%s", Error_Text_Errno(error));
  }
  free(ima->input);
  ima->input = it->second.saved_stream;
  ima->input_type = INPUT_STREAM;
  Spools().erase(it);
}

// A header read that fails before the record holds a handle is not released
// through the storage release: its spool file goes at once.
int Fail_Header(HWND owner, Image_Header* ima) {
  if (!ima->g2.storage) Unspool(owner, ima);
  return 0;
}

// Why a picture-kind TIFF gave the picture reader no picture: what the TIFF
// library's RGBA interface says of its main directory, else that its pixels
// did not decode.
void Report_Unread_Picture(HWND owner, const Image_Header* ima) {
  TIFF* tif = TIFF_Private_Open(ima->input);
  if (!tif) return;  // the library has said why
  Tiff_Main_Directory(tif);
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  char why[1024] = "";
  // 16-bit inks are converted by the picture reader itself.
  const bool inks16 = photometric == PHOTOMETRIC_SEPARATED && bits == 16;
  bool said = false;
  if (width > UINT16_MAX || height > UINT16_MAX)
    snprintf(why, sizeof why, "%u x %u pixels are more than a record holds", width, height);
  else if (!TIFF_Claim_Directory(owner, ima, tif))
    said = true;  // the size rule's refusal
  else if (!inks16 && !TIFFRGBAImageOK(tif, why))
    ;  // the library's own words
  else snprintf(why, sizeof why, "its pixels could not be decoded");
  TIFFClose(tif);
  if (!said) Error_Fct(owner, Error_Kind, MK_ERROR "TIFF picture not read: " MK_BLUE "%s" MK_BLACK, why);
}

struct Handlers_Install {
  Handlers_Install() {
    TIFFSetWarningHandler(TIFF_Warning_Handler);
    TIFFSetErrorHandler(TIFF_Error_Handler);
  }
} handlers_install;

// Directories the page walks read on this thread (Tiff_Page_Directories_Read).
thread_local uint64_t page_directories_read = 0;

}  // namespace

uint64_t Tiff_Page_Directories_Read() { return page_directories_read; }

void Tiff_Main_Directory(TIFF* tif) {
  auto secondary = [tif] {
    uint32_t kind = 0;
    uint16_t old_kind = 0;
    return (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) && (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK))) ||
           (TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &old_kind) && old_kind == OFILETYPE_REDUCEDIMAGE);
  };
  if (!secondary()) return;
  while (TIFFReadDirectory(tif))
    if (!secondary()) return;
  TIFFSetDirectory(tif, 0);
}

std::vector<uint32_t> Tiff_Page_Directories(TIFF* tif, size_t most) {
  struct Layout {
    uint32_t width = 0, length = 0;
    uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0, compression = COMPRESSION_NONE;
    bool operator==(const Layout&) const = default;
  };
  auto layout = [tif] {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.length);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    return l;
  };
  auto secondary = [tif] {
    uint32_t kind = 0;
    uint16_t old_kind = 0;
    return (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) && (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK))) ||
           (TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &old_kind) && old_kind == OFILETYPE_REDUCEDIMAGE);
  };
  const uint32_t main = TIFFCurrentDirectory(tif);
  std::vector<uint32_t> pages{main};
  if (most <= 1 || TIFFNumberOfDirectories(tif) <= 1) return pages;
  const Layout page = layout();
  // The main page's messages were given when it was first read; a later
  // directory the library cannot read is no page.
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
  bool walked = TIFFSetDirectory(tif, 0) != 0;
  uint32_t k = 0;
  for (; walked && pages.size() < most; ++k, walked = TIFFReadDirectory(tif) != 0)
    if (k != main && !secondary() && layout() == page) pages.push_back(k);
  TIFFSetDirectory(tif, main);
  page_directories_read += k + main + 1;
  TIFFSetWarningHandler(warnings);
  TIFFSetErrorHandler(errors);
  return pages;
}

bool Tiff_Fax_Coded(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
                   compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
  return fax && bits == 1 && samples == 1;
}

bool Tiff_Page_Directory_Set(TIFF* tif, uint32_t k) {
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
  bool ok = true;
  const uint32_t current = TIFFCurrentDirectory(tif);
  if (k > current) {
    while (ok && TIFFCurrentDirectory(tif) < k) ok = TIFFReadDirectory(tif) != 0;
    page_directories_read += k - current;
  } else {
    ok = TIFFSetDirectory(tif, k) != 0;
    page_directories_read += uint64_t{k} + 1;
  }
  TIFFSetWarningHandler(warnings);
  TIFFSetErrorHandler(errors);
  return ok && TIFFCurrentDirectory(tif) == k;
}

const char* TIFF_Spool_Path(const Image_Header* ima) {
  auto it = Spools().find(ima);
  return it == Spools().end() ? "" : it->second.path.c_str();
}

void TIFF_Warning_Handler(const char* /*module*/, const char* format, va_list args) {
  char text[512];
  vsnprintf(text, 511, format, args);
  Error_Fct(Error_Window, Warning_Kind, MK_WARNING "%s.", text);
}

void TIFF_Error_Handler(const char* /*module*/, const char* format, va_list args) {
  char text[512];
  vsnprintf(text, 511, format, args);
  Error_Fct(Error_Window, Error_Kind, MK_ERROR "%s.", text);
  Error_Fct(Error_Window, KIND_AUDIT, "ERROR: %s.", text);
}

void TIFF_Numbers_From_Name(const char* name, uint32_t* image_num, uint32_t* series_num) {
  std::string s(name, strnlen(name, 255));
  int i = static_cast<int>(s.size()) - 1;
  auto digit = [&](int k) { return isdigit(static_cast<unsigned char>(s[static_cast<size_t>(k)])) != 0; };
  auto run_value = [&]() {
    // The digits from i + 1 up to the first non-digit.
    uint32_t v = 0;
    for (size_t k = static_cast<size_t>(i + 1); k < s.size() && isdigit(static_cast<unsigned char>(s[k])); ++k)
      v = v * 10 + static_cast<uint32_t>(s[k] - '0');
    return v;
  };
  while (i > 0 && !digit(i)) s.resize(static_cast<size_t>(i--));
  while (i > 0 && digit(i)) --i;
  *image_num = run_value();
  // The series number is the run before it; where there is none (the first
  // run reaches the second character), it is the same run again.
  while (i > 0 && !digit(i)) s.resize(static_cast<size_t>(i--));
  while (i > 0 && digit(i)) --i;
  *series_num = run_value();
}

int TIFF_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_Header()");
  if (Dump_Kind == 4) Tiff_Stool_Header(owner, ima);
  if (ima->input_type == INPUT_STREAM && !Spool(owner, ima)) return 0;
  ima->z = ima->t = 1;
  ima->modality = Image_Modality_Code("SC");
  ima->g2.compression = 1;

  if (ima->format == FORMAT_TIFF_PICTURE) {
    // The picture reader describes several samples a pixel; the tags of the
    // directories add names, dates and geometry.
    const Record_Header_Reader picture = Reader_Row_Of(FORMAT_PNG).record_header;
    if (picture && picture(owner, ima)) {
      if (ima->x == 0 || ima->y == 0) {
        Report_Unread_Picture(owner, ima);
        return Fail_Header(owner, ima);
      }
      TIFF_Read_IFD(owner, ima);
      // The storage release must see the record to remove its spool file.
      auto it = Spools().find(ima);
      if (it != Spools().end()) ima->g2.storage = &it->second;
      return 1;
    }
  }
  if (ima->format != FORMAT_SIEMENS_US) ima->format = FORMAT_TIFF;

  Reader_Input in(owner, kSource);
  uint8_t two[2];
  if (!in.Open(ima, __LINE__) || !in.Read(two, 2, __LINE__)) return Fail_Header(owner, ima);
  if (two[0] == 'I' && two[1] == 'I') ima->g2.pix_swap = 0;
  if (two[0] == 'M' && two[1] == 'M') ima->g2.pix_swap = 1;

  if (!ima->g2.storage) {
    TIFF* tif = TIFF_Private_Open(ima->input);
    if (!tif) {
      Error_Fct(owner, Error_Kind, MK_ERROR "analysing TIFF header");
      return Fail_Header(owner, ima);
    }
    ima->g2.storage = tif;
    if (ima->format == FORMAT_TIFF && !TIFF_DEFF(tif) && !TIFF_DSR(tif)) Tiff_Main_Directory(tif);
  }
  if (!TIFF_Read_Header_2(owner, ima)) {
    Error_Fct(owner, Error_Kind, MK_ERROR "analysing TIFF header 2");
    return 0;
  }
  if (!TIFF_Private_Header(owner, ima)) return 0;
  // A document's further pages of the main page's size are its images.
  if (TIFF* tif = static_cast<TIFF*>(ima->g2.storage); ima->format == FORMAT_TIFF && !TIFF_DEFF(tif) && !TIFF_DSR(tif)) {
    ima->z = static_cast<uint16_t>(Tiff_Page_Directories(tif, kFileMaxImages + 1).size());
    if (Tiff_Fax_Coded(tif)) ima->flags |= IMA_FAX_CODED;
  }
  if (ima->name && ima->name[0] && ima->g1.series_num == 0)
    TIFF_Numbers_From_Name(ima->name, &ima->g1.image_num, &ima->g1.series_num);
  in.Close();
  TIFF_Private_Fields(ima);
  Error_Fct(owner, KIND_TRACE3, "out of TIFF_Read_Header()");
  return 1;
}

void* TIFF_Copy_Compression(HWND owner, Image_Header* source) {
  if (source->format != FORMAT_TIFF_UNCOMPRESSED || !source->g2.storage) return nullptr;
  const auto* from = static_cast<const int32_t*>(source->g2.storage);
  const size_t n = Tiff_Table_Ints(from[0]);
  auto* data = static_cast<int32_t*>(malloc(n * sizeof(int32_t)));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "data", static_cast<int64_t>(n), sizeof(int32_t));
    return nullptr;
  }
  memcpy(data, from, n * sizeof(int32_t));
  return data;
}

void TIFF_Free_Header(HWND owner, Image_Header* ima) {
  if (ima->format == FORMAT_TIFF_UNCOMPRESSED) {
    free(ima->g2.storage);
    ima->g2.storage = nullptr;
    return;
  }
  // The picture kind's storage only marks its spool file.
  if (ima->g2.storage && ima->format != FORMAT_TIFF_PICTURE) TIFFClose(static_cast<TIFF*>(ima->g2.storage));
  ima->g2.storage = nullptr;
  Unspool(owner, ima);
}
