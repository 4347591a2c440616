// Definition text files: line reader, attribute-file parser, include cache
// and value texts turned into value bytes.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/alloc_report.h"
#include "dicom/dicom_local.h"
#include "dicom/dicom_module.h"
#include "dicom/nema_db.h"
#include "util/mutex.h"
#include "util/swab.h"
#include "util/text.h"

// Reads definition text files into element lists: DICOM_Module_Read_Line yields one cleaned line
// at a time, and DICOM_Module_Read_Attributes turns each "(gggg,eeee) ..." line into an element
// appended through a sequence root, with '>' depth marks becoming item, item-delimiter and
// sequence-delimiter pseudo elements. Include lines load DICOM_Include_<name>.txt from
// DICOM_Module_Dir through DICOM_Module_Include_Get, which parses each file once and caches its
// list in Includes under the access mutex. DICOM_Module_Set_Dir swaps the folder and drops the
// module and private caches when it changes, and DICOM_Module_Free_Dir clears the folder, the
// include cache and the pseudo elements. DICOM_Module_Dir is put before the file name as it
// stands, so it must end with its own separator.
char* DICOM_Module_Dir = nullptr;

namespace {

// Size of the line buffers handed to DICOM_Module_Read_Line; a line keeps at most kLine - 1
// characters plus its ending zero.
constexpr int kLine = 2048;
constexpr size_t kText = 1023;      // value and description texts
constexpr size_t kNumbers = 1024;   // numeric value bytes of one line
// The include cache is refused a new name once its size plus one reaches this count.
constexpr int kIncludes = 10240;

// Copied into parsed lists to open an item and to close items and sequences; built once by
// Make_Pseudo_Elements and zeroed by DICOM_Module_Free_Dir.
DICOM_Attribute Item_Tag, Item_Delimiter_Tag, Sequence_Delimiter_Tag;

// One cached include: the name with spaces turned into underscores, the list parsed from its file
// (freed by Include_Free), and building, which stays set while that file is still being parsed.
struct Include_Slot {
  char* name;
  DICOM_Attribute* list;
  bool building;
};
std::vector<Include_Slot> Includes;

void Make_Pseudo(DICOM_Attribute& tag, uint16_t element, uint16_t vr) {
  std::memset(&tag, 0, sizeof tag);
  tag.mode = NEMA_EXPLICIT_VR;
  tag.flags = TAG_FROM_MODULE;
  tag.group = 0xFFFE;
  tag.element = element;
  // A length of -1 marks these as undefined-length elements.
  tag.length = -1;
  tag.VR_dict = vr;
  tag.entry = NEMA_db_Get(0xFFFE, element);
}

void Make_Pseudo_Elements() {
  // The group is 0xFFFE once built and 0 after zeroing, so it tells whether all three are ready.
  if (Item_Tag.group) return;
  Make_Pseudo(Item_Tag, 0xE000, VR_ITEM);
  Make_Pseudo(Item_Delimiter_Tag, 0xE00D, VR_ITEM);
  Make_Pseudo(Sequence_Delimiter_Tag, 0xE0DD, VR_DELIMITER);
}

// A warning of two lines: the head naming the file and line, the detail.
void Def_Warning(HWND owner, const char* what, const char* file, int line, const char* format, ...) {
  char detail[1200];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the detail to 1199 characters plus its ending zero.
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  Error_Fct(owner, Warning_Kind,
            "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " %s" MK_BLUE "%s" MK_BLACK " line:" MK_BLUE "%d" MK_BLACK, what,
            file ? file : "", line);
  Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\t" MK_BLACK " %s", detail);
}

// Str_Trim works in place, so the text is trimmed in a writable copy and the input stays as it
// was.
std::string Trimmed(const char* text) {
  std::vector<char> buf(text, text + std::strlen(text) + 1);
  Str_Trim(buf.data());
  return buf.data();
}

// Str_Strip_Quotes also works in place, hence the zero-ended copy.
std::string Unquoted(const std::string& text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  Str_Strip_Quotes(buf.data());
  return buf.data();
}

}  // namespace

