// MVL 3D ultrasound files of the Samsung kind: a compound file of 512-byte
// sectors. Its directory names the acquisition values as small streams
// ("nVolumeWidth", "dVoxelSize", ...), held in the mini stream in 64-byte mini
// sectors, and the voxels as large streams ("Data", or one "VolumeCine"
// stream per volume of a cine), which the generic reader reads at their first
// sector. Every sector and mini sector is found through the file's
// allocation tables; one record per volume.
#include "convert/readers/usvolume/mvl_samsung.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/usvolume/kretz_file.h"
#include "convert/readers/usvolume/us_volume.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/swab.h"
#include "util/text_markup.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_MVL_Samsung";
constexpr int64_t kSector = 512;
constexpr int64_t kMini = 64;
constexpr uint32_t kLargeStream = 4096;  // streams of this size and more lie in sectors
constexpr int kEntriesPerSector = 4;
constexpr int kEntrySize = 128;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kLastSectorId = 0xFFFFFFFA;  // sector numbers above are markers
constexpr int kHeaderFatIds = 109;
constexpr double kDegrees = 57.2957763671875;
constexpr uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// One directory entry taken as a label.
struct Label {
  int64_t position = 0;  // of the entry in the file
  std::string name;
  uint8_t type = 0;
  uint32_t size = 0;
  uint32_t start = 0;     // first sector, or first mini sector of a small stream
  int64_t offset = -1;    // file offset of the stream's first byte, when known
};

// The compound file as the walk knows it.
struct Compound {
  Compound(HWND o, Reader_Input& i) : owner(o), in(i), size(i.Size()) {}
  HWND owner;
  Reader_Input& in;
  int64_t size;
  std::vector<uint32_t> fat;           // next sector of each sector
  std::vector<uint32_t> mini_fat;      // next mini sector of each mini sector
  std::vector<int64_t> mini_sectors;   // file offsets of the mini stream's sectors, in stream order
  bool warned = false;
  int volumes = 0;

  int64_t Offset_Of_Sector(uint32_t id) const { return (static_cast<int64_t>(id) + 1) * kSector; }
  bool Sector_In_File(uint32_t id) const { return id <= kLastSectorId && Offset_Of_Sector(id) + kSector <= size; }

  // The problems of the file's tables: one warning for the file.
  void Problem(const char* text) {
    if (warned) return;
    warned = true;
    Error_Fct(owner, Warning_Kind, MK_WARNING "%s", text);
  }
  // Reads a whole sector; false after a reported failure.
  bool Read_Sector(uint32_t id, uint8_t* to) {
    if (!Sector_In_File(id)) {
      Problem("Jump past EoF in MVL file!");
      return false;
    }
    return in.Seek(Offset_Of_Sector(id), __LINE__) && in.Read(to, kSector, __LINE__);
  }
  // The chain of sectors (or mini sectors) from `first` through a table,
  // as far as it can be followed; false (with the warning) when it leaves
  // the table, comes back to a sector it passed, or names a sector past the
  // end of the file.
  bool Chain(const std::vector<uint32_t>& table, uint32_t first, std::vector<uint32_t>* chain) {
    chain->clear();
    const bool sectors = &table == &fat;
    std::vector<bool> seen(table.size());
    for (uint32_t s = first; s != kEndOfChain; s = table[s]) {
      if (sectors && s < table.size() && !Sector_In_File(s)) {
        Problem("Jump past EoF in MVL file!");
        return false;
      }
      if (s >= table.size() || seen[s]) {
        Problem("Problem reading MVL file");
        return false;
      }
      seen[s] = true;
      chain->push_back(s);
    }
    return true;
  }
};

