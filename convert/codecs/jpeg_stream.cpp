// Input stream of the JPEG codec: the stream slot, byte and bit reading of
// entropy-coded data, the marker screen and restart-marker handling.
#include <cstring>

#include "convert/codecs/jpeg_bit_refill.h"
#include "convert/codecs/jpeg_internal.h"

namespace {
const char kJpegModule[] = "jpeg_stream.cpp";

// Which slot owns this thread's single Stream, and whether it is taken. SavedState holds the copy
// of Stream that SaveStreamState makes when mropen moves to another slot.
constinit thread_local int CurrentSlot = -1;
constinit thread_local bool SlotFilled = false;
constinit thread_local JpegStreamState SavedState = {};

// Null for a slot of 0 or below, one past the table, or a memory file whose mode is 0. Every
// reader below treats null as the end of the data.
MemoryFile* Input() {
  const int slot = Stream.input_stream;
  if (slot <= 0 || slot >= kMemoryFileSlots || MemoryFiles[slot].mode == 0) return nullptr;
  return &MemoryFiles[slot];
}

// Discards every bit fetched ahead, so the next read starts at the memory file's position.
void DropBits() {
  BitBuffer = 0;
  BitCount = 0;
  Stream.read_byte = 0;
  Stream.read_bit_position = -1;
}

// Appends one byte taken through pgetc (markers, end of input, skipping).
void AppendSlowByte() {
  // At the end of input pgetc gives -1, and the mask turns it into eight 1 bits.
  const int byte = pgetc();
  Stream.read_byte = byte;
  BitBuffer = (BitBuffer << 8) | static_cast<uint64_t>(byte & 0xFF);
  BitCount += 8;
}

}  // namespace

constinit thread_local JpegStreamState Stream = {};
constinit thread_local uint64_t BitBuffer = 0;
constinit thread_local int BitCount = 0;

void SaveStreamState() {
  if (CurrentSlot != -1) SavedState = Stream;
}

void mropen(const char* name, int slot) {
  // A taken slot must be released by mrclose first; otherwise the open fails with CodecError 1 and
  // Stream is left as it was.
  if (SlotFilled) {
    JpegErrorMessage("%s cannot be opened because %d stream slot filled.", name, slot);
    CodecError = 1;
    return;
  }
  if (slot != CurrentSlot) SaveStreamState();
  Stream = JpegStreamState{};
  Stream.read_bit_position = -1;
  Stream.read_byte = 0;
  DropBits();
  Stream.input_stream = mopen(name, "rb");
  if (Stream.input_stream == 0) {
    JpegErrorMessage("Cannot read input file %s.", name);
    CodecError = 5;
    return;
  }
  Stream.eoi_flag = 1;
  CurrentSlot = slot;
  SlotFilled = true;
}

void mrclose() {
  if (!SlotFilled) return;
  if (Stream.input_stream > 0) mclose(Stream.input_stream);
  Stream.input_stream = 0;
  // While an output stream is open, the slot stays taken and only the fetched bits are dropped.
  if (Stream.output_stream == 0) {
    SlotFilled = false;
    CurrentSlot = -1;
  }
  DropBits();
}

int StreamGetByte() {
  MemoryFile* f = Input();
  if (!f || f->position >= f->length) return -1;
  return f->buffer[f->position++];
}

// Big-endian. Both bytes are consumed even when the first one is missing, and the result is then
// -1.
int StreamGetWord() {
  const int high = StreamGetByte();
  const int low = StreamGetByte();
  if (high < 0 || low < 0) return -1;
  return (high << 8) | low;
}

int32_t StreamTell() {
  MemoryFile* f = Input();
  return f ? f->position : 0;
}

int32_t StreamBytesLeft() {
  MemoryFile* f = Input();
  return f ? f->length - f->position : 0;
}

// Moves back at most to offset 0.
static void StepBack(int bytes) {
  if (MemoryFile* f = Input()) f->position = f->position >= bytes ? f->position - bytes : 0;
}