namespace dicom_local {

// Frees every cached name and every element of its list, then empties the cache, all under the
// access mutex so no include lookup runs in between.
void Include_Free() {
  Mutex_Access_Start();
  for (Include_Slot& slot : Includes) {
    free(slot.name);
    while (slot.list) {
      DICOM_Attribute* next = slot.list->next;
      DICOM_Attribute_Free(Error_Window, slot.list);
      slot.list = next;
    }
  }
  Includes.clear();
  Mutex_Access_Stop();
}

}  // namespace dicom_local

// A null folder only returns the current one, without locking. An empty folder leaves
// DICOM_Module_Dir null. Example: moving from "a/" to "b/" frees the module and private caches;
// setting "a/" again keeps them and only replaces the string with a fresh copy.
const char* DICOM_Module_Set_Dir(HWND, const char* folder) {
  if (!folder) return DICOM_Module_Dir;
  Mutex_Access_Start();
  // Trees built from another folder, or cached while there was none, are
  // dropped: the next request reads the new folder.
  const bool changed = std::strcmp(DICOM_Module_Dir ? DICOM_Module_Dir : "", folder) != 0;
  if (changed) {
    DICOM_Module_Free_Modules();
    DICOM_Module_Free_Private();
  }
  // The old string is freed even when the folder is the same, then duplicated again below; a
  // failed strdup leaves the folder null.
  free(DICOM_Module_Dir);
  DICOM_Module_Dir = nullptr;
  if (*folder) {
    DICOM_Module_Dir = strdup(folder);
    if (!DICOM_Module_Dir) {
      Report_Strdup_Failure(Error_Window, __LINE__, "dicom_definition", "DICOM_Module_Dir");
    }
  }
  Mutex_Access_Stop();
  return DICOM_Module_Dir;
}

void DICOM_Module_Free_Dir() {
  // Runs before the lock below, as Include_Free takes the access mutex on its own.
  dicom_local::Include_Free();  // left over when files were parsed outside a module build
  Mutex_Access_Start();
  free(DICOM_Module_Dir);
  DICOM_Module_Dir = nullptr;
  // Zeroed pseudo elements have group 0, so the next parse rebuilds them with fresh dictionary
  // entries.
  std::memset(&Item_Tag, 0, sizeof Item_Tag);
  std::memset(&Item_Delimiter_Tag, 0, sizeof Item_Delimiter_Tag);
  std::memset(&Sequence_Delimiter_Tag, 0, sizeof Sequence_Delimiter_Tag);
  Mutex_Access_Stop();
}

// Returns 1 after a newline and 0 at end of file, on a form feed (0x0C), on a read error or on a
// line that is too long; buffer always ends with a zero, and callers stop reading on 0.
int DICOM_Module_Read_Line(HWND owner, FILE* file, int line_number, char* buffer, const char* file_name,
                           char** comment) {
  // stored counts the bytes kept; position counts every byte of the line read so far, '\r'
  // included, and is only shown in the bad-character warning.
  int stored = 0, position = 0;
  if (comment) *comment = nullptr;
  buffer[0] = 0;
  while (true) {
    int c = std::fgetc(file);
    if (c == EOF) {
      buffer[stored] = 0;
      if (std::ferror(file)) {
        int err = errno;
        Def_Warning(owner, "reading file:", file_name, line_number, "%s", std::strerror(err));
      }
      return 0;
    }
    if (c == 0x0C) {
      buffer[stored] = 0;
      return 0;
    }
    if (c == '\n') {
      buffer[stored] = 0;
      return 1;
    }
    if (c != '\r') {
      if (c == '\t') c = ' ';
      if (c == 0x92) c = '\'';
      // A ';' is stored as a zero so the line text ends there, while the rest is still read;
      // *comment points just past the first ';' only. Example: "(0010,0010) ; name" gives the text
      // "(0010,0010) " and the comment " name".
      if (c == ';') {
        c = 0;
        if (comment && !*comment) *comment = buffer + stored + 1;
      } else if (c != 0 && (c < 0x20 || c >= 0x7F)) {
        Def_Warning(owner, "reading file:", file_name, line_number, "Bad charact. 0x%x (pos:%d)", c, position);
      }
      // One byte stays free for the end of the text.
      if (stored == kLine - 1) {
        buffer[stored] = 0;
        Def_Warning(owner, "reading file:", file_name, line_number, "Line too long (>2048)");
        return 0;
      }
      buffer[stored++] = (char)c;
    }
    position++;
  }
}

