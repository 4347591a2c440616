// Typed value readers over result rings of 128 slots, with the loading of
// long values left in the input.
#include "dicom/nema_value.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/dicom_local.h"
#include "dicom/nema_input.h"
#include "dicom/value_source.h"
#include "dicom/stream_position.h"
#include "util/mutex.h"

namespace {

// Each reader owns a ring of this many result slots; slot memory is kept and regrown between uses,
// and only NEMA_Read_Value_Free releases it.
constexpr int kRing = 128;
// Load fetches a value only when it is longer than this and data is still null;
// DICOM_Attribute_Value_Strings refuses any longer value.
constexpr int32_t kKeptInline = 1024;  // longer values may be left in the input

// cap counts the pointer entries allocated in v; entries past the last split stay allocated for
// reuse, so callers read only as many as the element's vm says.
struct Str_Slot {
  char** v = nullptr;
  int32_t cap = 0;
};
struct Int_Slot {
  int32_t* v = nullptr;
  int32_t cap = 0;
};
struct Float_Slot {
  float* v = nullptr;
  int32_t cap = 0;
};
struct Buffer_Slot {
  uint8_t* v = nullptr;
};
// count is how many records in v were filled and must be released with Vald_Name_Free before the
// slot is reused.
struct Name_Slot {
  Person_Name* v = nullptr;
  int32_t count = 0;
};

// Only the step of the index runs under the mutex; the slot it names is then filled without it.
template <typename Slot>
struct Ring {
  Slot slot[kRing];
  int index = 0;
  // Takes the next slot; returns its number.
  int Next() {
    Mutex_Access_Start();
    // The index moves before it is returned, so the first call takes slot 1, and after slot 127
    // the next call wraps to 0.
    index = (index + 1) % kRing;
    int taken = index;
    Mutex_Access_Stop();
    return taken;
  }
};

Ring<Str_Slot> V_Str;
Ring<Int_Slot> V_Int;
Ring<Float_Slot> V_Float;
Ring<Buffer_Slot> Buffer;
Ring<Name_Slot> Vald_Name;
Ring<Date_Record> V_Date;
Ring<Time_Record> V_Time;

// The explicit argument wins, then the element's own VR, then the dictionary one: with vr 0, VR 0
// and VR_dict VR_DS the result is VR_DS.
uint16_t Value_VR(const DICOM_Attribute* tag, uint16_t vr) { return vr ? vr : tag->VR ? tag->VR : tag->VR_dict; }

char Letter(int c) { return c ? (char)c : '-'; }

// Logs where the refusal came from, then the element tag, the VR as two letters with the high byte
// first, and the VRs the reader takes.
void Refuse(HWND owner, int line, const DICOM_Attribute* tag, uint16_t vr, const char* accepted) {
  Error_Fct(owner, KIND_TRACE4, "File:%s, Line:%d", "NEMA_Read_Value", line);
  Error_Fct(owner, KIND_TRACE4, "(%04x,%04x): bad VR value (%c%c) != %s)", tag->group, tag->element,
            Letter(vr >> 8), Letter(vr & 0xFF), accepted);
}

void Load_Failed(HWND owner, int line) { Error_Fct(owner, KIND_TRACE1, "file:%s line:%d", "NEMA_Read_Value", line); }

// Makes sure the value bytes are in memory; false when there are none.
bool Load(HWND owner, DICOM_Attribute* tag) {
  if (tag->data) return true;
  // A value of up to kKeptInline bytes without data counts as having no bytes; nothing is loaded
  // for it.
  if (tag->length <= kKeptInline) return false;
  Error_Fct(owner, KIND_TRACE1, "Reading missing: %d bytes at %d", tag->length, tag->offset);
  // On success this buffer becomes tag->data and stays with the element; every failure path below
  // frees it.
  uint8_t* data = (uint8_t*)malloc((size_t)tag->length);
  if (!data) {
    DICOM_ALLOC_ERROR("malloc", "tag->data", tag->length, 1);
    return false;
  }
  // The element's own input when the reader bound one, else the data set
  // being read.
  const std::shared_ptr<const NEMA_Value_Source> bound = NEMA_Value_Source_Of(tag);
  // Without a binding, the globals of the data set currently being read are used.
  const int input_type = bound ? bound->kind : NEMA_Input_Type;
  const void* input_block = bound ? bound->block : NEMA_Input;
  const int64_t input_size = bound ? bound->size : NEMA_Input_Size;
  if (input_type == NEMA_INPUT_FILE) {
    // For file input the input pointer holds a path; the file is opened and closed on each load.
    const char* path = bound ? bound->path.c_str() : (const char*)NEMA_Input;
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
      int err = errno;
      Load_Failed(owner, __LINE__);
      Error_Fct(owner, KIND_WARNING, MK_BOLD MK_RED "ERROR:" MK_BLACK " Unable to open file");
      Error_Fct(owner, KIND_WARNING, "%s", std::strerror(err ? err : ENOENT));
      Error_Fct(owner, KIND_WARNING, "file: (%s)", path ? path : "");
      free(data);
      return false;
    }
    // A negative offset is refused before seeking, and any lseek result other than the offset
    // itself counts as failure.
    if (tag->offset < 0 || lseek(fd, tag->offset, SEEK_SET) != tag->offset) {
      int err = errno;
      Load_Failed(owner, __LINE__);
      Error_Fct(owner, KIND_WARNING, MK_BOLD MK_RED "ERROR:" MK_BLACK " while seeking pos %ld",
                (long)tag->offset);
      Error_Fct(owner, KIND_WARNING, "%s", std::strerror(err ? err : EINVAL));
      Error_Fct(owner, KIND_WARNING, "file: (%s)", path);
      close(fd);
      free(data);
      return false;
    }
    int32_t got = 0;
    // read may return fewer bytes than asked, so the loop continues from got; an interrupted call
    // is retried, and a return of 0 means the file ended early.
    while (got < tag->length) {
      ssize_t n = read(fd, data + got, (size_t)(tag->length - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        Load_Failed(owner, __LINE__);
        if (n < 0) {
          Error_Fct(owner, KIND_WARNING, "Error reading file %s", path);
          Error_Fct(owner, KIND_WARNING, "%s", std::strerror(err));
        } else {
          Error_Fct(owner, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", got, tag->length, path);
        }
        close(fd);
        free(data);
        return false;
      }
      got += (int32_t)n;
    }
    close(fd);
  } else {
    // The memory path takes one of the shared stream positions, starts it at the value's offset
    // and advances it by length after the copy.
    int slot = Stream_Position_Take();
    Stream_Position_Ring[slot] = tag->offset;
    // Computed in 64 bits so the sum cannot wrap: offset 2000 and length 1500 in a 3000-byte block
    // give end 3500, refused, with 1000 bytes reported left.
    int64_t end = (int64_t)tag->offset + tag->length;
    if (!input_block || tag->offset < 0 || end > input_size) {
      Load_Failed(owner, __LINE__);
      int64_t left = tag->offset >= 0 && tag->offset < input_size ? input_size - tag->offset : 0;
      Error_Fct(owner, KIND_WARNING, "End of File while reading: (%d /vs/ %d) (%s)", (int)left, tag->length,
                "memory block");
      free(data);
      return false;
    }
    std::memcpy(data, (const uint8_t*)input_block + tag->offset, (size_t)tag->length);
    Stream_Position_Ring[slot] += tag->length;
  }
  // Kept on the element, so a later read of the same value skips the input.
  tag->data = data;
  return true;
}

// The value as a NUL-terminated text (an embedded NUL ends it).
std::string Value_Text(const DICOM_Attribute* tag) {
  // Exactly length bytes are copied, then cut at the first NUL: bytes "AB\0C" give "AB".
  std::string text((const char*)tag->data, (size_t)tag->length);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Splits text at backslashes into the string slot; returns the count or -1.
int32_t Split_Into(Str_Slot& slot, const std::string& text) {
  int32_t count = 0;
  size_t start = 0;
  while (true) {
    // Each backslash ends one value: "A\B\" gives "A", "B" and an empty value, and empty text
    // gives one empty value, so the count is never 0.
    size_t end = text.find('\\', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The array grows one entry at a time, and the new entry starts null so the realloc below
    // allocates it fresh.
    if (count >= slot.cap) {
      char** grown = (char**)realloc(slot.v, (size_t)(slot.cap + 1) * sizeof(char*));
      if (!grown) {
        DICOM_ALLOC_ERROR("realloc", "V_Str[cc]", slot.cap + 1, sizeof(char*));
        return -1;
      }
      slot.v = grown;
      slot.v[slot.cap++] = nullptr;
    }
    char* s = (char*)realloc(slot.v[count], piece.size() + 1);
    if (!s) {
      DICOM_ALLOC_ERROR("realloc", "V_Str[cc][tag->vm]", piece.size() + 1, 1);
      return -1;
    }
    std::memcpy(s, piece.c_str(), piece.size() + 1);
    slot.v[count++] = s;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return count;
}

// Grows array to at least count entries and never shrinks it; a count within cap, 0 included,
// succeeds without allocating, so array may stay null.
template <typename T>
bool Reserve(T*& array, int32_t& cap, int32_t count, const char* name) {
  if (count <= cap) return true;
  T* grown = (T*)realloc(array, (size_t)count * sizeof(T));
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", name, count, sizeof(T));
    return false;
  }
  array = grown;
  cap = count;
  return true;
}

// IS text to an int, clamped to the 32-bit range.
int32_t IS_Value(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

// DS text to a double; not-a-number counts as 0.
double DS_Value(const char* text) {
  double d = std::strtod(text, nullptr);
  return std::isnan(d) ? 0.0 : d;
}

int32_t DS_Int(const char* text) {
  // Truncates toward zero before clamping: "-2.7" gives -2 and "1e10" gives INT32_MAX.
  double d = std::trunc(DS_Value(text));
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

// Values beyond float range are clamped to plus or minus FLT_MAX; NaN fails both tests and is
// converted as is.
float To_Float(double d) {
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  return (float)d;
}

// Texts of the numbers being converted, kept with their capacity per thread.
Str_Slot& Scratch() {
  // Numeric readers split into this per-thread slot, not into a V_Str slot, so they use up no
  // string results; the destructor frees the texts when the thread ends.
  static thread_local struct Holder {
    Str_Slot slot;
    ~Holder() {
      for (int32_t k = 0; k < slot.cap; ++k) free(slot.v[k]);
      free(slot.v);
    }
  } holder;
  return holder.slot;
}

}  // namespace

char** NEMA_Read_Value_Str(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  // The slot is taken before any check, so every call, even one returning null, moves the ring on.
  Str_Slot& slot = V_Str.slot[V_Str.Next()];
  if (!tag) return nullptr;
  // Cleared first so that any null return below leaves vm at 0.
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  bool split;
  switch (vr) {
    // These VRs hold backslash-separated values; those of the next case are kept whole as one
    // value, backslashes included.
    case VR_AE: case VR_CS: case VR_LO: case VR_SH: case VR_UI:
      split = true;
      break;
    case VR_AS: case VR_LT: case VR_OB: case VR_ST: case VR_UN: case VR_UT:
      split = false;
      break;
    default:
      Refuse(owner, __LINE__, tag, vr, "AE,AS,CS,LO,LT,SH,ST,UI,UT");
      return nullptr;
  }
  if (!Load(owner, tag)) return nullptr;
  if (split) {
    int32_t n = Split_Into(slot, Value_Text(tag));
    if (n < 0) return nullptr;
    tag->vm = (uint32_t)n;
    return slot.v;
  }
  // The single-value path needs at least one pointer entry, and a slot never used has none.
  if (slot.cap < 1) {
    char** grown = (char**)realloc(slot.v, sizeof(char*));
    if (!grown) {
      DICOM_ALLOC_ERROR("realloc", "V_Str[cc]", 1, sizeof(char*));
      return nullptr;
    }
    slot.v = grown;
    slot.v[0] = nullptr;
    slot.cap = 1;
  }
  char* s = (char*)realloc(slot.v[0], (size_t)tag->length + 1);
  if (!s) {
    DICOM_ALLOC_ERROR("realloc", "(V_Str[cc][tag->vm])", tag->length + 1, 1);
    return nullptr;
  }
  // All length bytes are copied, NULs included, with a terminator after them, so a C reader of the
  // result stops at the first NUL.
  std::memcpy(s, tag->data, (size_t)tag->length);
  s[tag->length] = 0;
  slot.v[0] = s;
  tag->vm = 1;
  return slot.v;
}

int32_t* NEMA_Read_Value_Int(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  Int_Slot& slot = V_Int.slot[V_Int.Next()];
  if (!tag) return nullptr;
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  // RT is read by its length: 2 bytes as US, 4 as UL, anything else as OB, which the switch then
  // refuses.
  if (vr == VR_RT) vr = tag->length == 2 ? VR_US : tag->length == 4 ? VR_UL : VR_OB;
  // Bytes per binary value; 0 marks the text VRs.
  int unit;
  switch (vr) {
    case VR_DS: case VR_IS: unit = 0; break;
    case VR_SS: case VR_OW: case VR_US: case VR_UH: unit = 2; break;
    case VR_SL: case VR_UL: case VR_AT: unit = 4; break;
    default:
      Refuse(owner, __LINE__, tag, vr, "DS,IS,US,UH,UL,SS,SL");
      return nullptr;
  }
  if (!Load(owner, tag)) return nullptr;
  if (unit == 0) {
    int32_t n = Split_Into(Scratch(), Value_Text(tag));
    if (n < 0 || !Reserve(slot.v, slot.cap, n, "V_Int[cc]")) return nullptr;
    // IS texts go through IS_Value and DS texts are truncated by DS_Int: "12.9\-3.5" gives 12 and
    // -3.
    for (int32_t k = 0; k < n; ++k) slot.v[k] = vr == VR_IS ? IS_Value(Scratch().v[k]) : DS_Int(Scratch().v[k]);
    tag->vm = (uint32_t)n;
    return slot.v;
  }
  // Bytes short of a full unit are dropped: 5 bytes of US give 2 values, and 1 byte gives none, so
  // null.
  int32_t n = tag->length / unit;
  if (n == 0) return nullptr;
  if (!Reserve(slot.v, slot.cap, n, "V_Int[cc]")) return nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* p = tag->data + (size_t)k * unit;
    if (unit == 4) {
      slot.v[k] = NEMA_Get_Int(tag->mode, p);
    } else if (vr == VR_SS || vr == VR_OW) {
      slot.v[k] = NEMA_Get_Short(tag->mode, p);
    } else {
      slot.v[k] = NEMA_Get_UShort(tag->mode, p);
    }
  }
  tag->vm = (uint32_t)n;
  return slot.v;
}

float* NEMA_Read_Value_Float(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  Float_Slot& slot = V_Float.slot[V_Float.Next()];
  if (!tag) return nullptr;
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  if (vr != VR_DS && vr != VR_IS && vr != VR_FL && vr != VR_FD) {
    Refuse(owner, __LINE__, tag, vr, "IS,DS,FL,FD");
    return nullptr;
  }
  // Binary lengths must be whole multiples of the value size; otherwise null with vm 0 and no
  // message.
  if (vr == VR_FD && tag->length % 8) return nullptr;
  if (vr == VR_FL && tag->length % 4) return nullptr;
  if (!Load(owner, tag)) return nullptr;
  if (vr == VR_DS || vr == VR_IS) {
    int32_t n = Split_Into(Scratch(), Value_Text(tag));
    if (n < 0 || !Reserve(slot.v, slot.cap, n, "V_Float[cc]")) return nullptr;
    for (int32_t k = 0; k < n; ++k)
      slot.v[k] = vr == VR_IS ? (float)IS_Value(Scratch().v[k]) : To_Float(DS_Value(Scratch().v[k]));
    tag->vm = (uint32_t)n;
    return slot.v;
  }
  int unit = vr == VR_FD ? 8 : 4;
  int32_t n = tag->length / unit;
  if (!Reserve(slot.v, slot.cap, n, "V_Float[cc]")) return nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* p = tag->data + (size_t)k * unit;
    // Doubles are clamped to float range through To_Float; FL values are taken as read.
    slot.v[k] = unit == 8 ? To_Float(NEMA_Get_Double(tag->mode, p)) : NEMA_Get_Float(tag->mode, p);
  }
  tag->vm = (uint32_t)n;
  return slot.v;
}

uint8_t* NEMA_Read_Value_Buffer(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  Buffer_Slot& slot = Buffer.slot[Buffer.Next()];
  if (!tag) return nullptr;
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  // OX and UN are accepted as well as the two VRs named in the message.
  if (vr != VR_OB && vr != VR_OW && vr != VR_OX && vr != VR_UN) {
    Refuse(owner, __LINE__, tag, vr, "OB or OW");
    return nullptr;
  }
  if (!Load(owner, tag)) return nullptr;
  // The caller gets a copy in the ring slot, apart from tag->data, valid until that slot comes
  // round again.
  uint8_t* grown = (uint8_t*)realloc(slot.v, (size_t)tag->length);
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", "Buffer[cc]", tag->length, 1);
    return nullptr;
  }
  slot.v = grown;
  std::memcpy(slot.v, tag->data, (size_t)tag->length);
  tag->vm = 1;
  return slot.v;
}

Person_Name* NEMA_Read_Value_Name(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  // The same number also selects a V_Str slot below, so a name read overwrites the string result
  // held under that number.
  int cc = Vald_Name.Next();
  Name_Slot& slot = Vald_Name.slot[cc];
  if (!tag) return nullptr;
  tag->vm = 0;
  // No Load here: a value still in the input gives null, as does an empty one.
  if (tag->length <= 0 || !tag->data) return nullptr;
  // The values are split into the string slot of the same number.
  Str_Slot& strings = V_Str.slot[cc];
  int32_t n = Split_Into(strings, Value_Text(tag));
  if (n < 0) return nullptr;
  // vm is set before the VR test, so a refused VR still leaves vm at the number of split values.
  tag->vm = (uint32_t)n;
  vr = Value_VR(tag, vr);
  if (vr != VR_PN) {
    Refuse(owner, __LINE__, tag, vr, "PN");
    return nullptr;
  }
  // The previous records are released before the array is resized, since realloc does not release
  // what they hold.
  for (int32_t k = 0; k < slot.count; ++k) Vald_Name_Free(&slot.v[k]);
  Person_Name* grown = (Person_Name*)realloc(slot.v, (size_t)n * sizeof(Person_Name));
  if (!grown) {
    DICOM_ALLOC_ERROR("realloc", "Vald_Name[cc]", n, sizeof(Person_Name));
    slot.count = 0;
    return nullptr;
  }
  slot.v = grown;
  slot.count = n;
  // Zeroed so every record starts empty before Make_Vald_Name_From_Parts fills it.
  std::memset(slot.v, 0, (size_t)n * sizeof(Person_Name));
  for (int32_t k = 0; k < n; ++k) {
    std::string parts[5];
    std::string value = strings.v[k];
    size_t start = 0;
    // At most five '^' components are taken; anything after the fifth '^' is dropped and missing
    // parts stay empty: "A^B" gives "A", "B" and three empty parts.
    for (int p = 0; p < 5; ++p) {
      size_t end = value.find('^', start);
      parts[p] = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    Make_Vald_Name_From_Parts(&slot.v[k], parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), parts[3].c_str(),
                              parts[4].c_str());
  }
  return slot.v;
}

Date_Record* NEMA_Read_Value_Date(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  Date_Record& slot = V_Date.slot[V_Date.Next()];
  if (!tag) return nullptr;
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  if (vr != VR_DA && vr != VR_DT) {
    Refuse(owner, __LINE__, tag, vr, "DA,DT");
    return nullptr;
  }
  // Like the name reader, this needs the bytes already in memory and does not load long values.
  if (!tag->data) return nullptr;
  // At most 10 bytes are copied into a zeroed 11-byte buffer, so text is always terminated.
  char text[11] = {};
  std::memcpy(text, tag->data, (size_t)(tag->length < 10 ? tag->length : 10));
  const char* tmplt;
  if (vr == VR_DA) {
    // DA picks its template from the length alone: 6 bytes as yymmdd, 8 as yyyymmdd, 10 as dotted;
    // any other length gives null.
    switch (tag->length) {
      case 6: tmplt = "yymmdd"; break;
      case 8: tmplt = "yyyymmdd"; break;
      case 10: tmplt = "yyyy.mm.dd"; break;
      default: return nullptr;
    }
  } else if (text[4] == '.') {
    tmplt = "yyyy.mm.dd";
  } else {
    text[8] = 0;
    tmplt = "yyyymmdd";
  }
  Vald_Date_Set_Str(&slot, text, tmplt);
  tag->vm = 1;
  return &slot;
}

Time_Record* NEMA_Read_Value_Time(HWND owner, DICOM_Attribute* tag, uint16_t vr) {
  Time_Record& slot = V_Time.slot[V_Time.Next()];
  if (!tag) return nullptr;
  tag->vm = 0;
  if (tag->length <= 0) return nullptr;
  vr = Value_VR(tag, vr);
  if (vr != VR_TM && vr != VR_DT) {
    Refuse(owner, __LINE__, tag, vr, "DT,TM");
    return nullptr;
  }
  if (!tag->data) return nullptr;
  std::string value((const char*)tag->data, (size_t)tag->length);
  if (vr == VR_TM) {
    std::string text = value.substr(0, 10);
    text.resize(std::strlen(text.c_str()));
    // A colon or dot as third character selects the separated template.
    bool separated = text.size() > 2 && (text[2] == ':' || text[2] == '.');
    Vald_Time_Set_Str(&slot, text.c_str(), separated ? "hh:mm:ss.ffff" : "hhmmss.ffffff");
    tag->vm = 1;
    return &slot;
  }
  // For DT, vm is 1 from here on, even when an empty record is returned.
  tag->vm = 1;
  // The time part starts after the 8 date characters and is at most 19 long; a dotted date or a
  // value of 8 characters or fewer leaves none.
  std::string part = value.size() > 8 && value[4] != '.' ? value.substr(8, 19) : std::string();
  part.resize(std::strlen(part.c_str()));
  // With fewer than 2 time characters the record is freed and returned empty.
  if (part.size() < 2) {
    Vald_Time_Free(&slot);
    return &slot;
  }
  // The UTC offset "&ZZXX": a sign inside the value followed by four digits.
  int sign = 0, offset_hours = 0, offset_minutes = 0;
  size_t at = part.find_first_of("+-");
  if (at != std::string::npos && part.size() >= at + 5) {
    const char* z = part.c_str() + at + 1;
    bool digits = true;
    for (int k = 0; k < 4; ++k) digits = digits && z[k] >= '0' && z[k] <= '9';
    if (digits) {
      sign = part[at] == '-' ? -1 : 1;
      offset_hours = (z[0] - '0') * 10 + (z[1] - '0');
      offset_minutes = (z[2] - '0') * 10 + (z[3] - '0');
    }
  }
  // The clock stops at the first sign even when no valid offset follows it; sign then stays 0 and
  // no offset is applied.
  std::string clock = part.substr(0, at == std::string::npos ? std::string::npos : at);
  int hours = std::atoi(clock.substr(0, 2).c_str());
  int minutes = clock.size() > 2 ? std::atoi(clock.substr(2, 2).c_str()) : 0;
  // Seconds are read from the fifth character on, fraction included.
  float seconds = clock.size() > 4 ? std::strtof(clock.c_str() + 4, nullptr) : 0.0f;
  // Applied offsets stay within one day: minutes carry into hours, hours wrap.
  int total = (hours + sign * offset_hours) * 60 + minutes + sign * offset_minutes;
  total = ((total % 1440) + 1440) % 1440;
  Vald_Time_Set_Float(&slot, total / 60, total % 60, seconds);
  return &slot;
}

void NEMA_Read_Value_Free() {
  for (int k = 0; k < kRing; ++k) {
    Str_Slot& s = V_Str.slot[k];
    // Entries up to cap are freed, not only those of the last split; entries never filled are
    // null.
    for (int32_t j = 0; j < s.cap; ++j) free(s.v[j]);
    free(s.v);
    // Each slot is reset to empty so the readers can be used again afterwards.
    s = Str_Slot{};
    free(V_Int.slot[k].v);
    V_Int.slot[k] = Int_Slot{};
    free(V_Float.slot[k].v);
    V_Float.slot[k] = Float_Slot{};
    free(Buffer.slot[k].v);
    Buffer.slot[k] = Buffer_Slot{};
    Name_Slot& n = Vald_Name.slot[k];
    for (int32_t j = 0; j < n.count; ++j) Vald_Name_Free(&n.v[j]);
    free(n.v);
    n = Name_Slot{};
    Vald_Date_Free(&V_Date.slot[k]);
    Vald_Time_Free(&V_Time.slot[k]);
  }
}

int DICOM_Attribute_Value_Strings(DICOM_Attribute* tag, char** texts, int max_texts) {
  // One buffer serves all calls: pointers handed out stay valid only until the next call.
  static std::string store;
  // A value over kKeptInline bytes gives 0 without being read and without changing vm.
  if (!tag || tag->length > kKeptInline) return 0;
  std::vector<std::string> values;
  char number[400];
  uint16_t vr = tag->VR ? tag->VR : tag->VR_dict;
  switch (vr) {
    case VR_AE: case VR_AS: case VR_CS: case VR_LO: case VR_LT: case VR_SH: case VR_ST: case VR_UI: case VR_UT:
      if (char** s = NEMA_Read_Value_Str(Error_Window, tag, 0)) {
        for (uint32_t k = 0; k < tag->vm; ++k) values.emplace_back(s[k]);
      }
      break;
    case VR_DA: case VR_DT: case VR_TM: {
      // DA reads only a date, TM only a time and DT both; the two are joined into one DT text and
      // vm is forced to 1.
      Date_Record* date = vr == VR_TM ? nullptr : NEMA_Read_Value_Date(Error_Window, tag, 0);
      Time_Record* time = vr == VR_DA ? nullptr : NEMA_Read_Value_Time(Error_Window, tag, 0);
      if (date || time) {
        const char* text = Vald_Date_Time_To_DT(date, time);
        values.emplace_back(text ? text : "");
        tag->vm = 1;
      }
      break;
    }
    case VR_DS: case VR_FD: case VR_FL:
      if (float* f = NEMA_Read_Value_Float(Error_Window, tag, 0)) {
        for (uint32_t k = 0; k < tag->vm; ++k) {
          // Three decimals, so 1.5 shows as "1.500"; DS values pass through float first.
          std::snprintf(number, sizeof number, "%-.3f", f[k]);
          values.emplace_back(number);
        }
      }
      break;
    case VR_IS: case VR_SL: case VR_SS: case VR_UL: case VR_US:
      if (int32_t* v = NEMA_Read_Value_Int(Error_Window, tag, 0)) {
        for (uint32_t k = 0; k < tag->vm; ++k) {
          std::snprintf(number, sizeof number, "%-d", v[k]);
          values.emplace_back(number);
        }
      }
      break;
    case VR_OB: case VR_OW:
      if (uint8_t* b = NEMA_Read_Value_Buffer(Error_Window, tag, 0)) {
        // One text of at most 1023 bytes, cut at the first NUL.
        std::string text((const char*)b, (size_t)(tag->length < 1023 ? tag->length : 1023));
        text.resize(std::strlen(text.c_str()));
        values.push_back(text);
      }
      break;
    case VR_PN:
      if (Person_Name* names = NEMA_Read_Value_Name(Error_Window, tag, 0)) {
        for (uint32_t k = 0; k < tag->vm; ++k) {
          char pn[400];
          Vald_Name_To_PN(&names[k], pn, sizeof pn);
          values.emplace_back(pn);
        }
      }
      break;
    default:
      tag->vm = 0;
      break;
  }
  store.clear();
  // Starts are kept as offsets because appending may move the buffer; pointers are taken only
  // after the last append.
  std::vector<size_t> starts;
  for (const std::string& v : values) {
    starts.push_back(store.size());
    store += v;
    store += '\0';
  }
  // At most max_texts pointers are written, but the return is vm, which can be larger.
  for (size_t k = 0; k < starts.size() && (int)k < max_texts; ++k) texts[k] = store.data() + starts[k];
  return (int)tag->vm;
}
