// The two parameter lists of Siemens MR files ("SV10" layout) in
// (0029,xx10) and (0029,xx20): the spectroscopy values they carry go into
// the record, and while tracing every parameter is dumped to a text file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text.h"

namespace {

constexpr const char* kSourceCSA = "NEMA_Private_SIEMENS_CSA_HEADER";
// The eight bytes a parameter list must begin with; any other value is left alone.
constexpr uint8_t kMagic[8] = {'S', 'V', '1', '0', 4, 3, 2, 1};

// The list layout: an 8-byte magic, the tag count, 4 reserved bytes; each
// tag a fixed 84-byte header followed by its items, each item a 16-byte
// header (the value length first) and the value padded to 4 bytes.
constexpr int64_t kListHeader = 16;
// Offsets inside a tag's 84-byte header: the name fills the first 64 bytes, then VM at 64, VR text
// at 68, item count at 76.
constexpr int64_t kTagHeader = 84;
constexpr int kTagName = 0;
constexpr int kTagVM = 64;
constexpr int kTagVR = 68;
constexpr int kTagItems = 76;
constexpr int64_t kItemHeader = 16;

// Only the first 32 items of a tag are kept, each up to 79 bytes plus its terminating zero; empty
// or longer items leave their slot empty.
constexpr int kSlots = 32;
constexpr int kSlotText = 79;

uint32_t U32(const uint8_t* p) { return Swab_Get_UInt(0, p); }

// The first values of one tag as trimmed texts; empty where none.
struct Slots {
  char text[kSlots][kSlotText + 1];
  const char* operator[](int k) const { return text[k]; }
  // An empty slot converts to 0, so a tag without a usable value sets its number field to 0
  // instead of leaving it.
  float Float(int k) const { return (float)atof(text[k]); }
  int Int(int k) const { return atoi(text[k]); }
};

// A copy of a slot in place of a field's text; false after a failure.
bool Take(HWND owner, char** field, const char* text, const char* var) {
  // The old text is freed only after the copy succeeds, so a failed copy leaves the field as it
  // was.
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, kSourceCSA, var);
    return false;
  }
  free(*field);
  *field = copy;
  return true;
}

void Free_Associated(Image_Spectro& sp) {
  // Leaves an empty list behind, so a second call finds nothing to free.
  for (int32_t k = 0; sp.associated_UID && k < sp.nb_associated_UID; ++k) free(sp.associated_UID[k]);
  free(sp.associated_UID);
  sp.associated_UID = nullptr;
  sp.nb_associated_UID = 0;
}

// The referenced images: the odd items (each after its even one) of at most
// the slots kept.
bool Associated(HWND owner, Image_Spectro& sp, uint32_t items, const Slots& slot) {
  Free_Associated(sp);
  // Items come in pairs with the reference second; e.g. 6 items give 3 references from slots 1, 3
  // and 5, and at most 16 are kept.
  uint32_t n = items / 2;
  if (n > kSlots / 2) n = kSlots / 2;
  if (n == 0) return true;
  auto** uids = static_cast<char**>(calloc(n, sizeof(char*)));
  if (!uids) {
    Report_Alloc_Failure(owner, __LINE__, kSourceCSA, ALLOC_CALLOC, "ima->g4.spectro.associated_UID", n,
                         sizeof(char*));
    return false;
  }
  // Hung on the record before filling, so a later failure leaves a partial list for the next
  // Free_Associated; empty slots stay null.
  sp.associated_UID = uids;
  sp.nb_associated_UID = (int32_t)n;
  for (uint32_t k = 0; k < n; ++k) {
    const char* uid = slot[(int)(2 * k + 1)];
    if (!*uid) continue;
    uids[k] = strdup(uid);
    if (!uids[k]) {
      Report_Strdup_Failure(owner, __LINE__, kSourceCSA, "ima->g4.spectro.associated_UID[k]");
      return false;
    }
  }
  return true;
}