// The old value is freed first, so a failing call leaves the tag empty. Null or empty text gives
// an empty value and 1; a VR outside those listed gives 0. Text VRs are padded to an even length
// with a space, UI with a zero byte: "1.2.3" (5 bytes) becomes 6 bytes ending in zero.
int DICOM_Attribute_Set_Value(DICOM_Attribute* tag, const char* text) {
  if (!tag) return 0;
  free(tag->data);
  tag->data = nullptr;
  tag->length = 0;
  if (!text || !*text) return 1;
  std::string bytes;
  switch (tag->VR_dict) {
    case VR_AE: case VR_AS: case VR_CS: case VR_DA: case VR_DS: case VR_DT: case VR_IS: case VR_LO: case VR_LT:
    case VR_PN: case VR_SH: case VR_ST: case VR_TM: case VR_UT:
      bytes = text;
      if (bytes.size() & 1) bytes += ' ';
      break;
    case VR_UI:
      bytes = text;
      if (bytes.size() & 1) bytes += '\0';
      break;
    // Values are separated by backslashes and each is written in the tag's byte order (the
    // NEMA_BIG_ENDIAN bit of mode) with 2, 4 or 8 bytes; "1\2" with VR US gives 4 bytes. Text that
    // is not a number yields 0 through atoi or atof.
    case VR_US: case VR_AT: case VR_SS: case VR_UL: case VR_SL: case VR_FL: case VR_FD: {
      std::vector<char> scan(text, text + std::strlen(text) + 1);
      const int swab = tag->mode & NEMA_BIG_ENDIAN;
      for (char* value = Str_Token(scan.data(), "\\"); value; value = Str_Token(nullptr, "\\")) {
        const char* put;
        size_t size;
        switch (tag->VR_dict) {
          case VR_US: case VR_AT: put = (const char*)Swab_Put_UShort(swab, std::atoi(value)); size = 2; break;
          case VR_SS: put = (const char*)Swab_Put_Short(swab, std::atoi(value)); size = 2; break;
          case VR_UL: case VR_SL: put = (const char*)Swab_Put_Int(swab, std::atoi(value)); size = 4; break;
          case VR_FL: put = (const char*)Swab_Put_Float(swab, (float)std::atof(value)); size = 4; break;
          default: put = (const char*)Swab_Put_Double(swab, std::atof(value)); size = 8; break;
        }
        // Value bytes stop at kNumbers: at most 512 US values or 128 FD values are kept, and one
        // warning is given for the rest.
        if (bytes.size() + size > kNumbers) {
          Error_Fct(Error_Window, Warning_Kind, MK_WARNING "(%04x,%04x) too long: values beyond %d bytes dropped",
                    tag->group, tag->element, (int)kNumbers);
          break;
        }
        bytes.append(put, size);
      }
      break;
    }
    default:
      return 0;
  }
  // No bytes were produced, so the tag stays empty and the call succeeds.
  if (bytes.empty()) return 1;
  tag->data = (uint8_t*)malloc(bytes.size());
  if (!tag->data) {
    DICOM_ALLOC_ERROR("malloc", "tag->data", bytes.size(), 1);
    return 0;
  }
  std::memcpy(tag->data, bytes.data(), bytes.size());
  // The length is set only once the bytes are in place; after a failed malloc the tag keeps null
  // data and length 0.
  tag->length = (int32_t)bytes.size();
  return 1;
}

