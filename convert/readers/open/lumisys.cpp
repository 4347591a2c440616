// Lumisys scanner files: a 2048-byte header whose table of 15 named items
// (name, size, address, type) points at the values inside the header; the
// pixels follow the header.
#include "convert/readers/open/lumisys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/swab.h"

namespace {

constexpr const char* kSource = "local_lumisys";
// The item table starts at byte 144 of the header and each item takes 44 bytes, so item 14 starts
// at 144 + 14 * 44 = 760 and the 15 items end at byte 804.
constexpr int kItemTable = 144;
constexpr int kItemBytes = 44;
constexpr int kItems = 15;
// Each item opens with a 22-byte name field, and its size, address and type follow at offsets 22,
// 26 and 30. At most 15 name characters are kept, which matches the %15.15s trace width.
constexpr int kNameBytes = 22;
constexpr int kMaxName = 15;
// A text value is cut one byte short of the header size, so it can never be longer than 2047
// characters.
constexpr int kMaxText = LUMISYS_HEADER_BYTES - 1;

// Types are compared as stored. Type 3, or any other unlisted code, falls to the default case of
// Item_Value and the item is skipped.
enum Item_Type { ITEM_TEXT = 0, ITEM_INTEGER = 1, ITEM_TIME = 2, ITEM_NOTE = 4 };

// One decoded table entry. Only the value member that matches `type` is set; time items set both
// `time` and `text`.
struct Item {
  std::string name;
  uint32_t size = 0;
  uint32_t address = 0;
  uint16_t type = 0;
  std::string text;  // types 0 and 4; the shown time of type 2
  int integer = 0;   // type 1
  int32_t time = 0;  // type 2
};

// Only ASCII letters count, whatever the locale.
bool Is_Letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name: letters and '_' from the item's first byte, a NUL followed by a
// letter read as a blank.
std::string Item_Name(const uint8_t* b) {
  std::string name;
  // The name ends at 15 characters, at the end of the 22 bytes, or at the first byte that is
  // neither a letter, '_' nor a NUL followed by a letter. For example, the bytes 'a' 'b' 0 'c' 0 0
  // give "ab c".
  for (int i = 0; i < kNameBytes && static_cast<int>(name.size()) < kMaxName; ++i) {
    if (Is_Letter(b[i]) || b[i] == '_')
      name += static_cast<char>(b[i]);
    else if (b[i] == 0 && i + 1 < kNameBytes && Is_Letter(b[i + 1]))
      name += ' ';
    else
      break;
  }
  return name;
}

// Decodes the item's value; false when the type has none or the value does
// not lie inside the header.
bool Item_Value(const uint8_t* header, Item* item) {
  // `room` is the number of header bytes from the address to the end, or 0 when the address is
  // 2048 or more; in that case v points at the header start and every case refuses the item. For
  // example, address 2040 gives room 8, so a 20-byte text is cut to 8 bytes while an integer or a
  // time is still read.
  const uint32_t room = item->address < LUMISYS_HEADER_BYTES ? LUMISYS_HEADER_BYTES - item->address : 0;
  const uint8_t* v = header + (room ? item->address : 0);
  switch (item->type) {
    case ITEM_TEXT:
    case ITEM_NOTE: {
      if (!room) return false;
      // n is the smallest of the declared size, the room and 2047. strnlen stops at the first NUL
      // within those bytes, so the text needs no terminator.
      const size_t n = std::min<size_t>({item->size, room, static_cast<size_t>(kMaxText)});
      item->text.assign(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), n));
      return true;
    }
    case ITEM_INTEGER:
      if (room < 2) return false;
      // Values are read with swab flag 1, while the table fields are read with flag 0. An integer
      // value is an unsigned 16-bit number from 0 to 65535.
      item->integer = Swab_Get_UShort(1, v);
      return true;
    case ITEM_TIME: {
      if (room < 4) return false;
      // The value is taken as 32-bit Unix seconds and shown in the local time zone. A zero time,
      // or one that localtime_r rejects, leaves the shown text empty.
      item->time = Swab_Get_Int(1, v);
      char shown[64] = "";
      const time_t t = item->time;
      struct tm local;
      if (item->time && localtime_r(&t, &local)) strftime(shown, sizeof shown, "%d %b %Y  %H:%M:%S", &local);
      item->text = shown;
      return true;
    }
    default:
      return false;
  }
}

// Only the first n characters are compared, so a prefix is enough: any name starting with "n_im"
// sets z, and any name starting with "bitdep" sets the pixel size.
bool Named(const Item& item, const char* known, size_t n) { return strncmp(item.name.c_str(), known, n) == 0; }

#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)