// Applies one tag by its name; false after an allocation failure.
bool Apply(HWND owner, Image_Header* ima, const char* name, uint32_t items, const Slots& slot, FILE* dump) {
  Image_Spectro& sp = ima->g4.spectro;
  // Names are matched exactly; an unlisted name changes nothing and returns true.
  if (!strcmp(name, "ReferencedImageSequence")) return Associated(owner, sp, items, slot);
  if (!strcmp(name, "ReadoutOS")) {
    // Only traces the value derived from DataPointColumns; if this tag comes first, the trace
    // shows whatever the field held before.
    Error_Fct(owner, KIND_TRACE1, "*********** ReadoutOS = %d **************", sp.readout_os);
    if (dump) fprintf(dump, " *********** ReadoutOS = %d \n", sp.readout_os);
  } else if (!strcmp(name, "ResonantNucleus")) {
    if (*slot[0]) return Take(owner, &sp.nucleus, slot[0], "ima->g4.spectro.nucleus");
  } else if (!strcmp(name, "MagneticFieldStrength")) {
    sp.field_strength = slot.Float(0);
  } else if (!strcmp(name, "ImagingFrequency")) {
    sp.frequency = slot.Float(0);
    Error_Fct(owner, KIND_TRACE1, "*********** ImagingFrequency = %.4f **************", sp.frequency);
  } else if (!strcmp(name, "RealDwellTime")) {
    // Scaled by one millionth, e.g. 250000 is stored as 0.25.
    sp.dwell_time = (float)(slot.Float(0) * 0.000001);
    Error_Fct(owner, KIND_TRACE1, "*********** RealDwellTime = %.4f **************", sp.dwell_time);
    if (dump) fprintf(dump, "  *********** RealDwellTime = %.4f \n", sp.dwell_time);
  } else if (!strcmp(name, "VoiPosition")) {
    for (int k = 0; k < 3; ++k) sp.voi_position[k] = slot.Float(k);
  } else if (!strcmp(name, "VoiThickness")) {
    sp.voi_thickness = slot.Float(0);
  } else if (!strcmp(name, "VoiReadoutFoV")) {
    sp.voi_fov[0] = sp.voi_fov[1] = slot.Float(0);
  } else if (!strcmp(name, "Rows")) {
    sp.rows = (uint16_t)slot.Int(0);
  } else if (!strcmp(name, "Columns")) {
    sp.columns = (uint16_t)slot.Int(0);
  } else if (!strcmp(name, "DataPointRows")) {
    sp.data_point_rows = (uint16_t)slot.Int(0);
  } else if (!strcmp(name, "DataPointColumns")) {
    sp.data_point_columns = (uint16_t)slot.Int(0);
    // Bits 10 to 15 of the column count: e.g. 2048 gives (2048 >> 10) & 0x3F = 2, and any count
    // below 1024 gives 0.
    sp.readout_os = (sp.data_point_columns >> 10) & 0x3F;
  } else if (!strcmp(name, "DataRepresentation")) {
    // An unknown text leaves data_type as it was; SignalDomainColumns also writes data_type, so
    // the later tag wins.
    static const struct {
      const char* text;
      uint16_t code;
    } kKinds[] = {{"COMPLEX", 3}, {"REAL", 1}, {"IMAGINARY", 2}, {"MAGNITUDE", 4}};
    for (const auto& k : kKinds)
      if (!strcmp(slot[0], k.text)) sp.data_type = k.code;
  } else if (!strcmp(name, "SignalDomainColumns")) {
    sp.data_type = !strcmp(slot[0], "TIME") ? 16 : 32;
  } else if (!strcmp(name, "RepetitionTime")) {
    sp.tr = slot.Float(0);
  } else if (!strcmp(name, "EchoTime")) {
    sp.te = slot.Float(0);
  } else if (!strcmp(name, "InversionTime")) {
    sp.ti = slot.Float(0);
  } else if (!strcmp(name, "NumberOfAverages")) {
    sp.nb_averages = slot.Float(0);
  } else if (!strcmp(name, "SequenceName")) {
    if (*slot[0]) return Take(owner, &sp.pulse_seq, slot[0], "ima->g4.spectro.pulse_seq");
  }
  return true;
}

// Closes the dump on every way out of Read_CSA_Header, including the return after a failed copy.
struct Dump_File {
  FILE* f = nullptr;
  ~Dump_File() {
    if (f) fclose(f);
  }
};

}  // namespace