namespace {

// level is the '>' depth reached, items counts items opened and not yet delimited, sequences
// counts SQ elements not yet closed; list is the caller's list, and root tracks the insertion
// position for DICOM_Attribute_Insert.
struct Parse_State {
  HWND owner;
  const char* file_name;
  DICOM_Attribute** list;
  DICOM_Sequence_Root root;
  int level = 0, items = 0, sequences = 0;
};

void Append_Copy(Parse_State& s, DICOM_Attribute* tag) { DICOM_Attribute_Insert(s.owner, &s.root, s.list, tag, 0); }

// Steps 7 and 8: open one level when deeper, close levels when shallower.
void Nest(Parse_State& s, int depth, uint16_t group, uint16_t element, bool item_exception, int line) {
  bool is_item = group == 0xFFFE && element == 0xE000;
  bool is_sequence_end = group == 0xFFFE && element == 0xE0DD;
  // A jump of several levels still opens only one level and one item. A line that is itself an
  // item, with item_exception set, gets no extra Item_Tag: the caller appends and counts that
  // line.
  if (depth > s.level) {
    s.level++;
    if (!(item_exception && is_item)) {
      Append_Copy(s, &Item_Tag);
      s.items++;
    }
  }
  // Each pass lowers the level by at most one and closes at most one item and one sequence.
  // Example: at level 1 with one open item and one open sequence, a line of depth 0 appends an
  // item delimiter then a sequence delimiter. A line that is itself a sequence delimiter closes no
  // sequence here, since the caller counts it.
  while (s.level > depth || s.items > depth || s.sequences > depth) {
    bool changed = false;
    if (s.level > depth) {
      s.level--;
      changed = true;
    }
    if (s.items > s.level) {
      Append_Copy(s, &Item_Delimiter_Tag);
      s.items--;
      changed = true;
    }
    if (s.sequences > s.level && !is_sequence_end) {
      Append_Copy(s, &Sequence_Delimiter_Tag);
      s.sequences--;
      changed = true;
    }
    if (!changed) {
      // A sequence delimiter written below sequences still open closes nothing here.
      Def_Warning(s.owner, "reading Attribute file:", s.file_name, line, "Sequence delimiter below open sequences");
      break;
    }
  }
}

// Nulls the pointers after freeing so the stack tag holds no freed text.
void Release_Text(DICOM_Attribute& tag) {
  free(tag.data);
  free(tag.description);
  tag.data = nullptr;
  tag.description = nullptr;
}

}  // namespace

