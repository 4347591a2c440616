// Module trees and private-creator definitions, cached for the run.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "util/alloc_report.h"
#include "dicom/dicom_cleanup.h"
#include "dicom/dicom_format.h"
#include "dicom/dicom_local.h"
#include "dicom/dicom_module.h"
#include "dicom/dicom_stool.h"
#include "dicom/nema_value.h"
#include "util/mutex.h"
#include "util/text.h"

char Module_Override_Path[1024] = "";
uint16_t Module_Modality_Override = 0;

namespace {

// DICOM_Module_Read refuses a new name once the cache size plus one reaches this, so at most 99
// module trees are cached.
constexpr int kModalities = 100;

// The name is an owned strdup copy, or null for an empty name. The tree stays null until it is
// built, or when building or reading it failed.
struct Cached_Tree {
  char* name;
  DICOM_Attribute* tree;
};
// Program-long caches, emptied by the library's clean-up; never destroyed at
// exit, so what they hold stays reachable until the process ends.
std::vector<Cached_Tree>& Modalities = *new std::vector<Cached_Tree>;
// A creator is pushed before its files are searched. A creator with no definition file therefore
// keeps a null tree and is not searched again until DICOM_Module_Free_Private.
std::vector<Cached_Tree>& Privates = *new std::vector<Cached_Tree>;
// Private definition files found missing: several creators share the
// shorter names ("DICOM_Private_PHILIPS.txt"), each looked for once while
// the cache of private definitions lasts.
std::set<std::string>& Missing_Private_Files = *new std::set<std::string>;

// Saves next before each free, because the freed element can no longer be read.
void Free_Tree(DICOM_Attribute* tree) {
  while (tree) {
    DICOM_Attribute* next = tree->next;
    DICOM_Attribute_Free(Error_Window, tree);
    tree = next;
  }
}

// Holds the library mutex while emptying, as the readers do while filling, so a cache is never
// emptied during a look-up.
void Free_Cache(std::vector<Cached_Tree>& cache) {
  Mutex_Access_Start();
  for (Cached_Tree& c : cache) {
    free(c.name);
    Free_Tree(c.tree);
  }
  cache.clear();
  Mutex_Access_Stop();
}

// Prints only at trace mode 4 and above.
void Banner(HWND owner, const char* text) {
  if (Trace_Mode < 4) return;
  const std::string dashes(79, '-');
  Error_Fct(owner, KIND_TRACE1, "\n\n\n");
  Error_Fct(owner, KIND_TRACE1, "%s", dashes.c_str());
  Error_Fct(owner, KIND_TRACE1, "%s", text);
  Error_Fct(owner, KIND_TRACE1, "%s", dashes.c_str());
}

// `level` is the least trace mode the listing needs. A freshly reset cursor makes the listing
// start at the top of the tree.
void List(HWND owner, DICOM_Attribute* tree, int level) {
  if (Trace_Mode < level) return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Stool(owner, &root, tree, KIND_TRACE1);
}

// Parses one attribute file of the definition folder into `list`; false when it does not open.
bool Read_File(HWND owner, const std::string& path, const char* name, DICOM_Attribute** list) {
  // A file that opens counts as read, whatever DICOM_Module_Read_Attributes reports about its
  // content.
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  DICOM_Module_Read_Attributes(owner, file, name, list);
  std::fclose(file);
  return true;
}

// Looks only at the top level of the definition tree, with a fresh cursor.
DICOM_Attribute* Find_Definition(HWND owner, DICOM_Attribute* tree, const DICOM_Attribute* e) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute* found = DICOM_Attribute_Get(owner, &root, tree, e->group, e->element, 0);
  // Private element numbers carry the creator's block in their high byte, so a definition written
  // without it matches any block. For example, (0019,1023) is tried as (0019,1023) and then as
  // (0019,0023).
  if (!found) found = DICOM_Attribute_Get(owner, &root, tree, e->group, (uint16_t)(e->element & 0x00FF), 0);
  return found;
}