// Reads the allocation table: the sector numbers of its sectors come from
// the header and from the chain of further number sectors behind it.
bool Read_Fat(Compound& c, const uint8_t* header, bool* usable) {
  const uint32_t count = Swab_Get_UInt(0, header + 0x2C);
  uint32_t more = Swab_Get_UInt(0, header + 0x44);
  const int64_t limit = c.size / kSector;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kHeaderFatIds && ids.size() < count; ++i) ids.push_back(Swab_Get_UInt(0, header + 0x4C + 4 * i));
  uint8_t block[kSector];
  while (ids.size() < count && more != kEndOfChain && static_cast<int64_t>(ids.size()) <= limit) {
    if (!c.Read_Sector(more, block)) return !c.in.Failed();
    for (int i = 0; i < 127 && ids.size() < count; ++i) ids.push_back(Swab_Get_UInt(0, block + 4 * i));
    more = Swab_Get_UInt(0, block + 4 * 127);
  }
  if (ids.size() < count || static_cast<int64_t>(count) > limit) {
    c.Problem("Problem reading MVL file");
    return true;
  }
  for (uint32_t id : ids) {
    if (!c.Read_Sector(id, block)) return !c.in.Failed();
    for (int i = 0; i < kSector / 4; ++i) c.fat.push_back(Swab_Get_UInt(0, block + 4 * i));
  }
  *usable = true;
  return true;
}

// The mini allocation table and the sectors of the mini stream (the root
// entry's stream).
bool Read_Mini_Stream(Compound& c, const uint8_t* header, const Label& root) {
  std::vector<uint32_t> chain;
  const uint32_t mini_fat_count = Swab_Get_UInt(0, header + 0x40);
  if (mini_fat_count && c.Chain(c.fat, Swab_Get_UInt(0, header + 0x3C), &chain)) {
    uint8_t block[kSector];
    for (size_t k = 0; k < chain.size() && k < mini_fat_count; ++k) {
      if (!c.Read_Sector(chain[k], block)) return !c.in.Failed();
      for (int i = 0; i < kSector / 4; ++i) c.mini_fat.push_back(Swab_Get_UInt(0, block + 4 * i));
    }
  }
  if (root.size == 0 || !c.Chain(c.fat, root.start, &chain)) return true;
  for (uint32_t s : chain) c.mini_sectors.push_back(c.Offset_Of_Sector(s));
  if (static_cast<int64_t>(chain.size()) * kSector < root.size) c.Problem("Problem reading MVL file");
  return true;
}

void Trace_Entry(HWND owner, const Label& l, const uint8_t* entry) {
  const uint16_t name_length = Swab_Get_UShort(0, entry + 64);
  const auto hi = static_cast<unsigned>(l.position >> 16), lo = static_cast<unsigned>(l.position & 0xFFFF);
  if (Trace_Mode < 3) {
    Error_Fct(owner, KIND_TRACE2, "[%04x %04x] %-32.32s   %04X %02x %02x", hi, lo, l.name.c_str(), name_length,
              entry[66], entry[67]);
    return;
  }
  std::string words;
  for (int i = 0; i < 15; ++i) {
    char b[16];
    const uint32_t w = Swab_Get_UInt(0, entry + 68 + 4 * i);
    snprintf(b, sizeof b, w ? " %08X" : " --------", w);
    words += b;
  }
  Error_Fct(owner, KIND_TRACE2, "[%04x %04x] %-32.32s   %04X %02x %02x %s", hi, lo, l.name.c_str(), name_length,
            entry[66], entry[67], words.c_str());
}

// The directory: one label per entry of a storage, a stream or the root,
// in the directory's order.
bool Read_Directory(Compound& c, const uint8_t* header, std::vector<Label>* labels) {
  std::vector<uint32_t> chain;
  c.Chain(c.fat, Swab_Get_UInt(0, header + 0x30), &chain);  // the sectors before a fault still count
  uint8_t block[kSector];
  for (uint32_t s : chain) {
    if (!c.Read_Sector(s, block)) return !c.in.Failed();
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* entry = block + e * kEntrySize;
      Label l;
      l.position = c.Offset_Of_Sector(s) + e * kEntrySize;
      l.type = entry[66];
      if (l.type != 1 && l.type != 2 && l.type != 5) continue;
      l.name = MVL_Samsung_Entry_Name(entry);
      const auto hi = static_cast<unsigned>(l.position >> 16), lo = static_cast<unsigned>(l.position & 0xFFFF);
      if (l.name.empty()) {
        Error_Fct(c.owner, KIND_TRACE2, "[%04x %04x] ************* Empty String **************", hi, lo);
        continue;
      }
      l.start = Swab_Get_UInt(0, entry + 116);
      l.size = Swab_Get_UInt(0, entry + 120);
      // Sizes and starts are signed 32-bit numbers to the directory's check; a
      // start is compared with the file's count of sectors (also the
      // mini-sector number of a small stream).
      const int32_t size = static_cast<int32_t>(l.size), start = static_cast<int32_t>(l.start);
      if (size < 0 || start < 0 || size > c.size || start > c.size / kSector) {
        Error_Fct(c.owner, KIND_TRACE2, "[%04x %04x] ************* Invalid block? **************", hi, lo);
        continue;
      }
      Trace_Entry(c.owner, l, entry);
      labels->push_back(l);
    }
  }
  return true;
}

