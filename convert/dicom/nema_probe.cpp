// Probes of DICOM and ACR-NEMA inputs: where the data set starts, how its
// elements are encoded and which of the DICOM formats it is.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "util/message.h"

namespace {

// The source name shown in seek-failure reports, shared with the reader's other units.
constexpr const char* kSource = "local_NEMA.cpp";

// Positions the input. A failed seek is reported and closes the input (a
// stream has nothing to close).
bool Seek_To(HWND owner, uint8_t kind, NEMA_Handle h, const char* input, int64_t pos, int line) {
  if (kind == INPUT_FILE) {
    if (lseek(h.fd, pos, SEEK_SET) < 0) {
      Conv_Report_Seek_Failure(owner, kSource, line, input, pos, errno);
      close(h.fd);
      return false;
    }
    return true;
  }
  // A stream position may equal the size (just past the end) but not exceed it.
  if (pos < 0 || pos > h.size) {
    Conv_Report_Seek_Failure(owner, kSource, line, "", pos, EINVAL);
    return false;
  }
  *h.offset = (int32_t)pos;
  return true;
}

bool Read_At(HWND owner, uint8_t kind, NEMA_Handle h, const char* input, int64_t pos, void* bytes, int32_t n,
             int line) {
  return Seek_To(owner, kind, h, input, pos, line) && NEMA_Read_Bytes(owner, kind, h, input, 0, n, bytes);
}

// The 28 two-letter value representations; bytes 4 and 5 of an explicit-VR element hold one of
// them.
const char kSigns[28][3] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB", "OF",
                            "OT", "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "UN", "US", "UT"};

bool Is_VR_Sign(const uint8_t* b) {
  for (const auto& s : kSigns)
    if (b[0] == (uint8_t)s[0] && b[1] == (uint8_t)s[1]) return true;
  return false;
}

// Tries 28 candidates: i / 4 picks one of seven offsets and i % 4 the low mode bits, bit 0
// selecting big-endian; i = 9 tries offset 24 with mode 1. Returns 1 with offset and mode set,
// else 0.
int Get_Offset(HWND owner, uint8_t kind, NEMA_Handle h, const char* input, int64_t size, int32_t* offset,
               uint8_t* mode) {
  static const int32_t kOffsets[7] = {0, 9, 24, 64, 256, 512, 1024};
  uint8_t head[4];
  if (size < 6 || !Read_At(owner, kind, h, input, 0, head, 4, __LINE__)) return 0;
  // An input starting with "IMFR" starts at i = 24, so only offset 1024 is tried.
  const int first = memcmp(head, "IMFR", 4) == 0 ? 24 : 0;
  for (int i = first; i <= 27; ++i) {
    const int32_t off = kOffsets[i / 4];
    // An input too short to hold an element header at this offset holds
    // none at the later ones either.
    if (off + 6 > size) break;
    uint8_t m = (uint8_t)(i % 4);
    uint8_t sign[2];
    if (!Read_At(owner, kind, h, input, off + 4, sign, 2, __LINE__)) return 0;
    if (Is_VR_Sign(sign)) m |= NEMA_EXPLICIT_VR;
    if (!Seek_To(owner, kind, h, input, off, __LINE__)) return 0;
    Error_Fct(owner, KIND_TRACE4, "--> try: IMPLICIT_VR | %s, skip=%d", (m & 1) ? "BIG_ENDIAN" : "LITTLE_ENDIAN",
              off);
    uint16_t g = 0, e = 0, vr = 0;
    int32_t len = 0;
    if (!NEMA_Get_Data_Element(owner, kind, h, input, m, &g, &e, &vr, &len, 0)) continue;
    // An all-zero element header is taken as padding, not a data set.
    if (g == 0 && e == 0 && len == 0) continue;
    if (g == 0x0007) {
      Error_Fct(owner, KIND_TRACE4, "--> Possible Fuji image!");
      if (!Seek_To(owner, kind, h, input, off, __LINE__)) return 0;
      // A group 0007 start is reread with the Fuji element reader; a length from 1 to 128 accepts
      // it with mode 0x88, which NEMA_Get_Format recognises by its high nibble.
      if (!NEMA_Get_Data_Element_Fuji(owner, kind, h, input, 0x08, &g, &e, &vr, &len, 0)) continue;
      Error_Fct(owner, KIND_TRACE4, "--> lenght = %08x", (unsigned)len);
      if (len >= 1 && len <= 128) {
        Error_Fct(owner, KIND_TRACE4, "--> Yop! Fuji image!");
        *offset = off;
        *mode = 0x88;
        return 1;
      }
      continue;
    }
    if (g > 0x0008) continue;
    // The unsigned cast also rejects negative lengths.
    if ((uint32_t)len > 127) continue;
    Error_Fct(owner, KIND_TRACE4, "--> found a match!");
    if (!Seek_To(owner, kind, h, input, off, __LINE__)) return 0;
    bool ok = true;
    // Ten elements in a row must read and skip with lengths up to 10240; a candidate failing this
    // moves to the next, but a failed element read ends the whole probe.
    for (int k = 0; k < 10; ++k) {
      if (!NEMA_Get_Data_Element(owner, kind, h, input, m, &g, &e, &vr, &len, 0)) {
        Error_Fct(owner, KIND_TRACE4, "--> Ouch! we failed!!!");
        return 0;
      }
      if ((g == 0 && e == 0 && len == 0) || (uint32_t)len > 10240 ||
          !NEMA_Skip(owner, kind, h, input, len)) {
        Error_Fct(owner, KIND_TRACE4, "--> false alert :o(");
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    *offset = off;
    *mode = m;
    return 1;
  }
  return 0;
}

int Scan_Format(HWND owner, uint8_t kind, NEMA_Handle h, const char* input, int64_t size, int32_t offset,
                uint8_t mode) {
  if (!Seek_To(owner, kind, h, input, offset, __LINE__)) return 0;
  // Kept unless group 0008's recognition text or manufacturer selects another number.
  int format = 23;
  int count = 0;
  char manufacturer[64] = "";
  bool have_manufacturer = false;
  for (;;) {
    uint16_t g = 0, e = 0, vr = 0;
    int32_t len = 0;
    if (!NEMA_Get_Data_Element(owner, kind, h, input, mode, &g, &e, &vr, &len, size)) return 0;
    if (g < 0x0008) {
      // Groups below 0008 are skipped, but a value of 512 bytes or more ends the scan.
      if ((uint32_t)len >= 512) break;
      if (!NEMA_Skip(owner, kind, h, input, len)) return 0;
      continue;
    }
    if (g > 0x0008) break;
    ++count;
    if (e == 0x0000) {
      int32_t v = 0;
      // The group length is read only to move past its value.
      if (!NEMA_Read_Int(owner, kind, h, input, mode, len, &v)) return 0;
    } else if ((e == 0x0010 || e == 0x0070) && len >= 0 && len <= 1024) {
      char* text = NEMA_Read_String(owner, kind, h, input, mode, len);
      if (!text) return 0;
      if (e == 0x0010) {
        if (strncmp(text, "ACR-NEMA 1.0", 12) == 0 || strncmp(text, "ACRNEMA 10", 10) == 0)
          format = 21;
        else if (strncmp(text, "ACR-NEMA 2.0", 12) == 0)
          format = 22;
      } else {
        snprintf(manufacturer, sizeof manufacturer, "%s", text);
        have_manufacturer = true;
      }
      free(text);
    } else if (!NEMA_Skip(owner, kind, h, input, len)) {
      count = 0;
    }
  }
  // No group-0008 element counted means no format.
  if (count == 0) return 0;
  if (have_manufacturer) {
    if ((strncmp(manufacturer, "SIEMENS", 7) == 0 || strncmp(manufacturer, "Philips", 7) == 0) &&
        (format == 21 || format == 22))
      format = 58;
    // Needs ACR-NEMA 1.0 recognition text and a data set found at offset 64.
    if (strncmp(manufacturer, "TOSHIBA_MEC", 11) == 0 && format == 21 && offset == 64) format = 28;
  }
  return format;
}

}  // namespace

NEMA_Handle NEMA_Record_Handle(uint8_t input_kind, int handle, int64_t size) {
  if (input_kind == INPUT_FILE) return NEMA_File_Handle(handle);
  // Stream handles share a ring of ten positions; the double modulo maps negative handles too: -3
  // uses slot 7.
  return NEMA_Memory_Handle(&Stream_Position_Ring[((handle % 10) + 10) % 10], size);
}

int NEMA_Get_Offset(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size, int32_t* offset,
                    uint8_t* mode) {
  NEMA_Handle h = NEMA_Record_Handle(input_kind, handle, size);
  return Get_Offset(owner, input_kind, h, input, size, offset, mode);
}

int NEMA_Get_Format(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size) {
  Error_Fct(owner, KIND_TRACE4, "in NEMA_Get_Format()");
  NEMA_Handle h = NEMA_Record_Handle(input_kind, handle, size);
  // Every read below is checked against the input's size first: a short
  // input is no DICOM file, and says nothing of reads past its end.
  uint8_t sign[8];
  // Inputs under 8 bytes are rejected before any read.
  if (size < 8 || !Read_At(owner, input_kind, h, input, 0, sign, 8, __LINE__)) return 0;
  // A JPEG-2000 code stream (SOC and SIZ) or JP2 file is not ACR-NEMA.
  if (memcmp(sign, "\xFF\x4F\xFF\x51", 4) == 0 || memcmp(sign, "\0\0\0\x0CjP  ", 8) == 0) return 0;
  // The "DICM" sign is looked for at 128 and then at 256; each read is skipped when the input is
  // too short to hold it.
  if (size >= 132 && !Read_At(owner, input_kind, h, input, 128, sign, 4, __LINE__)) return 0;
  if (size >= 132 && memcmp(sign, "DICM", 4) == 0) return 25;
  if (size >= 260 && !Read_At(owner, input_kind, h, input, 256, sign, 4, __LINE__)) return 0;
  if (size >= 260 && memcmp(sign, "DICM", 4) == 0) return 25;

  // Warnings are silenced while candidates are tried, and restored after, whatever the outcome,
  // since every path below reaches the restore.
  const uint32_t saved = Warning_Kind;
  Warning_Kind = 0;
  int32_t offset = 0;
  uint8_t mode = 0;
  int format = 0;
  if (Get_Offset(owner, input_kind, h, input, size, &offset, &mode)) {
    // Only the Fuji branch of Get_Offset gives a high nibble of 8, so the group scan is not run
    // for it.
    if ((mode & 0xF0) == 0x80) {
      format = 29;
    } else {
      Error_Fct(owner, KIND_TRACE4, "after NEMA_Get_Offset()");
      format = Scan_Format(owner, input_kind, h, input, size, offset, mode);
      Error_Fct(owner, KIND_TRACE4, "--> nema format: %d", format);
    }
  }
  Warning_Kind = saved;
  return format;
}