// Each line may start with the marks ! = - + (in that order), then '>' marks for depth, then
// either an include line or "(gggg,eeee)" and its fields. Syntax errors are warned about and the
// line is skipped; the only 0 return is a failed description copy, which leaves the elements
// already appended in *list. At end of file, open items and sequences are closed.
int DICOM_Module_Read_Attributes(HWND owner, FILE* file, const char* file_name, DICOM_Attribute** list) {
  Make_Pseudo_Elements();
  Parse_State s{owner, file_name, list, {}};
  DICOM_Attribute_Sequence_Reset(owner, &s.root);
  char buffer[kLine];
  int number = 0;
  while (true) {
    // The offset of the line start is taken before reading and kept in tag.line_pos.
    long line_pos = std::ftell(file);
    if (!DICOM_Module_Read_Line(owner, file, number + 1, buffer, file_name, nullptr)) break;
    number++;
    Error_Fct(owner, KIND_TRACE5, "%s[%d] -> %s", file_name, number, buffer);
    std::string line = Trimmed(buffer);
    if (line.empty()) continue;

    uint16_t flags = TAG_FROM_MODULE;
    bool syntax = false;
    const struct {
      char mark;
      uint16_t flag;
    } marks[] = {{'!', TAG_FORCED}, {'=', TAG_DEFAULT}, {'-', TAG_DELETE_REQUEST}, {'+', TAG_APPEND}};
    // The marks are checked once each in this fixed order: "!=(0010,0010)" sets both flags, while
    // "=!(0010,0010)" leaves a '!' in front, which the next check treats as a syntax error.
    for (const auto& m : marks) {
      if (!line.empty() && line[0] == m.mark) {
        flags |= m.flag;
        line = Trimmed(line.c_str() + 1);
      }
    }
    if (!line.empty() && std::strchr("!=-+", line[0])) syntax = true;  // a mark out of order
    int depth = 0;
    while (!line.empty() && line[0] == '>') {
      depth++;
      line = Trimmed(line.c_str() + 1);
    }

    // The first letter's case is not checked: "Include Patient" gives the name "Patient" after
    // trimming and unquoting, and so the file DICOM_Include_Patient.txt.
    if (line.size() >= 7 && line.compare(1, 6, "nclude") == 0) {
      // Group 0 makes the include line open or close levels like any other line, so the included
      // elements land at its depth.
      Nest(s, depth, 0, 0, false, number);
      std::string name = line.substr(7);
      // Bytes 0x91 and 0x92 become '"' so that Unquoted strips them like plain quotes.
      for (char& ch : name) {
        if ((unsigned char)ch == 0x91 || (unsigned char)ch == 0x92) ch = '"';
      }
      std::vector<char> include(name.begin(), name.end());
      include.push_back(0);
      std::string unquoted = Unquoted(Trimmed(include.data()));
      std::vector<char> include_name(unquoted.begin(), unquoted.end());
      include_name.push_back(0);
      DICOM_Attribute* macro = DICOM_Module_Include_Get(owner, include_name.data(), file_name, number);
      if (macro) {
        Error_Fct(owner, KIND_TRACE3, "-> insert new macro(%08x) in list %08x", (unsigned)(uintptr_t)macro,
                  (unsigned)(uintptr_t)*list);
        // Each element of the cached list is inserted into this list; the cached list itself stays
        // in Includes.
        for (DICOM_Attribute* e = macro; e; e = e->next) Append_Copy(s, e);
      }
      continue;
    }

    unsigned group = 0, element = 0;
    // The numbers are read as hex: "(0010,0020)" gives group 0x0010 and element 0x0020.
    if (syntax || line[0] != '(' || std::sscanf(line.c_str(), "(%04x,%04x)", &group, &element) != 2) {
      Def_Warning(owner, "reading Attribute file:", file_name, number,
                  "Syntax error: expecting \"(xxxx,yyyy) ...\" instead of \"%s\"", line.c_str());
      continue;
    }
    size_t close = line.find(')');
    std::string rest = close == std::string::npos ? std::string() : Trimmed(line.c_str() + close + 1);

    DICOM_Attribute tag{};
    tag.mode = NEMA_EXPLICIT_VR;
    tag.flags = flags;
    tag.group = (uint16_t)group;
    tag.element = (uint16_t)element;
    // The type packs its first character in the high byte and its second (a space when missing) in
    // the low byte; the default is "3 ", and "type=1C" gives ('1' << 8) | 'C'.
    tag.type = ('3' << 8) | ' ';
    tag.line_pos = (int32_t)line_pos;
    std::string value, description;
    std::vector<char> fields(rest.begin(), rest.end());
    fields.push_back(0);
    for (char* f = Str_Token(fields.data(), " \t\n"); f; f = Str_Token(nullptr, " \t\n")) {
      std::string field = f;
      const char* error = nullptr;
      if (field[0] == '"') {
        value = Unquoted(field);
      } else if (field.compare(0, 5, "type=") == 0) {
        std::string t = field.substr(5);
        if (t.size() == 1 || t.size() == 2) {
          tag.type = (uint16_t)((uint8_t)t[0] << 8 | (uint8_t)(t.size() == 2 ? t[1] : ' '));
        } else {
          error = "Syntax error\"type=xx\" (=%s)";
        }
      } else if (field.compare(0, 5, "desc=") == 0) {
        description = Unquoted(field.substr(5));
      } else if (field.compare(0, 3, "VR=") == 0) {
        std::string v = field.substr(3);
        if (v.size() >= 2 && std::isalpha((unsigned char)v[0]) && std::isalpha((unsigned char)v[1]) &&
            (v.size() == 2 || v[2] == '\\')) {
          // Only the first two letters count: "VR=US\SS" gives US.
          tag.VR_dict = DICOM_VR_Code(v[0], v[1]);
        } else {
          error = "Syntax error\"VR=xx\" (=%s)";
        }
      } else if (field.compare(0, 3, "VN=") != 0) {
        error = "Syntax error (=%s)";
      }
      // A bad field ends the field scan; the fields read before it still apply and the line is
      // still appended.
      if (error) {
        Def_Warning(owner, "reading Attribute file:", file_name, number, error, field.c_str());
        break;
      }
    }
    // Both texts are cut to kText characters with a single warning.
    if (value.size() > kText || description.size() > kText) {
      Def_Warning(owner, "reading Attribute file:", file_name, number, "Value or description too long (>%d)",
                  (int)kText);
      if (value.size() > kText) value.resize(kText);
      if (description.size() > kText) description.resize(kText);
    }

    // Nesting comes before appending, so delimiters for a shallower line are placed ahead of it.
    Nest(s, depth, tag.group, tag.element, true, number);
    tag.entry = NEMA_db_Get(tag.group, tag.element);
    // The dictionary's first VR is used only when no "VR=" was given.
    if (!tag.VR_dict && tag.entry) tag.VR_dict = tag.entry->VR[0];
    // The value is set once the VR is known, since DICOM_Attribute_Set_Value picks the byte layout
    // from VR_dict; on failure the element is still appended without a value.
    if (!value.empty() && !DICOM_Attribute_Set_Value(&tag, value.c_str())) {
      Def_Warning(owner, "reading Attribute file:", file_name, number, "Problem with value (=%s)", value.c_str());
    }
    if (!description.empty()) {
      tag.description = strdup(description.c_str());
      if (!tag.description) {
        Report_Strdup_Failure(owner, __LINE__, "dicom_definition", "tag.description");
        Release_Text(tag);
        return 0;
      }
    }
    // Sequences and items get an undefined length (-1).
    if (tag.VR_dict == VR_SQ || (tag.group == 0xFFFE && tag.element == 0xE000)) tag.length = -1;
    Append_Copy(s, &tag);
    // The counts follow the elements written in the file; an item line was not counted by Nest, so
    // it is counted here.
    if (tag.VR_dict == VR_SQ) s.sequences++;
    if (tag.group == 0xFFFE && tag.element == 0xE000) s.items++;
    if (tag.group == 0xFFFE && tag.element == 0xE00D) s.items--;
    if (tag.group == 0xFFFE && tag.element == 0xE0DD) s.sequences--;
    Release_Text(tag);
  }
  // One level per pass, each closing at most one item and one sequence; the break ends the loop
  // when surplus delimiters in the file drove a count below zero.
  while (s.level > 0 || s.items > 0 || s.sequences > 0) {
    if (s.level > 0) s.level--;
    if (s.items > s.level) {
      Append_Copy(s, &Item_Delimiter_Tag);
      s.items--;
    }
    if (s.sequences > s.level) {
      Append_Copy(s, &Sequence_Delimiter_Tag);
      s.sequences--;
    }
    if (s.items < 0 || s.sequences < 0) break;
  }
  return 1;
}

