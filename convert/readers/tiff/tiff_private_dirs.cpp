// The DEFF and DSR private directories of an ultrasound TIFF, read by our own
// directory reader beside the TIFF library's handle. The handle is opened
// through the library's client interface with a small state of ours as its
// client data: the library reads the file through it, and its close releases
// the private records once the library is done with the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "convert/readers/tiff/tiff_private.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "local_TIFF_private";

// The state behind a handle of ours.
struct Tiff_Private {
  int fd = -1;
  std::string path;
  DEFF_Header* deff = nullptr;
  DSR_Header* dsr = nullptr;
  int16_t facts = 0;  // directory-read facts of the image directory last read
};

std::mutex& Privates_Lock() {
  static std::mutex lock;
  return lock;
}
std::set<Tiff_Private*>& Privates() {
  static std::set<Tiff_Private*>* privates = new std::set<Tiff_Private*>;  // kept until exit
  return *privates;
}

Tiff_Private* Private_Of(TIFF* tif) {
  if (!tif) return nullptr;
  auto* p = static_cast<Tiff_Private*>(TIFFClientdata(tif));
  std::lock_guard<std::mutex> hold(Privates_Lock());
  return Privates().count(p) ? p : nullptr;
}

// --- the library's input procedures ---------------------------------------

tmsize_t Proc_Read(thandle_t h, void* buf, tmsize_t size) {
  auto* p = static_cast<Tiff_Private*>(h);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t got = read(p->fd, static_cast<char*>(buf) + done, static_cast<size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 && done == 0 ? -1 : done;
    done += got;
  }
  return done;
}
tmsize_t Proc_Write(thandle_t, void*, tmsize_t) {
  errno = EBADF;
  return -1;
}
toff_t Proc_Seek(thandle_t h, toff_t off, int whence) {
  const off_t at = lseek(static_cast<Tiff_Private*>(h)->fd, static_cast<off_t>(off), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
toff_t Proc_Size(thandle_t h) {
  struct stat st;
  return fstat(static_cast<Tiff_Private*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}
int Proc_Map(thandle_t, void**, toff_t*) { return 0; }
void Proc_Unmap(thandle_t, void*, toff_t) {}

// The handle is closed: the file first, then the records, DEFF first.
int Proc_Close(thandle_t h) {
  auto* p = static_cast<Tiff_Private*>(h);
  {
    std::lock_guard<std::mutex> hold(Privates_Lock());
    Privates().erase(p);
  }
  const int r = p->fd >= 0 ? close(p->fd) : 0;
  TIFF_DEFF_Free(p->deff);
  TIFF_DSR_Free(p->dsr);
  delete p;
  return r;
}

// The private tags are ours alone: the library passes over them without a
// word instead of keeping them as unknown fields.
TIFFExtendProc parent_extender = nullptr;
void Private_Tags_Extender(TIFF* tif) {
  static const TIFFFieldInfo kIgnored[] = {
#define PRIVATE_TAG(t) {t, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, 0 /* ignore */, 1, 1, const_cast<char*>(#t)}
      PRIVATE_TAG(33781), PRIVATE_TAG(33782), PRIVATE_TAG(33783), PRIVATE_TAG(33784), PRIVATE_TAG(33785),
      PRIVATE_TAG(33786), PRIVATE_TAG(33787), PRIVATE_TAG(33788), PRIVATE_TAG(33789), PRIVATE_TAG(33790),
      PRIVATE_TAG(33791), PRIVATE_TAG(33792), PRIVATE_TAG(33793), PRIVATE_TAG(33794), PRIVATE_TAG(33795),
      PRIVATE_TAG(33796), PRIVATE_TAG(33797), PRIVATE_TAG(33798), PRIVATE_TAG(33799), PRIVATE_TAG(33856),
      PRIVATE_TAG(33857), PRIVATE_TAG(33858),
#undef PRIVATE_TAG
  };
  TIFFMergeFieldInfo(tif, kIgnored, sizeof kIgnored / sizeof kIgnored[0]);
  if (parent_extender) parent_extender(tif);
}

// --- our directory reader ---------------------------------------------------

// One entry with its value bytes.
struct Dir_Entry {
  Tiff_Entry e;
  std::vector<uint8_t> bytes;
};

uint32_t Type_Size(uint16_t type) {
  if (type < kTiffTypeCount) return TIFF_Type_Names[type].size;
  return type == 13 ? 4 : 0;  // IFD offsets; other types have no size
}

Swab_Mode Mode_Of(TIFF* tif) { return TIFFIsBigEndian(tif) ? 1 : 0; }

void Private_Error(TIFF* tif, const char* text) { TIFFErrorExtR(tif, TIFFFileName(tif), "%s", text); }

// An allocation that failed: "No space %s" with what it was for; 0.
int No_Space(TIFF* tif, const char* what) {
  TIFFErrorExtR(tif, TIFFFileName(tif), "No space %s", what);
  return 0;
}

// Reads the directory at `offset`: its entry count, its entries and each
// entry's value. A directory that does not lie within the file is reported
// through the library's error handler; an entry whose value lies beyond the
// file keeps no value.
bool Read_Dir(TIFF* tif, Tiff_Private* p, uint32_t offset, std::vector<Dir_Entry>* entries) {
  Reader_Input in(Error_Window, kSource);
  if (!in.Open_File(p->path.c_str(), __LINE__)) return false;
  const Swab_Mode mode = Mode_Of(tif);
  const uint64_t size = static_cast<uint64_t>(in.Size());
  if (offset > size) {
    Private_Error(tif, "Seek error accessing TIFF directory");
    return false;
  }
  uint16_t n = 0;
  if (offset + 2ull > size || !in.Seek(offset, __LINE__) || !in.Read_U16(mode, &n, __LINE__)) {
    Private_Error(tif, "Can not read TIFF directory count");
    return false;
  }
  std::vector<uint8_t> raw(12ull * n);
  if (offset + 2ull + raw.size() > size || !in.Read(raw.data(), static_cast<int64_t>(raw.size()), __LINE__)) {
    Private_Error(tif, "Can not read TIFF directory");
    return false;
  }
  entries->clear();
  entries->reserve(n);
  for (int i = 0; i < n; ++i) {
    const uint8_t* r = raw.data() + 12 * i;
    Dir_Entry d{{i, Swab_Get_UShort(mode, r), Swab_Get_UShort(mode, r + 2), Swab_Get_UInt(mode, r + 4),
                 Swab_Get_UInt(mode, r + 8), nullptr, 0},
                {}};
    const uint64_t length = static_cast<uint64_t>(Type_Size(d.e.type)) * d.e.count;
    if (length && length <= 4) {
      d.bytes.assign(r + 8, r + 8 + length);
    } else if (length > 4) {
      if (d.e.field + length > size) {
        TIFFWarningExtR(tif, TIFFFileName(tif), "Private tag %u: value beyond the end of the file; tag ignored",
                        d.e.tag);
      } else {
        d.bytes.resize(length);
        if (!in.Seek(d.e.field, __LINE__) || !in.Read(d.bytes.data(), static_cast<int64_t>(length), __LINE__))
          return false;
      }
    }
    entries->push_back(std::move(d));
  }
  for (Dir_Entry& d : *entries) {
    d.e.value = d.bytes.empty() ? nullptr : d.bytes.data();
    d.e.length = static_cast<uint32_t>(d.bytes.size());
  }
  return true;
}

// The entry's values as integers (a vector, empty for a type that holds no
// integers).
std::vector<int32_t> Ints(TIFF* tif, const Tiff_Entry& e) {
  std::vector<int32_t> out;
  if (!e.value) return out;
  int32_t* v = Tiff_Value_Ints(Mode_Of(tif), e.type, e.count, e.value, "data", kSource);
  if (!v) return out;
  out.assign(v, v + e.count);
  free(v);
  return out;
}
bool First_Int(TIFF* tif, const Tiff_Entry& e, int32_t* v) {
  const std::vector<int32_t> values = Ints(tif, e);
  if (values.empty()) return false;
  *v = values[0];
  return true;
}
// An offset: the entry field of an IFD-type entry, else its first integer.
bool Offset_Of(TIFF* tif, const Tiff_Entry& e, uint32_t* offset) {
  if (e.type == 13 && e.count >= 1) {
    *offset = e.field;
    return true;
  }
  int32_t v = 0;
  if (!First_Int(tif, e, &v)) return false;
  *offset = static_cast<uint32_t>(v);
  return true;
}

// The bytes of an entry as a text that ends at its first NUL (at most `most`
// bytes).
std::string Text_Of(const Tiff_Entry& e, size_t most = SIZE_MAX) {
  if (!e.value) return "";
  const size_t n = std::min<size_t>(e.length, most);
  return std::string(reinterpret_cast<const char*>(e.value), strnlen(reinterpret_cast<const char*>(e.value), n));
}

// The lines of a text cut at each line feed.
std::vector<std::string> Lines_Of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

bool Replace_Text(char** slot, const std::string& text) {
  char* copy = strdup(text.c_str());
  if (!copy) return false;
  free(*slot);
  *slot = copy;
  return true;
}

// Fixed-width texts: each slot copied up to its first NUL, its last byte NUL.
void Fixed_Texts(char* to, size_t slots, size_t width, const Tiff_Entry& e) {
  memset(to, 0, slots * width);
  if (e.value) memcpy(to, e.value, std::min<size_t>(e.length, slots * width));
  for (size_t k = 0; k < slots; ++k) to[k * width + width - 1] = 0;
}

float Ratio(uint32_t numerator, uint32_t denominator) {
  return denominator ? static_cast<float>(numerator) / static_cast<float>(denominator) : 0.0f;
}

// The region of the run of 31 values at `v`.
DEFF_Region Region_Of(const uint32_t* v) {
  DEFF_Region r{};
  r.spatial_format = v[0];
  r.data_type = v[1];
  r.flags = v[2];
  r.region_min_x = v[3], r.region_min_y = v[4], r.region_min_z = v[5];
  r.region_max_x = v[6], r.region_max_y = v[7], r.region_max_z = v[8];
  r.ref_pixel_x = v[9], r.ref_pixel_y = v[10], r.ref_pixel_z = v[11];
  r.physical_units_x = v[12], r.physical_units_y = v[13], r.physical_units_z = v[14];
  r.ref_value_x = Ratio(v[15], v[16]), r.ref_value_y = Ratio(v[17], v[18]), r.ref_value_z = Ratio(v[19], v[20]);
  r.physical_delta_x = Ratio(v[21], v[22]), r.physical_delta_y = Ratio(v[23], v[24]);
  r.physical_delta_z = Ratio(v[25], v[26]);
  r.transducer_frequency = v[27] / 1000;
  r.pulse_repetition_frequency = v[28];
  r.region_specific_data = Ratio(v[29], v[30]);
  return r;
}

constexpr uint32_t kRegionValues = 31;  // values a region is built from
constexpr uint32_t kRegionStep = 32;    // values from one region's start to the next

// Tag 0x9002. False when the region count contradicts the header's.
bool Deff_Regions(TIFF* tif, DEFF_Header* deff, const Tiff_Entry& e) {
  const uint32_t regions = e.count / kRegionValues;
  if ((deff->nb_region != 0 && regions != static_cast<uint32_t>(deff->nb_region)) || regions > INT16_MAX) {
    Private_Error(tif, "Spatial calibration (Tag:0x9002) bad number of regions");
    return false;
  }
  if (deff->nb_region == 0) deff->nb_region = static_cast<int16_t>(regions);
  if (deff->nb_region <= 0) return true;
  auto* region = static_cast<DEFF_Region*>(calloc(static_cast<size_t>(deff->nb_region), sizeof(DEFF_Region)));
  if (!region) return No_Space(tif, "for strip array");
  free(deff->region);
  deff->region = region;
  const std::vector<int32_t> values = Ints(tif, e);
  // Each region's run starts 32 values after the previous one while only 31
  // of them are read: a region is built only when its run lies in the tag.
  for (uint32_t k = 0; k < static_cast<uint32_t>(deff->nb_region); ++k) {
    const uint64_t start = static_cast<uint64_t>(k) * kRegionStep;
    if (start + kRegionValues > values.size()) break;
    region[k] = Region_Of(reinterpret_cast<const uint32_t*>(values.data() + start));
  }
  return true;
}

// A fixed-size text tag of the DEFF directory: false (reported) when its
// value count is not `expected`.
bool Deff_Fixed(TIFF* tif, const Tiff_Entry& e, const char* what, uint32_t expected, char* to, size_t slots,
                size_t width) {
  if (e.count != expected) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s should has %d bytes, should be %d", what, static_cast<int>(e.count),
                  static_cast<int>(expected));
    return false;
  }
  Fixed_Texts(to, slots, width, e);
  return true;
}

void Free_Strip_Tables(uint32_t n, uint32_t** counts, uint32_t** offsets) {
  for (uint32_t k = 0; k < n; ++k) {
    if (counts) _TIFFfree(counts[k]);
    if (offsets) _TIFFfree(offsets[k]);
  }
  _TIFFfree(counts);
  _TIFFfree(offsets);
}

DSR_Header* Dsr_Of(Tiff_Private* p) {
  if (!p->dsr) {
    p->dsr = static_cast<DSR_Header*>(calloc(1, sizeof(DSR_Header)));
    if (p->dsr) p->dsr->flags = p->facts;
  }
  return p->dsr;
}

// Gives the per-frame arrays nb_frame entries, new frames without fields.
bool Dsr_Resize_Frames(DSR_Header* dsr, int old_frames) {
  const int n = dsr->nb_frame > 0 ? dsr->nb_frame : 0;
  const int old_n = old_frames > 0 ? old_frames : 0;
  if (n == 0) {
    free(dsr->frame_info);
    free(dsr->frame_angle);
    dsr->frame_info = nullptr;
    dsr->frame_angle = nullptr;
    return true;
  }
  if (dsr->frame_info) {
    auto* f = static_cast<DSR_Frame_Info*>(realloc(dsr->frame_info, sizeof(DSR_Frame_Info) * n));
    if (!f) return false;
    for (int k = old_n; k < n; ++k) f[k] = {0, 0, kDsrNoField, kDsrNoField};
    dsr->frame_info = f;
  }
  if (dsr->frame_angle) {
    auto* a = static_cast<int16_t*>(realloc(dsr->frame_angle, sizeof(int16_t) * n));
    if (!a) return false;
    for (int k = old_n; k < n; ++k) a[k] = 0;
    dsr->frame_angle = a;
  }
  return true;
}

// Lines of a text, the empty ones skipped.
std::vector<std::string> Non_Empty_Lines(const std::string& text) {
  std::vector<std::string> lines = Lines_Of(text);
  lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
  return lines;
}

void Free_Timers(DSR_Header* dsr) {
  if (dsr->timers)
    for (int32_t k = 0; k < dsr->nb_timer; ++k) free(dsr->timers[k]);
  free(dsr->timers);
  dsr->timers = nullptr;
}

// One entry of the DSR sub-directory. False when memory runs out.
bool Dsr_Sub_Entry(TIFF* tif, DSR_Header* dsr, const Tiff_Entry& e) {
  switch (e.tag) {
    case 256: {
      const std::vector<std::string> lines = Lines_Of(Text_Of(e));
      for (size_t k = 0; k < lines.size() && k < 15; ++k)
        if (!Replace_Text(&dsr->patient_info[k], lines[k])) return false;
      return true;
    }
    case 257:
    case 261: {
      const std::vector<int32_t> v = Ints(tif, e);
      int16_t* to = e.tag == 257 ? dsr->patient_stats : dsr->protocol_numbers;
      const size_t room = e.tag == 257 ? 8 : 4;
      for (size_t k = 0; k < v.size() && k < room; ++k) to[k] = static_cast<int16_t>(v[k]);
      return true;
    }
    case 258: {
      int32_t v = 0;
      if (First_Int(tif, e, &v)) {
        Free_Timers(dsr);
        dsr->nb_timer = v > 0 ? v : 0;
      }
      return true;
    }
    case 259: {
      Free_Timers(dsr);
      // A table of one slot a timer, none beyond what the text could fill.
      if (static_cast<uint32_t>(dsr->nb_timer) > e.length) dsr->nb_timer = static_cast<int32_t>(e.length);
      if (dsr->nb_timer == 0) return true;
      dsr->timers = static_cast<char**>(calloc(static_cast<size_t>(dsr->nb_timer), sizeof(char*)));
      if (!dsr->timers) {
        dsr->nb_timer = 0;
        return false;
      }
      // Lines beyond the timer count are passed over.
      const std::vector<std::string> lines = Non_Empty_Lines(Text_Of(e));
      for (size_t k = 0; k < lines.size() && k < static_cast<size_t>(dsr->nb_timer); ++k)
        if (!Replace_Text(&dsr->timers[k], lines[k])) return false;
      return true;
    }
    case 260: {
      const std::vector<std::string> lines = Non_Empty_Lines(Text_Of(e));
      for (size_t k = 0; k < lines.size() && k < 3; ++k)
        if (!Replace_Text(&dsr->protocol[k], lines[k])) return false;
      return true;
    }
    case 262:
      if (e.value) memcpy(dsr->color_map, e.value, std::min<size_t>(e.length, sizeof dsr->color_map));
      return true;
    case 263: return Replace_Text(&dsr->study_id, Text_Of(e));
    case 264:
    case 266: {
      // As many bytes as the value count (all of them there are).
      const uint32_t n = std::min(e.count, e.length);
      uint8_t** slot = e.tag == 264 ? &dsr->measurements : &dsr->calibration;
      uint32_t* size = e.tag == 264 ? &dsr->measurements_size : &dsr->calibration_size;
      auto* table = static_cast<uint8_t*>(malloc(n ? n : 1));
      if (!table) return false;
      if (n) memcpy(table, e.value, n);
      free(*slot);
      *slot = table;
      *size = n;
      return true;
    }
    case 265: {
      if (dsr->nb_frame <= 0) return true;
      const std::vector<int32_t> v = Ints(tif, e);
      auto* angle = static_cast<int16_t*>(calloc(static_cast<size_t>(dsr->nb_frame), sizeof(int16_t)));
      if (!angle) return false;
      for (int k = 0; k < dsr->nb_frame; ++k) {
        if (e.count == 1 && !v.empty()) angle[k] = static_cast<int16_t>(v[0]);
        else if (static_cast<size_t>(k) < v.size()) angle[k] = static_cast<int16_t>(v[k]);
      }
      free(dsr->frame_angle);
      dsr->frame_angle = angle;
      return true;
    }
    default: return true;
  }
}

}  // namespace