// Applies an item whose name is known and whose type is the one that name
// takes; false after a memory error.
bool Apply_Item(HWND owner, Image_Header* ima, const Item& item) {
  // Each name test stands alone. An integer whose name matches none of them changes nothing, and
  // the function still returns true.
  if (item.type == ITEM_INTEGER) {
    // The 16-bit fields get the value cast to uint16_t, while the window width and center get the
    // whole int.
    const uint16_t v = static_cast<uint16_t>(item.integer);
    if (Named(item, "n_images", 4)) ima->z = v;
    if (Named(item, "xdim", 4)) ima->x = v;
    if (Named(item, "ydim", 4)) ima->y = v;
    if (Named(item, "bitdepth", 6)) ima->g2.pix_size = v;
    if (Named(item, "defwid", 6)) ima->g2.window_width = item.integer;
    if (Named(item, "deflvl", 6)) ima->g2.window_center = item.integer;
  } else if (item.type == ITEM_TEXT) {
    if (Named(item, "filename", 8)) {
      std::string name = item.text;
      const size_t n = name.size();
      // Only a three-character extension is taken. For example, "scan.012" sets image_num to 12
      // and stores "scan" as the first comment; "scan.abc" makes atoi return 0, so image_num is
      // left unchanged but the extension is still dropped.
      if (n >= 4 && name[n - 4] == '.') {
        const int number = atoi(name.c_str() + n - 3);
        name.resize(n - 4);
        if (number) ima->g1.image_num = static_cast<uint32_t>(number);
      }
      return FILL(ima->g3.comments[0], name.c_str());
    }
    if (Named(item, "source", 4)) return FILL(ima->g4.sc.model, item.text.c_str());
    if (Named(item, "desc", 4)) return FILL(ima->g1.study_ID, item.text.c_str());
  } else if (item.type == ITEM_TIME && Named(item, "file_time", 9)) {
    // The capture date and the capture time both come from the same Unix seconds value.
    Vald_Date_Set_Unix(&ima->g4.sc.capture_date, item.time);
    Vald_Time_Set_Unix32(&ima->g4.sc.capture_time, item.time);
  }
  return true;
}

#undef FILL

}  // namespace

int Lumisys_Read_Items(HWND owner, Image_Header* ima, const uint8_t* header) {
  Error_Fct(owner, Dump_Kind, " ------- Lumisys Header ---------");
  for (int k = 0; k < kItems; ++k) {
    // `at` is the item's offset in the header, and it is also the value shown in the trace's
    // bracket.
    const int at = kItemTable + k * kItemBytes;
    const uint8_t* b = header + at;
    Item item;
    item.name = Item_Name(b);
    item.size = Swab_Get_UInt(0, b + 22);
    item.address = Swab_Get_UInt(0, b + 26);
    item.type = Swab_Get_UShort(0, b + 30);
    // An item whose value cannot be decoded is skipped without any trace or dump.
    if (!Item_Value(header, &item)) continue;
    char value[64];
    // Only integers are formatted here. Text and note items show their text, and time items show
    // their formatted time, which is empty for a zero time.
    if (item.type == ITEM_INTEGER) snprintf(value, sizeof value, "%d", item.integer);
    const char* shown = item.type == ITEM_INTEGER ? value : item.text.c_str();
    Error_Fct(owner, KIND_TRACE1, item.type == ITEM_INTEGER || item.type == ITEM_TIME
                                      ? "[%04X] %15.15s  addr:%04X size:%2d type:%d = %s\n"
                                      : "[%04X] %15.15s  addr:%04X size:%2d type:%d = %-30s\n",
              at, item.name.c_str(), item.address, item.size, item.type, shown);
    Error_Fct(owner, Dump_Kind, "%-15s: %s", item.name.c_str(), shown);
    // A failed fill stops the walk, so the items after it are never applied.
    if (!Apply_Item(owner, ima, item)) return 0;
  }
  return 1;
}

int Lumisys_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Lumisys_Read_Header()");
  // These defaults come before the items are read: the SC modality, one slice, one frame and no
  // byte swap. An n_images item can later replace z.
  ima->modality = Modality_Letters('S', 'C');
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  if (!Record_Text_Fill(owner, &ima->g4.sc.manufacturer, "Lumisys", "ima->g4.sc.manufacturer", __LINE__, kSource))
    return 0;
  ima->g4.sc.conversion_type = 6;

  uint8_t header[LUMISYS_HEADER_BYTES];
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Read(header, LUMISYS_HEADER_BYTES, __LINE__)) return 0;
  // The input is closed once the 2048 bytes are in memory; the pixels are read later, starting
  // from ima_offset.
  in.Close();
  Lumisys_Read_Items(owner, ima, header);
  // The pixels start right after the fixed header, whatever addresses the items give.
  ima->ima_offset = LUMISYS_HEADER_BYTES;
  return 1;
}