// Copies only what the definition sets: a non-zero VR_dict, a description, and a delete request,
// which marks the element TAG_DELETED.
int Apply_Definition(DICOM_Attribute* definition, DICOM_Attribute* e) {
  if (definition->VR_dict) e->VR_dict = definition->VR_dict;
  if (definition->description) {
    // An empty definition description clears the element's description to null instead of copying
    // "".
    char* copy = *definition->description ? strdup(definition->description) : nullptr;
    // If the copy fails, the element's old description is kept and 0 tells the caller no
    // definition was applied. The VR may already have changed by then.
    if (*definition->description && !copy) {
      Report_Strdup_Failure(Error_Window, __LINE__, "dicom_module", "tag->description");
      return 0;
    }
    DICOM_Attribute_Release_Description(e);
    e->description = copy;
  }
  if (definition->flags & TAG_DELETE_REQUEST) e->flags |= TAG_DELETED;
  return 1;
}

}  // namespace

const char* DICOM_Module_Get_Name(HWND, uint16_t modality, int images) {
  // The two letters are returned in this static buffer, so each call overwrites the previous
  // result.
  static char letters[3];
  uint16_t code = Module_Modality_Override ? Module_Modality_Override : modality;
  bool many = images > 1;
  // `many` picks the multi-image modules: CT with 1 image gives "CT_Image", while CT with 2 images
  // gives "Enhanced_CT_Image".
  switch (code) {
    case DICOM_VR_Code('C', 'R'): return "CR_Image";
    case DICOM_VR_Code('C', 'T'): return many ? "Enhanced_CT_Image" : "CT_Image";
    case DICOM_VR_Code('M', 'R'): return many ? "Enhanced_MR_Image" : "MR_Image";
    case DICOM_VR_Code('N', 'M'): return "NM_Image";
    case DICOM_VR_Code('O', 'P'): return "OP_Photography_Image";
    case DICOM_VR_Code('O', 'T'): return "OT_Image";
    case DICOM_VR_Code('P', 'T'): return "PET_Image";
    case DICOM_VR_Code('S', 'C'): return many ? "SC_Multi-Frame_Image" : "SC_Image";
    case DICOM_VR_Code('U', 'S'): return many ? "US_Multi-Frame_Image" : "US_Image";
    default:
      break;
  }
  // The letters become part of a file name: only capitals and digits.
  char a = (char)(code >> 8), b = (char)(code & 0xFF);
  // Any other code becomes its own two letters (for 'X','A' the name is "XA"). If either byte is
  // not a capital or a digit, for instance a zero byte, the name is "OT_Image".
  auto plain = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!plain(a) || !plain(b)) return "OT_Image";
  letters[0] = a;
  letters[1] = b;
  letters[2] = 0;
  return letters;
}