// --- the handle --------------------------------------------------------------

TIFF* TIFF_Private_Open(const char* path) {
  static std::once_flag extender_once;
  std::call_once(extender_once, [] { parent_extender = TIFFSetTagExtender(Private_Tags_Extender); });
  auto* p = new Tiff_Private;
  p->path = path ? path : "";
  p->fd = open(p->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (p->fd < 0) {
    TIFFErrorExtR(nullptr, "TIFFOpen", "%s: %s", p->path.c_str(), strerror(errno));
    delete p;
    return nullptr;
  }
  // "m": the library reads through the procedures instead of mapping.
  TIFF* tif = TIFFClientOpen(p->path.c_str(), "rm", p, Proc_Read, Proc_Write, Proc_Seek, Proc_Close, Proc_Size,
                             Proc_Map, Proc_Unmap);
  if (!tif) {  // the library did not call the close procedure
    close(p->fd);
    delete p;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(Privates_Lock());
    Privates().insert(p);
  }
  TIFF_Private_Read_Directory(tif);
  return tif;
}

int TIFF_Private_Read_Directory(TIFF* tif) {
  Tiff_Private* p = Private_Of(tif);
  if (!p) return 0;
  if (TIFFIsBigTIFF(tif)) return 1;  // the ultrasound kinds are classic TIFF
  std::vector<Dir_Entry> entries;
  if (!Read_Dir(tif, p, static_cast<uint32_t>(TIFFCurrentDirOffset(tif)), &entries)) return 1;

  // The facts of this directory, before any of its tags is interpreted.
  bool tag_33781 = false, two_samples = false;
  for (const Dir_Entry& d : entries) {
    int32_t v = 0;
    if (d.e.tag == 33781) tag_33781 = true;
    if (d.e.tag == TIFFTAG_SAMPLESPERPIXEL && First_Int(tif, d.e, &v) && v == 2) two_samples = true;
  }
  p->facts = static_cast<int16_t>((tag_33781 ? kDsrFlagTag33781 : 0) | (two_samples ? kDsrFlagTwoSamples : 0));
  // Two-sample DSR images are read as single-sample data of twice the rows.
  if (tag_33781 && two_samples) TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);

  for (const Dir_Entry& d : entries) {
    if (d.e.tag >= 33781 && d.e.tag <= kTiffTagDSR) {
      TIFF_DSR_Read_Tag(tif, d.e);
    } else if (d.e.tag == kTiffTagDEFF) {
      uint32_t offset = 0;
      if (Offset_Of(tif, d.e, &offset)) TIFF_DEFF_Read_Directory(tif, offset);
    }
  }
  return 1;
}