// The file offsets of the value's 64-byte pieces (small streams) or its
// first sector (large streams); false (with the warning) when the tables do
// not hold them.
bool Value_Pieces(Compound& c, const Label& l, std::vector<int64_t>* pieces) {
  pieces->clear();
  std::vector<uint32_t> chain;
  if (l.size >= kLargeStream || l.type == 5) {
    if (!c.Chain(c.fat, l.start, &chain)) return false;
    if (static_cast<int64_t>(chain.size()) * kSector < l.size) {
      c.Problem("Problem reading MVL file");
      return false;
    }
    for (uint32_t s : chain) pieces->push_back(c.Offset_Of_Sector(s));
    return true;
  }
  if (!c.Chain(c.mini_fat, l.start, &chain)) return false;
  if (static_cast<int64_t>(chain.size()) * kMini < l.size) {
    c.Problem("Problem reading MVL file");
    return false;
  }
  for (uint32_t m : chain) {
    const int64_t at = static_cast<int64_t>(m) * kMini;
    const size_t sector = static_cast<size_t>(at / kSector);
    if (sector >= c.mini_sectors.size()) {
      c.Problem("Problem reading MVL file");
      return false;
    }
    pieces->push_back(c.mini_sectors[sector] + at % kSector);
  }
  return true;
}

// The value of a small stream, read piece by piece; empty when it cannot be
// read (a label without effect).
bool Read_Value(Compound& c, const Label& l, std::vector<uint8_t>* value) {
  value->clear();
  if (l.size >= kLargeStream || l.type != 2) return false;
  std::vector<int64_t> pieces;
  if (!Value_Pieces(c, l, &pieces)) return false;
  value->resize(l.size);
  for (size_t i = 0; static_cast<int64_t>(i) * kMini < l.size; ++i) {
    const int64_t n = std::min<int64_t>(kMini, l.size - static_cast<int64_t>(i) * kMini);
    if (!c.in.Seek(pieces[i], __LINE__) || !c.in.Read(value->data() + i * kMini, n, __LINE__)) return false;
  }
  return true;
}

// A large stream holding voxels: its first byte's offset. The generic reader
// reads the voxels in one run, so a stream whose sectors do not follow one
// another is warned about.
int32_t Voxel_Offset(Compound& c, const Label& l) {
  std::vector<int64_t> pieces;
  if (l.size < kLargeStream) {
    if (!Value_Pieces(c, l, &pieces) || pieces.empty()) return 0;
    return static_cast<int32_t>(pieces[0]);
  }
  if (!Value_Pieces(c, l, &pieces) || pieces.empty()) return static_cast<int32_t>(c.Offset_Of_Sector(l.start));
  for (size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i] != pieces[i - 1] + kSector) {
      c.Problem("Problem reading MVL file");
      break;
    }
  return static_cast<int32_t>(pieces[0]);
}

// Appends a copy of record 0; the new record, or none after a failure
// (reported).
Image_Header* Append_Copy(HWND owner, Image_Header_List* list) {
  size_t n = 0;
  while ((*list)[n]) ++n;
  auto grown = static_cast<Image_Header_List>(realloc(*list, (n + 2) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "ima_list", static_cast<int64_t>(n + 2),
                         sizeof(Image_Header*));
    return nullptr;
  }
  *list = grown;
  grown[n] = grown[n + 1] = nullptr;
  auto* record = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!record) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_list[n]", 1, sizeof(Image_Header));
    return nullptr;
  }
  grown[n] = record;
  if (!Vald_Image_Copy_Header(owner, record, grown[0])) return nullptr;
  return record;
}