const char* DICOM_Module_Get_Name_From_UID(HWND owner, DICOM_Attribute* tree) {
  static const struct {
    const char* uid;
    const char* name;
  } rows[] = {
      {"1.2.840.10008.5.1.1.1", "SOP BASIC_FILM_SESSION"}, {"1.2.840.10008.5.1.1.2", "SOP BASIC_FILM_BOX"},
      {"1.2.840.10008.5.1.1.4", "Basic_Grayscale_Image_Box"}, {"1.2.840.10008.5.1.1.4.1", "Basic_Color_Image_Box"},
      {"1.2.840.10008.5.1.1.15", "Basic_Annotation_Box"}, {"1.2.840.10008.5.1.1.22", "VOI_LUT_Box"},
      {"1.2.840.10008.5.1.1.23", "Presentation_LUT"}, {"1.2.840.10008.5.1.4.1.1.1", "CR_Image"},
      {"1.2.840.10008.5.1.4.1.1.1.1", "XRAY_Image"}, {"1.2.840.10008.5.1.4.1.1.1.2", "Mammography_XRAY_Image"},
      {"1.2.840.10008.5.1.4.1.1.1.3", "Intra_Oral_XRAY_Image"}, {"1.2.840.10008.5.1.4.1.1.2", "CT_Image"},
      {"1.2.840.10008.5.1.4.1.1.2.1", "Enhanced_CT_Image"}, {"1.2.840.10008.5.1.4.1.1.3.1", "US_Multi-Frame_Image"},
      {"1.2.840.10008.5.1.4.1.1.4", "MR_Image"}, {"1.2.840.10008.5.1.4.1.1.4.1", "Enhanced_MR_Image"},
      {"1.2.840.10008.5.1.4.1.1.4.2", "MR_Spectroscopy_Image"}, {"1.2.840.10008.5.1.4.1.1.6.1", "US_Image"},
      {"1.2.840.10008.5.1.4.1.1.7", "SC_Image"}, {"1.2.840.10008.5.1.4.1.1.7.1", "Multiframe_Bit_SC_Image"},
      {"1.2.840.10008.5.1.4.1.1.7.2", "Multiframe_Byte_SC_Image"},
      {"1.2.840.10008.5.1.4.1.1.7.3", "Multiframe_Word_SC_Image"},
      {"1.2.840.10008.5.1.4.1.1.7.4", "Multiframe_Color_SC_Image"},
      {"1.2.840.10008.5.1.4.1.1.11.1", "Grayscale_Softcopy"},
      {"1.2.840.10008.5.1.4.1.1.12.1", "XRAY_Angiographic_Image"},
      {"1.2.840.10008.5.1.4.1.1.12.2", "XRAY_Radiofluroscopic_Image"}, {"1.2.840.10008.5.1.4.1.1.20", "NM_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.5.1", "Ophthalmic_Photography_8bit_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.5.2", "Ophthalmic_Photography_16bit_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.1", "VL_Endoscopic_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.2", "VL_Microscopic_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.3", "VL_Slidecoord_Micro_Image"},
      {"1.2.840.10008.5.1.4.1.1.77.1.4", "VL_Photographic_Image"}, {"1.2.840.10008.5.1.4.1.1.128", "PET_Image"},
      {"1.2.840.10008.5.1.4.1.1.481.1", "RT_Image"},
  };
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  // (0008,0016) is the SOP Class UID element; only the top level of the tree is searched.
  DICOM_Attribute* sop = DICOM_Attribute_Get(owner, &root, tree, 0x0008, 0x0016, 0);
  char** values = sop ? NEMA_Read_Value_Str(owner, sop, 0) : nullptr;
  // A missing element, an unreadable value or a value multiplicity of 0 each give "OT_Image".
  if (!values || sop->vm == 0) return "OT_Image";
  // Only the first value is compared, and it must match a row exactly: "1.2.840.10008.5.1.4.1.1.2"
  // gives "CT_Image", while "1.2.840.10008.5.1.4.1.1.2.1" gives "Enhanced_CT_Image".
  for (const auto& row : rows) {
    if (std::strcmp(values[0], row.uid) == 0) return row.name;
  }
  return "OT_Image";
}