// Spaces in name are turned into underscores in the caller's buffer. A cached list is returned as
// is and stays owned by the cache; null means the file could not be read or the include loops
// back.
DICOM_Attribute* DICOM_Module_Include_Get(HWND owner, char* name, const char* file_name, int line_number) {
  Error_Fct(owner, KIND_TRACE3, "DICOM_Module_Include_Get(%s)", name);
  for (char* p = name; *p; ++p) {
    if (*p == ' ') *p = '_';
  }
  Mutex_Access_Start();
  for (Include_Slot& slot : Includes) {
    if (slot.name && std::strcmp(slot.name, name) == 0) {
      // A loop through other files (A includes B, which includes A) also reaches a slot still
      // building.
      if (slot.building) {
        // An include that includes itself: its list is not complete yet.
        Def_Warning(owner, "reading Attribute file:", file_name, line_number, "Include of itself:\"%s\"", name);
        Mutex_Access_Stop();
        return nullptr;
      }
      Error_Fct(owner, KIND_TRACE3, "-> macro already in memory");
      Mutex_Access_Stop();
      return slot.list;
    }
  }
  // "Patient Module" becomes DICOM_Include_Patient_Module.txt, looked up in DICOM_Module_Dir.
  std::string include_file = std::string("DICOM_Include_") + name + ".txt";
  std::string path = std::string(DICOM_Module_Dir ? DICOM_Module_Dir : "") + include_file;
  FILE* file = std::fopen(path.c_str(), "r");
  // No slot is made for a file that fails to open, so it is tried again on every request.
  if (!file) {
    Def_Warning(owner, "reading Attribute file:", file_name, line_number, "Unable to open included file:\"%s\"",
                include_file.c_str());
    Mutex_Access_Stop();
    return nullptr;
  }
  if ((int)Includes.size() + 1 >= kIncludes) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "To many include in DICOM tables! (max=%d)", kIncludes);
    std::fclose(file);
    Mutex_Access_Stop();
    return nullptr;
  }
  char* copy = strdup(name);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, "dicom_definition", "Include_Name[Include_Nb]");
    std::fclose(file);
    Mutex_Access_Stop();
    return nullptr;
  }
  // An index is kept rather than a reference, because nested includes push further slots and may
  // move the vector's storage.
  size_t index = Includes.size();
  Includes.push_back({copy, nullptr, true});
  DICOM_Attribute* list = nullptr;
  DICOM_Module_Read_Attributes(owner, file, include_file.c_str(), &list);
  std::fclose(file);
  Includes[index].list = list;
  Includes[index].building = false;
  Mutex_Access_Stop();
  return list;
}