DEFF_Header* TIFF_DEFF(TIFF* tif) {
  Tiff_Private* p = Private_Of(tif);
  return p ? p->deff : nullptr;
}

DSR_Header* TIFF_DSR(TIFF* tif) {
  Tiff_Private* p = Private_Of(tif);
  return p ? p->dsr : nullptr;
}

// --- DEFF ----------------------------------------------------------------------

int TIFF_DEFF_Read_Directory(TIFF* tif, uint32_t offset) {
  Tiff_Private* p = Private_Of(tif);
  if (!p) return 0;
  std::vector<Dir_Entry> entries;
  if (!Read_Dir(tif, p, offset, &entries)) return 0;
  auto* deff = static_cast<DEFF_Header*>(calloc(1, sizeof(DEFF_Header)));
  if (!deff) return No_Space(tif, "to read TIFF directory");
  deff->subclass = 1;
  TIFF_DEFF_Free(p->deff);
  p->deff = deff;
  for (const Dir_Entry& d : entries) {
    const Tiff_Entry& e = d.e;
    int32_t v = 0;
    switch (e.tag) {
      case 0x400A:
        if (!Deff_Fixed(tif, e, "Exam Information (Tag:0x400A)", 448, &deff->exam_info[0][0], 7, 64)) return 0;
        break;
      case 0x400C:
        if (First_Int(tif, e, &v)) deff->nb_region = static_cast<int16_t>(v);
        break;
      case 0x400E:
        if (!Deff_Fixed(tif, e, "Original Machine (Tag:0x400E)", 96, &deff->original_machine[0][0], 3, 32))
          return 0;
        break;
      case 0x6002:
        if (!Deff_Fixed(tif, e, "Source Machine (Tag:0x6002)", 96, &deff->source_machine[0][0], 3, 32)) return 0;
        break;
      case 0x401C:
        if (First_Int(tif, e, &v)) deff->version = v;
        break;
      case 0x401D:
        if (First_Int(tif, e, &v)) deff->image_subclass = static_cast<int16_t>(v);
        break;
      case 0x401E:
        if (First_Int(tif, e, &v)) deff->subclass = v;
        break;
      case 0x401F: {
        const std::vector<int32_t> values = Ints(tif, e);
        int32_t* to[3] = {&deff->patient_age, &deff->patient_weight, &deff->patient_height};
        for (size_t k = 0; k < values.size() && k < 3; ++k) *to[k] = values[k];
        break;
      }
      case 0x9000: {
        const std::vector<int32_t> values = Ints(tif, e);
        if (values.empty()) break;
        auto* strips = static_cast<uint32_t*>(malloc(values.size() * sizeof(uint32_t)));
        if (!strips) return No_Space(tif, "for strip array");
        memcpy(strips, values.data(), values.size() * sizeof(uint32_t));
        free(deff->strip_array);
        deff->strip_array = strips;
        deff->nb_strip_array = static_cast<uint32_t>(values.size());
        deff->nb_strip_value = static_cast<uint16_t>(e.count);
        break;
      }
      case 0x9002:
        if (!Deff_Regions(tif, deff, e)) return 0;
        break;
      case 0x9101:
        if (First_Int(tif, e, &v)) deff->interlaced = static_cast<int16_t>(v);
        break;
      default: break;
    }
  }
  return 1;
}

