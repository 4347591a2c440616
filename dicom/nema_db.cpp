// The data dictionary: parsing of the compiled group tables into an index of
// groups and entries, and the look-up by (group, element).
#include "dicom/nema_db.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "dicom/dicom_attribute.h"
#include "dicom/dicom_local.h"

namespace {

// Groups are kept in ascending order of masked group, and each group's entries in ascending
// element order. NEMA_db_Add keeps both orders, and Search stops early because of them.
NEMA_db_Group* db_first = nullptr;
bool db_built = false;
int32_t db_total = 0;

// Look-ups already made, found or not, per thread; forgotten whenever an
// entry is added or the dictionary emptied.
std::atomic<uint64_t> db_changes{0};
struct Found {
  // Starting at all ones ensures the first look-up on a thread clears the map. Misses are cached
  // as null, just as hits are.
  uint64_t changes = ~uint64_t{0};
  std::unordered_map<uint32_t, NEMA_db_Entry*> of;
};
thread_local Found found;

NEMA_db_Entry* Search(uint16_t group, uint16_t element) {
  for (NEMA_db_Group* g = db_first; g; g = g->next) {
    // Repeating groups match by their masked value. For example, 0x6002 with mask 0xFF00 gives
    // 0x6000 and finds the 60xx group.
    uint16_t masked = (uint16_t)(group & g->group_mask);
    if (g->group < masked) continue;
    if (g->group > masked) return nullptr;
    // The elements are sorted, so the walk stops once it passes `element`.
    for (NEMA_db_Entry* e = g->first; e && e->element <= element; e = e->next) {
      if (e->element == element) return e;
    }
  }
  return nullptr;
}

void Trim_End(std::string& s) {
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.pop_back();
}

bool Ends_With(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Four characters of a tag number: hexadecimal digits give 0xF in the mask,
// anything else counts as 0 with a mask nibble of 0.
void Read_Number(const char* text, uint16_t* value, uint16_t* mask) {
  *value = 0;
  *mask = 0;
  // Example: "60xx" gives value 0x6000 and mask 0xFF00.
  for (int k = 0; k < 4; ++k) {
    char c = text[k];
    int digit = 0;
    bool real = std::isxdigit((unsigned char)c) != 0;
    if (real) digit = std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10;
    *value = (uint16_t)((*value << 4) | digit);
    *mask = (uint16_t)((*mask << 4) | (real ? 0xF : 0));
  }
}

void Syntax_Error(const char* line) {
  Error_Fct(Error_Window, Warning_Kind, MK_WARNING "Syntax error in definition file for %12.12s", line);
}

// Examples: "1" gives 1,1; "1-3" gives 1,3; "1-n" and "2-2n" give an open maximum of -1. A
// trailing dash, as in "1-", is read as 1,1.
void Vm_Numbers(const char* vm, int16_t* min, int16_t* max) {
  size_t n = std::strlen(vm);
  const char* dash = std::strchr(vm, '-');
  if (dash && (size_t)(dash - vm) + 1 < n) {
    *min = (int16_t)std::atoi(vm);
    bool open = dash[1] == 'n' || (dash[1] && dash[2] == 'n');
    *max = open ? (int16_t)-1 : (int16_t)std::atoi(dash + 1);
  } else {
    *min = *max = (int16_t)std::atoi(vm);
  }
}

}  // namespace

// Splits a line from its end: the last word after a space becomes the VM, the two characters
// before it the VR, and the trimmed rest is written back into `line`. Example: "Foo US 1-n" gives
// vm "1-n", vr "US" and line "Foo". The function always returns 1.
int NEMA_db_Read_VR_VM(char* line, char* vr, char* vm) {
  int n = (int)std::strlen(line);
  int blank = -1;
  for (int k = n - 1; k >= 1; --k) {
    if (line[k] == ' ') {
      blank = k;
      break;
    }
  }
  // At most 10 characters of the VM are kept, so `vm` must hold 11 bytes.
  std::snprintf(vm, 11, "%s", blank >= 0 ? line + blank + 1 : "");
  if (blank >= 0) line[blank] = 0;
  std::string rest = line;
  Trim_End(rest);
  if (rest.size() >= 2) {
    vr[0] = rest[rest.size() - 2];
    vr[1] = rest[rest.size() - 1];
    rest.resize(rest.size() - 2);
  } else {
    vr[0] = vr[1] = ' ';
    rest.clear();
  }
  vr[2] = 0;
  Trim_End(rest);
  // The rest is never longer than the original line, so copying it back fits.
  std::memcpy(line, rest.c_str(), rest.size() + 1);
  return 1;
}

int NEMA_db_Add(uint16_t group, uint16_t element, uint16_t group_mask, uint16_t element_mask, const char* name,
                int count, char vr[][3], char vm[][11]) {
  // The counter is bumped before any check, so every thread's cache is dropped even when the add
  // fails.
  ++db_changes;
  const uint16_t masked = (uint16_t)(group & group_mask);
  NEMA_db_Group** link = &db_first;
  while (*link && (uint16_t)((*link)->group & group_mask) < masked) link = &(*link)->next;
  NEMA_db_Group* g = *link;
  if (!g || (uint16_t)(g->group & group_mask) != masked) {
    g = (NEMA_db_Group*)calloc(1, sizeof(NEMA_db_Group));
    if (!g) {
      DICOM_ALLOC_ERROR("calloc", "group", 1, sizeof(NEMA_db_Group));
      return 0;
    }
    g->group = masked;
    g->group_mask = group_mask;
    g->next = *link;
    *link = g;
  }
  NEMA_db_Entry** place = &g->first;
  while (*place && (*place)->element < element) place = &(*place)->next;
  // A duplicate element is reported and not added; the return of 0 keeps it out of the count.
  if (*place && (*place)->element == element) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "duplicate tag (%04x,%04x) in definition file", group, element);
    return 0;
  }
  NEMA_db_Entry* entry = (NEMA_db_Entry*)calloc(1, sizeof(NEMA_db_Entry));
  if (!entry) {
    DICOM_ALLOC_ERROR("calloc", "entry", 1, sizeof(NEMA_db_Entry));
    return 0;
  }
  entry->group = group;
  entry->element = element;
  entry->element_mask = element_mask;
  entry->count = (int8_t)count;
  std::snprintf(entry->name, sizeof entry->name, "%s", name);
  // A negative count marks a retired entry; its magnitude is the number of VR/VM alternatives.
  int alternatives = count < 0 ? -count : count;
  if (alternatives == 0) {
    // An entry with no alternatives gets VR_RT and an open VM of -1,-1.
    entry->VR[0] = VR_RT;
    entry->VM[0][0] = -1;
    entry->VM[0][1] = -1;
  }
  // At most three alternatives are stored.
  for (int k = 0; k < alternatives && k < 3; ++k) {
    entry->VR[k] = DICOM_VR_Code(vr[k][0], vr[k][1]);
    Vm_Numbers(vm[k], &entry->VM[k][0], &entry->VM[k][1]);
  }
  entry->next = *place;
  *place = entry;
  return 1;
}