// 0 for a missing, short or unmarked value or a failed copy; otherwise 1, even when the list ends
// early.
int Read_CSA_Header(Image_Header* ima, DICOM_Attribute* tag, int32_t length, const uint8_t* value) {
  HWND owner = Error_Window;
  Error_Fct(owner, KIND_TRACE1, "in Read_CSA_Header(size=%d)", length);
  if (!value || length < kListHeader || memcmp(value, kMagic, sizeof kMagic) != 0) return 0;
  const int64_t size = length;

  // The dump goes to the private scratch folder, whatever the trace level.
  Dump_File dump;
  char dump_name[32];
  // Named after the element's low byte, e.g. element 0x1020 gives CSA_0020.txt; a failed create
  // just turns the dump off.
  snprintf(dump_name, sizeof dump_name, "CSA_%04X.txt", (unsigned)(tag->element & 0xFF));
  dump.f = Scratch_File_Create(dump_name);

  const uint32_t tags = U32(value + 8);
  int64_t pos = kListHeader;
  for (uint32_t t = 0; t < tags; ++t) {
    if (pos + kTagHeader > size) break;
    const uint8_t* h = value + pos;
    char name[65];
    memcpy(name, h + kTagName, 64);
    name[64] = 0;
    const char* vr = reinterpret_cast<const char*>(h + kTagVR);
    const int vm = (int)U32(h + kTagVM);
    const uint32_t items = U32(h + kTagItems);
    if (dump.f) fprintf(dump.f, "%64.64s %2.2s (%d) ", name, vr, vm);
    Error_Fct(owner, KIND_TRACE2, "tag[%d]: name=%64.64s, vr=%2.2s, vm=%d", (int)t, name, vr, vm);
    pos += kTagHeader;

    Slots slot;
    memset(&slot, 0, sizeof slot);
    bool first = true;
    for (uint32_t k = 0; k < items && pos <= size; ++k) {
      if (pos + kItemHeader > size) {
        // Marks the list as cut short: this tag's items end, the tag is still applied, then the
        // tag loop ends.
        pos = size + 1;
        break;
      }
      const int64_t declared = U32(value + pos);
      const int64_t left = size - (pos + kItemHeader);
      // The copy is clipped to the bytes left, but the step uses the declared length padded to 4:
      // a declared 5 moves pos by 16 + 8 = 24.
      const int64_t n = declared < left ? declared : left;
      // Slots are indexed by item number, so a skipped item leaves its own slot empty instead of
      // shifting later values.
      if (k < kSlots && n >= 1 && n <= kSlotText) {
        memcpy(slot.text[k], value + pos + kItemHeader, (size_t)n);
        slot.text[k][n] = 0;
        Str_Trim(slot.text[k]);
        if (dump.f) fprintf(dump.f, first ? "%s" : ", %s", slot.text[k]);
        first = false;
      }
      pos += kItemHeader + (declared + 3) / 4 * 4;
    }
    if (!Apply(owner, ima, name, items, slot, dump.f)) return 0;
    if (dump.f) fputc('\n', dump.f);
    if (pos > size) break;
  }
  return 1;
}

Image_Header_List Private_Parse_SIEMENS_CSA_HEADER(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                                   Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_SIEMENS_CSA_HEADER(%04x,%04x)", tag->group, tag->element);
  // Only group 0x0029 is handled; every branch returns the list unchanged.
  if (tag->group != 0x0029) return list;
  switch (tag->element & 0xFF) {
    case 0x08:
      if (char** s = NEMA_Read_Value_Str(owner, tag, 0)) Error_Fct(owner, KIND_TRACE2, "(0029,xx08) = %s", s[0]);
      break;
    case 0x10:
    case 0x20: {
      // Both lists are parsed into the first record of the list only, and what Read_CSA_Header
      // returns is not looked at.
      Error_Fct(owner, KIND_TRACE2, (tag->element & 0xFF) == 0x10 ? "(0029,xx10) -> %d bytes" : "(0029,xx20) -> %d bytes",
                tag->length);
      // A list left in the input is loaded here.
      if (const uint8_t* value = NEMA_Read_Value_Buffer(owner, tag, VR_OB))
        Read_CSA_Header(list[0], tag, tag->length, value);
      break;
    }
    default: break;
  }
  return list;
}