// Looks ahead without moving the position. For example, FF FF D0 gives 0xD0, while FF 00 or FF 12
// gives 0.
int PeekMarker() {
  // Bytes fetched ahead belong to the data: no marker is next.
  if (BitCount >= 8) return 0;
  MemoryFile* f = Input();
  if (!f || f->length - f->position < 2 || f->buffer[f->position] != 0xFF) return 0;
  // The code behind the 0xFF and any fill bytes after it.
  int32_t at = f->position + 1;
  while (at < f->length && f->buffer[at] == 0xFF) ++at;
  return at < f->length && f->buffer[at] >= 0xC0 ? f->buffer[at] : 0;
}

// Fills BitBuffer up to more than 56 bits, so one more byte always fits in 64. A stuffed FF 00
// adds 0xFF and consumes two bytes. Any other 0xFF, or a 0xFF as the last byte, stops the fill
// there and leaves the marker for pgetc or ScreenMarker.
void FillBits() {
  if (Stream.skip) return;
  MemoryFile* f = Input();
  if (!f) return;
  const uint8_t* buffer = f->buffer;
  int32_t position = f->position;
  const int32_t length = f->length;
  uint64_t bits = BitBuffer;
  int count = BitCount;
  if (length - position >= 8) position += JPEG_Refill_Bytes_Without_FF(buffer + position, &bits, &count);
  while (count <= 56 && position < length) {
    const uint8_t byte = buffer[position];
    if (byte == 0xFF) {
      if (position + 1 >= length || buffer[position + 1] != 0) break;
      position += 2;
    } else {
      ++position;
    }
    bits = (bits << 8) | byte;
    count += 8;
  }
  f->position = position;
  BitBuffer = bits;
  BitCount = count;
}

// Returns 0 while skip is set, 0xFF for a stuffed pair and -1 at the end. After EOI it ends the
// file and returns 0. For any other marker it returns the code, after handling it when resync is
// off.
int pgetc() {
  if (Stream.skip) return 0;
  const int byte = StreamGetByte();
  if (byte != 0xFF) return byte;
  int code = StreamGetByte();
  while (code == 0xFF) code = StreamGetByte();  // fill bytes before a marker
  if (code == 0) return 0xFF;
  if (code < 0) return -1;
  if (code == 0xD9) {
    JPEG_WHERE(JpegWarningMessage, "pgetc");
    JpegWarningMessage("Unanticipated \x22" "End Of Image\x22 detected.");
    CodecError = 7;
    TerminateFile();
    return 0;
  }
  JPEG_WHERE(JpegWarningMessage, "pgetc");
  JpegWarningMessage("Unanticipated marker detected. %02x %02x", 0xFF, code);
  if (!Stream.resync_enabled) HandleMarker(code);
  return code;
}

int GetBit() {
  if (BitCount == 0) {
    FillBits();
    // FillBits adds nothing in front of a marker or at the end, so a byte is taken through pgetc.
    if (BitCount == 0) AppendSlowByte();
  }
  --BitCount;
  return static_cast<int>((BitBuffer >> BitCount) & 1);
}

// Takes the top n of the buffered bits. For example, with bits 101 (BitCount 3) and n 5, a byte
// 0x40 is appended, making 10101000000 with BitCount 11. The result is that value shifted right by
// 6, which is 10101, or 21.
int GetBits(int n) {
  if (n <= 0) return 0;
  if (BitCount < n) {
    FillBits();
    while (BitCount < n) AppendSlowByte();
  }
  BitCount -= n;
  return static_cast<int>((BitBuffer >> BitCount) & ((1u << n) - 1));
}