DICOM_Attribute* DICOM_Module_Read(HWND owner, const char* name) {
  Mutex_Access_Start();
  Error_Fct(owner, KIND_TRACE4, "in DICOM_Module_Read()");
  // The guard releases the mutex on every return below, including the early ones.
  struct Release {
    ~Release() { Mutex_Access_Stop(); }
  } release;
  if (!name) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "DICOM_Module_Read no modality name!");
    return nullptr;
  }
  // A name already cached returns its tree as the first build left it, null included; a failed
  // build is not retried.
  for (const Cached_Tree& c : Modalities) {
    if (std::strcmp(c.name ? c.name : "", name) == 0) return c.tree;
  }
  if ((int)Modalities.size() + 1 >= kModalities) {
    Error_Fct(owner, Warning_Kind,
              "    " MK_BOLD MK_RED "ERROR:" MK_BLACK " DICOM_Module_Read Exceeding " MK_BLUE "%d" MK_BLACK
              " modalities!",
              kModalities);
    return nullptr;
  }
  // An empty name is stored as null and matched back as "".
  char* copy = *name ? strdup(name) : nullptr;
  if (*name && !copy) {
    Report_Strdup_Failure(owner, __LINE__, "dicom_module", "Modality_Name[Modality_Nb]");
    return nullptr;
  }
  Modalities.push_back({copy, nullptr});
  const size_t slot = Modalities.size() - 1;

  // The override elements are read directly into the cached slot, and the module tree is later
  // copied into that same slot.
  if (Module_Override_Path[0]) {
    if (!Read_File(owner, Module_Override_Path, "Command line override", &Modalities[slot].tree)) {
      Error_Fct(owner, Warning_Kind, MK_WARNING "reading command line override");
      Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\t" MK_BLACK " Unable to open attributes file:" MK_BLUE "%s" MK_BLACK,
                Module_Override_Path);
    }
  }
  if (!DICOM_Module_Dir) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "DICOM_Module_Dir is undefined!");
    return nullptr;
  }
  // The path is the folder prefix joined to the name, so the name "CT_Image" opens
  // DICOM_Module_Dir followed by "DICOM_Module_CT_Image.txt".
  const std::string module_file = std::string("DICOM_Module_") + name + ".txt";
  Error_Fct(owner, KIND_TRACE4, "module IOD file:" MK_BLUE "%s" MK_BLACK " in dir:" MK_BLUE "%s" MK_BLACK,
            module_file.c_str(), DICOM_Module_Dir);
  FILE* file = std::fopen((DICOM_Module_Dir + module_file).c_str(), "r");
  if (!file) {
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "Unable to open module IOD file:" MK_BLUE "%s" MK_BLACK " in dir:" MK_BLUE "%s" MK_BLACK,
              module_file.c_str(), DICOM_Module_Dir);
    // Falls back to the OT module. If that file does not open either, the entry stays cached
    // without a module tree.
    file = std::fopen((std::string(DICOM_Module_Dir) + "DICOM_Module_OT_Image.txt").c_str(), "r");
    if (!file) return nullptr;
  }
  DICOM_Attribute* flat = nullptr;
  char line[2048];
  // Each trimmed, non-blank line names an attributes file whose elements are appended to `flat`: a
  // line "Patient" reads "DICOM_Attributes_Patient.txt". The loop ends at the end of the file, a
  // form feed or an error.
  for (int number = 1; DICOM_Module_Read_Line(owner, file, number, line, module_file.c_str(), nullptr); ++number) {
    Error_Fct(owner, KIND_TRACE4, "%s[%d] -> %s", module_file.c_str(), number, line);
    Str_Trim(line);
    if (!*line) continue;
    const std::string attributes = std::string("DICOM_Attributes_") + line + ".txt";
    if (!Read_File(owner, DICOM_Module_Dir + attributes, attributes.c_str(), &flat)) {
      Error_Fct(owner, Warning_Kind,
                "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " reading IOD file:" MK_BLUE "%s" MK_BLACK " line:" MK_BLUE
                "%d" MK_BLACK,
                module_file.c_str(), number);
      Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\t" MK_BLACK " Unable to open attributes file:" MK_BLUE "%s" MK_BLACK,
                attributes.c_str());
    }
  }
  std::fclose(file);
  // Include files are cached only while one module tree is built.
  dicom_local::Include_Free();
  Banner(owner, "-----                        From Module files                           ------");
  List(owner, flat, 5);

  Banner(owner, "-----                        Format of sequences                         ------");
  // Without take_values the tree copies the values, so every element of `flat` is freed
  // afterwards, whether or not formatting succeeded.
  DICOM_Attribute* tree = DICOM_Attribute_Format(owner, flat);
  Free_Tree(flat);
  if (!tree) {
    Error_Fct(owner, KIND_TRACE1, "Failed in DICOM_Attribute_Format()");
    return nullptr;
  }
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Cleanup(owner, &root, tree);
  List(owner, tree, 5);
  Banner(owner, "-----                         Deleting DICOM tags                        ------");
  DICOM_Attribute_Sequence_Reset(owner, &root);
  // Group FFFE holds the item and delimiter elements; FFFF as the element number matches any
  // element.
  DICOM_Attribute_Delete(owner, &root, &tree, 0xFFFE, 0xFFFF);
  List(owner, tree, 4);
  Banner(owner, "-----                         Sorting DICOM tags                         ------");
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Sort(owner, &root, &tree);
  List(owner, tree, 4);
  Banner(owner, "-----                         copying DICOM tags                         ------");
  DICOM_Attribute_Sequence_Reset(owner, &root);
  // The sorted working tree is copied into the cached slot and then freed, so the cache owns only
  // the copy. A failed copy returns null but leaves the entry cached.
  int copied = DICOM_Attribute_Copy(owner, &root, &Modalities[slot].tree, tree);
  Free_Tree(tree);
  if (!copied) {
    Error_Fct(owner, KIND_TRACE1, "Failed in DICOM_Attribute_Copy()");
    return nullptr;
  }
  List(owner, Modalities[slot].tree, 5);
  return Modalities[slot].tree;
}