void Dump_Label(Compound& c, const Label& l, const std::vector<uint8_t>& value, bool read) {
  const char* name = l.name.c_str();
  if (l.size > kLargeStream) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: [%d bytes of data skipped]", name, l.size);
    return;
  }
  if (!read) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: (%d bytes)", name, l.size);
    return;
  }
  const uint8_t* v = value.data();
  const size_t n = value.size();
  auto d = [&](size_t at) { return Swab_Get_Double(0, v + at); };
  if (n == 0) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: ---", name);
  } else if (n == 1) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: %02x", name, v[0]);
  } else if (n == 4) {
    if (name[0] == 'n') Error_Fct(c.owner, Dump_Kind, "%-32s: %d", name, Swab_Get_Int(0, v));
    else Error_Fct(c.owner, Dump_Kind, "%-32s: %08x", name, Swab_Get_UInt(0, v));
  } else if (n == 8 && name[0] == 'd') {
    Error_Fct(c.owner, Dump_Kind, "%-32s: %f%s", name, d(0), std::fabs(d(0)) > 1e10 ? " (invalid)" : "");
  } else if (n == 8) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: %08x %08x", name, Swab_Get_UInt(0, v), Swab_Get_UInt(0, v + 4));
  } else if (n == 128 && name[0] == 'd') {
    std::string s;
    for (size_t i = 0; i < 16; ++i) {
      char b[32];
      if (std::fabs(d(8 * i)) > 1e10) snprintf(b, sizeof b, " Nan");
      else snprintf(b, sizeof b, " %g", d(8 * i));
      s += b;
    }
    Error_Fct(c.owner, Dump_Kind, "%-32s:%s", name, s.c_str());
  } else if (n >= 17) {
    Error_Fct(c.owner, Dump_Kind, "%-32s: %02x ... %02x", name, v[0], v[n - 1]);
  } else {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      char b[4];
      snprintf(b, sizeof b, "%02x", v[i]);
      s += b;
    }
    Error_Fct(c.owner, Dump_Kind, "%-32s: %s", name, s.c_str());
  }
}

// Applies one label to the list; false after a memory failure.
bool Apply_Label(Compound& c, Image_Header_List* list, const Label& l) {
  Image_Header* ima = (*list)[0];
  Image_Group_1& g1 = ima->g1;
  const std::string& name = l.name;
  if (name == "Data") {
    ++c.volumes;
    g1.series_num = static_cast<uint32_t>(c.volumes);
    ima->ima_offset = Voxel_Offset(c, l);
    Error_Fct(c.owner, Dump_Kind, "Image offset = %08x", ima->ima_offset);
    return true;
  }
  if (name.size() == 14 && name.starts_with("VolumeCine")) {
    const int volume = c.volumes++;
    size_t n = 0;
    while ((*list)[n]) ++n;
    Image_Header* record = ima;
    if (volume > 0) record = static_cast<size_t>(volume) < n ? (*list)[volume] : Append_Copy(c.owner, list);
    if (!record) return false;
    record->g1.acquisition_num = static_cast<uint32_t>(volume + 1);
    record->ima_offset = Voxel_Offset(c, l);
    (*list)[0]->g1.acquisition_num = 1;
    return true;
  }
  // A value that cannot be read (reported) leaves its label without effect.
  std::vector<uint8_t> value;
  const bool read = Read_Value(c, l, &value);
  if (Dump_Kind) Dump_Label(c, l, value, read);
  if (!read) return true;
  if (name == "nVolumeWidth" || name == "nVolumeHeight" || name == "nVolumeDepth") {
    if (value.size() < 4) return true;
    const int32_t v = Swab_Get_Int(0, value.data());
    uint16_t& size = name == "nVolumeWidth" ? ima->x : name == "nVolumeHeight" ? ima->y : ima->z;
    // The record holds 16-bit sizes: a larger value is not taken.
    if (v > size && v <= 0xFFFF) size = static_cast<uint16_t>(v);
    return true;
  }
  if (name[0] != 'd' || value.size() < 8) return true;
  const double v = Swab_Get_Double(0, value.data());
  if (name == "dVoxelSize") {
    if (g1.spacing.x == UNDEFINED_VALUE)
      g1.spacing.x = g1.spacing.y = g1.spacing.z = static_cast<float>(v * 1000);
  } else if (name == "dMotorSwingAngle") {
    if (v != 0 && g1.org.z == 0) {
      g1.orient_mode = 0x6548;
      g1.org.z = static_cast<float>(90 - v * kDegrees * 0.5);
      // The sweep spreads over z - 1 steps: none without two slices.
      if (ima->z >= 2) g1.spacing.z = static_cast<float>(v * kDegrees / (ima->z - 1));
    }
  } else if (name == "dProbeViewAngle") {
    if ((g1.orient_mode & 0x8) && v != 0 && g1.org.y == 0) {
      g1.org.y = static_cast<float>(v * kDegrees * 0.5 + 90);
      if (ima->y >= 2) g1.spacing.y = static_cast<float>(-v * kDegrees / (ima->y - 1));
    }
  } else if (name == "dImagescanOffset") {
    const double w = v / 10;
    if (w != 0 && g1.org.x == 0) g1.org.x = static_cast<float>(w);
  } else if (name == "dZOffset") {
    const double w = v / 10;
    if ((g1.orient_mode & 0x8) && w != 0 && g1.us_radius == 0) {
      g1.org.x = static_cast<float>(g1.org.x + w);
      g1.us_radius = static_cast<float>(-w);
    }
  }
  return true;
}