void TIFF_DEFF_Free(DEFF_Header* deff) {
  if (!deff) return;
  free(deff->region);
  free(deff->strip_array);
  Free_Strip_Tables(deff->nb_strip_tables, deff->counts, deff->offsets);
  free(deff);
}

// --- DSR -----------------------------------------------------------------------

int TIFF_DSR_Read_Tag(TIFF* tif, const Tiff_Entry& e) {
  Tiff_Private* p = Private_Of(tif);
  if (!p) return 0;
  DSR_Header* dsr = Dsr_Of(p);
  if (!dsr) return No_Space(tif, "to read TIFF directory");
  int32_t v = 0;
  switch (e.tag) {
    case 33781:
      if (First_Int(tif, e, &v)) dsr->application_id = static_cast<int16_t>(v);
      break;
    case 33782:
      if (First_Int(tif, e, &v)) {
        const int old = dsr->nb_frame;
        dsr->nb_frame = static_cast<int16_t>(v);
        if (!Dsr_Resize_Frames(dsr, old)) return No_Space(tif, "for strip array");
      }
      break;
    case 33783: {
      if (dsr->nb_frame <= 0) break;
      const std::vector<int32_t> values = Ints(tif, e);
      if (values.empty()) break;
      auto* frames = static_cast<DSR_Frame_Info*>(malloc(sizeof(DSR_Frame_Info) * dsr->nb_frame));
      if (!frames) return No_Space(tif, "for strip array");
      // Six values a frame; frames the tag has no values for have no fields.
      for (int k = 0; k < dsr->nb_frame; ++k) {
        const size_t at = 6 * static_cast<size_t>(k);
        if (at + 6 > values.size()) {
          frames[k] = {0, 0, kDsrNoField, kDsrNoField};
          continue;
        }
        auto u16 = [&](size_t i) { return static_cast<uint32_t>(values[at + i]) & 0xFFFF; };
        frames[k] = {static_cast<int16_t>(u16(0)), static_cast<int16_t>(u16(1)), u16(2) | u16(3) << 16,
                     u16(4) | u16(5) << 16};
      }
      free(dsr->frame_info);
      dsr->frame_info = frames;
      break;
    }
    case 33784:
      if (First_Int(tif, e, &v)) dsr->screen_format = static_cast<int16_t>(v);
      break;
    case 33786:
      if (First_Int(tif, e, &v)) dsr->image_map_type = static_cast<int16_t>(v);
      break;
    case 33787: {
      if (e.count <= 1 || !e.value) break;
      const size_t n = std::min<size_t>(e.count, e.length);
      auto* text = static_cast<char*>(malloc(n));
      if (!text) return No_Space(tif, "for strip array");
      memcpy(text, e.value, n);
      text[n - 1] = 0;
      free(dsr->app_description);
      dsr->app_description = text;
      break;
    }
    case 33789:
      memset(dsr->color_map, 0xFF, sizeof dsr->color_map);
      if (e.value) memcpy(dsr->color_map, e.value, std::min<size_t>(e.length, sizeof dsr->color_map));
      break;
    case 33790:
      if (First_Int(tif, e, &v)) dsr->color_baseline = v;
      break;
    case 33791:
      if (First_Int(tif, e, &v)) dsr->data_type = static_cast<int16_t>(v);
      break;
    case kTiffTagDSR: {
      uint32_t offset = 0;
      if (Offset_Of(tif, e, &offset)) TIFF_DSR_Read_Directory(tif, offset);
      break;
    }
    default: break;
  }
  return 1;
}

int TIFF_DSR_Read_Directory(TIFF* tif, uint32_t offset) {
  Tiff_Private* p = Private_Of(tif);
  if (!p) return 0;
  std::vector<Dir_Entry> entries;
  if (!Read_Dir(tif, p, offset, &entries)) return 0;
  DSR_Header* dsr = Dsr_Of(p);
  if (!dsr) {
    return No_Space(tif, "to read TIFF directory");
  }
  for (const Dir_Entry& d : entries) {
    if (!Dsr_Sub_Entry(tif, dsr, d.e)) {
      return No_Space(tif, "for strip array");
    }
  }
  return 1;
}

void TIFF_DSR_Free(DSR_Header* dsr) {
  if (!dsr) return;
  free(dsr->frame_info);
  free(dsr->measurements);
  free(dsr->calibration);
  free(dsr->frame_angle);
  free(dsr->study_id);
  free(dsr->app_description);
  for (char* t : dsr->protocol) free(t);
  for (char* t : dsr->patient_info) free(t);
  Free_Timers(dsr);
  Free_Strip_Tables(dsr->nb_strip_tables, dsr->counts, dsr->offsets);
  _TIFFfree(dsr->nb_field);
  free(dsr);
}