int32_t NEMA_db_Read_Table(const char* const* lines, int32_t count) {
  int32_t added = 0;
  for (int32_t n = 0; n < count; ++n) {
    char copy[160];
    std::snprintf(copy, sizeof copy, "%s", lines[n]);
    std::string line = copy;
    // Lines shorter than 11 characters cannot hold "(gggg,eeee)". The table returns 0 at once,
    // while the entries added from earlier lines stay in the dictionary.
    if (line.size() < 11) {
      Syntax_Error(copy);
      return 0;
    }
    uint16_t group, group_mask, element, element_mask;
    // The group digits start at offset 1 and the element digits at offset 6, as in "(0008,0016)".
    Read_Number(copy + 1, &group, &group_mask);
    Read_Number(copy + 6, &element, &element_mask);
    // Only the repeating groups have a mask; their 'x' digits are the low byte.
    group_mask = group_mask == 0xFFFF ? 0xFFFF : 0xFF00;

    bool retired = false;
    if (Ends_With(line, "RET")) {
      // Removes the "RET" together with the character before it.
      line.resize(line.size() >= 4 ? line.size() - 4 : 0);
      Trim_End(line);
      retired = true;
    }
    char vr[3][3] = {};
    char vm[3][11] = {};
    int alternatives = 0;
    char work[160];
    // Alternatives are read from the end. For example, "name (US 1) or (OW 1)" gives OW/1 first,
    // then the " or" is dropped and US/1 is read. A fourth alternative, or a missing '(', is a
    // syntax error.
    while (!line.empty() && line.back() == ')') {
      if (alternatives == 3) {
        Syntax_Error(copy);
        return 0;
      }
      line.pop_back();
      Trim_End(line);
      std::snprintf(work, sizeof work, "%s", line.c_str());
      NEMA_db_Read_VR_VM(work, vr[alternatives], vm[alternatives]);
      line = work;
      if (line.empty() || line.back() != '(') {
        Syntax_Error(copy);
        return 0;
      }
      line.pop_back();
      Trim_End(line);
      if (Ends_With(line, " or")) line.resize(line.size() - 3);
      alternatives++;
    }
    // Taken from the last to the first: put them back in line order.
    for (int k = 0; k < alternatives / 2; ++k) {
      std::swap(vr[k], vr[alternatives - 1 - k]);
      std::swap(vm[k], vm[alternatives - 1 - k]);
    }
    // Without parentheses, a single VR/VM is read only when the line ends in a digit or in an open
    // range such as "-n" or "-2n".
    if (alternatives == 0 && !line.empty()) {
      size_t z = line.size();
      bool digit = std::isdigit((unsigned char)line[z - 1]) != 0;
      bool open = line[z - 1] == 'n' && ((z >= 2 && line[z - 2] == '-') || (z >= 3 && line[z - 3] == '-'));
      if (digit || open) {
        std::snprintf(work, sizeof work, "%s", line.c_str());
        NEMA_db_Read_VR_VM(work, vr[0], vm[0]);
        line = work;
        alternatives = 1;
      }
    }
    // The name starts at column 12, is at most 79 characters, and is trimmed at both ends.
    std::string name = line.size() > 12 ? line.substr(12, 79) : std::string();
    size_t start = name.find_first_not_of(" \t");
    name = start == std::string::npos ? std::string() : name.substr(start);
    Trim_End(name);
    added += NEMA_db_Add(group, element, group_mask, element_mask, name.c_str(),
                         retired ? -alternatives : alternatives, vr, vm);
  }
  return added;
}