// Reads the compound file and applies its labels; false after a failure
// (reported). Table problems end the walk with a warning and keep the
// labels read so far.
bool Walk(HWND owner, Reader_Input& in, Image_Header_List* list) {
  Compound c(owner, in);
  if (c.size <= 2 * kSector) return true;
  uint8_t header[kSector];
  if (!in.Seek(0, __LINE__) || !in.Read(header, kSector, __LINE__)) return false;
  if (memcmp(header, kMagic, sizeof kMagic) != 0 || Swab_Get_UShort(0, header + 0x1E) != 9 ||
      Swab_Get_UShort(0, header + 0x20) != 6) {
    c.Problem("Problem reading MVL file");
    return true;
  }
  bool usable = false;
  if (!Read_Fat(c, header, &usable)) return false;
  if (!usable) return true;
  std::vector<Label> labels;
  if (!Read_Directory(c, header, &labels)) return false;
  for (const Label& l : labels)
    if (l.type == 5) {
      if (!Read_Mini_Stream(c, header, l)) return false;
      break;
    }
  Error_Fct(owner, Dump_Kind, "-> Analyzed: %d labels, %d data blks", static_cast<int>(labels.size()),
            static_cast<int>(c.mini_sectors.size()));
  for (const Label& l : labels)
    if (!Apply_Label(c, list, l)) return false;
  return true;
}

}  // namespace

std::string MVL_Samsung_Entry_Name(const uint8_t* entry) {
  if (!isalpha(entry[0])) return "";
  std::string name;
  bool ended = false;
  for (int i = 0; i < 32; ++i) {
    const uint8_t low = entry[2 * i], high = entry[2 * i + 1];
    if (high != 0 || !(low == 0 || low == ' ' || isalnum(low))) return "";
    if (low == 0) ended = true;
    if (!ended) name += static_cast<char>(low);
  }
  return name;
}

uint32_t MVL_Samsung_Name_Number(const char* path) {
  const std::string name = Path_Split(path).name;
  const size_t last = name.find_last_of("0123456789");
  if (last == std::string::npos) return 0;
  size_t first = last;
  while (first > 0 && isdigit(static_cast<unsigned char>(name[first - 1]))) --first;
  uint64_t v = 0;
  for (size_t i = first; i <= last; ++i) v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(name[i] - '0'), 0xFFFFFFFFu);
  return static_cast<uint32_t>(v);
}

Image_Header_List MVL_Samsung_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in MVL_Samsung_Read_Header()");
  Image_Header* ima = list[0];
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  if (ima->input_type == INPUT_FILE) ima->g1.series_num = MVL_Samsung_Name_Number(ima->input);

  Error_Fct(owner, KIND_TRACE4, "in MVL_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ MVL Header ------ ------");
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  US_Volume_Set_8Bit(ima);

  Reader_Input in(owner, kSource);
  bool ok = in.Open(ima, __LINE__) && Walk(owner, in, &list);
  in.Close();
  ima = list[0];
  if (ok && !(ima->g1.orient_mode & 0x8)) {
    Image_Group_1& g1 = ima->g1;
    g1.org.x = -static_cast<float>(ima->x / 2) * g1.spacing.x;
    g1.org.y = -static_cast<float>(ima->y / 2) * g1.spacing.y;
    g1.org.z = -static_cast<float>(ima->z / 2) * g1.spacing.z;
  }
  if (ok) ok = KretzFile_Set_Region(owner, ima, kSource);
  if (!ok) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  return list;
}