// Any partial byte left over is dropped before the look. The result is DoMarker's for a marker;
// otherwise -1, with data left unread, or eof_flag 2 at the end.
int ScreenMarker() {
  // A whole byte fetched ahead is data: no marker is next.
  if (BitCount >= 8) return -1;
  DropBits();
  int byte = StreamGetByte();
  Stream.marker_byte = byte;
  if (byte < 0) {
    Stream.eof_flag = 2;
    return -1;
  }
  if (byte != 0xFF) {
    StepBack(1);  // stays pending as data
    return -1;
  }
  // Any number of fill bytes 0xFF may come before a marker's code.
  int code = StreamGetByte();
  Stream.marker_byte = code;
  while (code == 0xFF) {
    code = StreamGetByte();
    Stream.marker_byte = code;
  }
  if (code < 0) {
    Stream.eof_flag = 2;
    return -1;
  }
  if (code == 0) {
    StepBack(2);  // a stuffed 0xFF: data
    return -1;
  }
  return DoMarker(code);
}

// Handles consecutive markers until data, the end, or an error. Returns 0 when at least one marker
// was handled.
int ReadMarkers() {
  int found = 0;
  while (!CodecError && ScreenMarker() >= 0) ++found;
  return found ? 0 : -1;
}

int HandleMarker(int code) {
  const int result = DoMarker(code);
  ReadMarkers();
  return result;
}

// Expects RST0 to RST7. A wrong counter only warns, and the count follows the expected value, not
// the marker. For example, 7 becomes 0.
int ReadResync() {
  for (;;) {
    const int marker = ScreenMarker();
    if (CodecError) return -1;
    if (marker < 0) {
      JPEG_WHERE(JpegWarningMessage, "ReadResync");
      JpegWarningMessage("Anticipated resync not found.");
      Resync();
      return -1;
    }
    if (marker >= 0xD0 && marker <= 0xD7) {
      if ((marker & 7) != Stream.ResyncCount) {
        JPEG_WHERE(JpegWarningMessage, "ReadResync");
        JpegWarningMessage("Bad resync counter. No search done.");
      }
      Stream.ResyncCount = (Stream.ResyncCount + 1) & 7;
      ReadMarkers();
      return 0;
    }
    // A 0xDC marker is passed over; any other marker warns and the loop looks again.
    if (marker == 0xDC) continue;
    JPEG_WHERE(JpegWarningMessage, "ReadResync");
    JpegWarningMessage("Non-Resync marker found for resync.");
    JpegWarningMessage("Trying again.");
  }
}

void Resync() {
  if (!Stream.resync_enabled) {
    JPEG_WHERE(JpegErrorMessage, "Resync");
    JpegErrorMessage("Resync without resync enabled,");
    TerminateFile();
    CodecError = 6;
    return;
  }
  JPEG_WHERE(JpegWarningMessage, "Resync");
  JpegWarningMessage("Attempting resynchronization.");
  DropBits();
  int code = -1;
  for (;;) {
    const int byte = StreamGetByte();
    if (byte < 0) break;
    // On FF FF, the second 0xFF is given back so it can start the next pair.
    if (byte != 0xFF) continue;
    const int next = StreamGetByte();
    if (next < 0) break;
    if (next >= 0xD0 && next <= 0xD7) {
      code = next;
      break;
    }
    if (next == 0xFF) StepBack(1);
  }
  if (code < 0) {
    JPEG_WHERE(JpegErrorMessage, "Resync");
    JpegErrorMessage("Attempt to resync at end of file,");
    TerminateFile();
    CodecError = 7;
    return;
  }
  Stream.LastKnownResync = code & 7;
  JpegWarningMessage("Resync successful!");
  // With skip set, pgetc returns 0 and FillBits adds nothing until skip is cleared. The DC
  // predictions of the current scan restart from 0.
  Stream.skip = 1;
  DropBits();
  Stream.ResyncCount = (Stream.LastKnownResync + 1) & 7;
  if (CurrentScan)
    for (int& dc : CurrentScan->LastDC) dc = 0;
  JpegWarningMessage("ResyncCount: %d  LastKnownResync: %d", Stream.ResyncCount, Stream.LastKnownResync);
}