int32_t NEMA_db_Init() {
  // The dictionary is built once. A second call returns 0, not the earlier total, until
  // NEMA_db_Cleanup clears it.
  if (db_built) return 0;
  int32_t total = 0;
  for (int32_t t = 0; t < NEMA_db_Table_Count; ++t) {
    total += NEMA_db_Read_Table(NEMA_db_Tables[t].lines, NEMA_db_Tables[t].count);
  }
  db_built = true;
  db_total = total;
  return total;
}

// Builds the dictionary on first use. Odd (private) groups are never found. Each thread keeps its
// own cache, which is dropped when db_changes has moved since its last use.
NEMA_db_Entry* NEMA_db_Get(uint16_t group, uint16_t element) {
  if (!db_built) NEMA_db_Init();
  if (group & 1) return nullptr;
  const uint64_t now = db_changes;
  if (found.changes != now) {
    found.of.clear();
    found.changes = now;
  }
  // Example: (0010,0020) gives the cache key 0x00100020.
  const uint32_t tag = (uint32_t)group << 16 | element;
  auto it = found.of.find(tag);
  if (it != found.of.end()) return it->second;
  NEMA_db_Entry* e = Search(group, element);
  found.of.emplace(tag, e);
  return e;
}

void NEMA_db_Cleanup() {
  Error_Fct(Error_Window, KIND_TRACE4, "--- in NEMA_db_Cleanup() ---");
  // Bumping the counter makes every thread's cache drop its pointers to the freed entries on its
  // next look-up. The next NEMA_db_Get then rebuilds the dictionary.
  ++db_changes;
  while (db_first) {
    NEMA_db_Group* g = db_first;
    db_first = g->next;
    while (g->first) {
      NEMA_db_Entry* e = g->first;
      g->first = e->next;
      free(e);
    }
    free(g);
  }
  db_built = false;
  db_total = 0;
  Error_Fct(Error_Window, KIND_TRACE4, "--- out NEMA_db_Cleanup() ---");
}

// Returns a static buffer that the next call overwrites. Examples: {1,1} gives "1", {1,-1} gives
// "1-n", {1,3} gives "1-3".
const char* NEMA_db_VM_Str(const int16_t* vm) {
  static char text[32];
  char min[12];
  std::snprintf(min, sizeof min, "%d", vm[0]);
  if (vm[1] == vm[0]) {
    std::snprintf(text, sizeof text, "%s", min);
  } else if (vm[1] <= 0) {
    std::snprintf(text, sizeof text, "%s-n", min);
  } else {
    std::snprintf(text, sizeof text, "%s-%d", min, vm[1]);
  }
  return text;
}

namespace {

// A tag number as four hexadecimal digits with 'x' for masked digits.
std::string Masked_Hex(uint16_t value, uint16_t mask) {
  // Example: value 0x6000 with mask 0xFF00 gives "60xx".
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04x", value);
  for (int k = 0; k < 4; ++k) {
    if (((mask >> (12 - 4 * k)) & 0xF) == 0) digits[k] = 'x';
  }
  return digits;
}

}  // namespace

void NEMA_db_Stool(HWND owner, uint32_t kind) {
  Error_Fct(owner, KIND_TRACE1, "--- in NEMA_db_Stool(%d) ---", kind);
  if (!db_built) NEMA_db_Init();
  for (NEMA_db_Group* g = db_first; g; g = g->next) {
    std::string group = Masked_Hex(g->group, g->group_mask);
    Error_Fct(owner, kind, "--- Group %s ---", group.c_str());
    for (NEMA_db_Entry* e = g->first; e; e = e->next) {
      std::string line = " (" + group + "," + Masked_Hex(e->element, e->element_mask) + ") ";
      char name[48];
      std::snprintf(name, sizeof name, "%-40.40s", e->name);
      char type[16];
      std::snprintf(type, sizeof type, "type:%d", e->count);
      line += MK_BLUE + std::string(name) + " " MK_BLACK + type;
      // A single alternative is printed plainly; several are each put in parentheses and joined by
      // " or ". Each VM text is used before the next NEMA_db_VM_Str call overwrites it.
      int alternatives = e->count < 0 ? -e->count : e->count;
      for (int k = 0; k < alternatives && k < 3; ++k) {
        char part[48];
        const char* fmt = alternatives == 1 ? " VR:%c%c VN:%s" : "(VR:%c%c VN:%s)";
        std::snprintf(part, sizeof part, fmt, e->VR[k] >> 8, e->VR[k] & 0xFF, NEMA_db_VM_Str(e->VM[k]));
        if (alternatives > 1) line += k == 0 ? " " : " or ";
        line += part;
      }
      Error_Fct(owner, kind, "%s", line.c_str());
    }
  }
}