int DICOM_Module_Read_Private(HWND owner, const char* creator, DICOM_Attribute* e) {
  Error_Fct(owner, KIND_TRACE5, "in DICOM_Module_Read_Private(%s)", creator ? creator : "");
  // An empty creator returns 0 before the mutex is taken.
  if (!creator || !*creator) return 0;
  Mutex_Access_Start();
  struct Release {
    ~Release() { Mutex_Access_Stop(); }
  } release;
  for (const Cached_Tree& c : Privates) {
    if (std::strcmp(c.name ? c.name : "", creator) == 0) {
      // A creator cached with a null tree had no definition file, so nothing is applied.
      DICOM_Attribute* definition = c.tree ? Find_Definition(owner, c.tree, e) : nullptr;
      return definition ? Apply_Definition(definition, e) : 0;
    }
  }
  char* copy = strdup(creator);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, "dicom_module", "Private_Name[Private_Nb]");
    return 0;
  }
  Privates.push_back({copy, nullptr});
  const size_t slot = Privates.size() - 1;

  // The trimmed creator is uppercased and its file-name-unsafe characters become '_': "ABC:mr"
  // becomes "ABC_MR". Blanks are kept.
  std::vector<char> shaped(creator, creator + std::strlen(creator) + 1);
  Str_Trim(shaped.data());
  std::string base = shaped.data();
  for (char& ch : base) {
    if (std::strchr("\"*/:<>?\\|", ch)) ch = '_';
    ch = (char)std::toupper((unsigned char)ch);
  }
  const char* dir = DICOM_Module_Dir ? DICOM_Module_Dir : "";
  // Tries prefixes from the whole name down to one character, so "ABC_MR" tries
  // "DICOM_Private_ABC_MR.txt", then "DICOM_Private_ABC_M.txt", and so on down to
  // "DICOM_Private_A.txt". The first file that opens wins. An empty name tries nothing.
  for (size_t n = base.size(); n >= 1; --n) {
    const std::string file_name = "DICOM_Private_" + base.substr(0, n) + ".txt";
    Error_Fct(owner, KIND_TRACE4, "Private Attribute file:%s in dir:%s", file_name.c_str(), dir);
    DICOM_Attribute* flat = nullptr;
    const std::string path = dir + file_name;
    // A path already found missing is not opened again, since many creators share the short
    // prefixes.
    if (Missing_Private_Files.count(path)) continue;
    if (!Read_File(owner, path, file_name.c_str(), &flat)) {
      Missing_Private_Files.insert(path);
      continue;
    }
    // The file that opened becomes the creator's tree even if it lacks this element. Later
    // look-ups for the creator search only this tree.
    Privates[slot].tree = flat;
    DICOM_Attribute* definition = Find_Definition(owner, flat, e);
    return definition ? Apply_Definition(definition, e) : 0;
  }
  return 0;
}

void DICOM_Module_Free_Modules() { Free_Cache(Modalities); }

// Also forgets the missing files, so files added since are looked for again.
void DICOM_Module_Free_Private() {
  Free_Cache(Privates);
  Mutex_Access_Start();
  Missing_Private_Files.clear();
  Mutex_Access_Stop();
}
