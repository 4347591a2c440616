// Path of the rules file, start-up reading and release of the rules.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/program.h"

// Owned heap copy of the rules file path, or null when none is set; Rules_Set_Path replaces it and
// Vald_Rules_Free with flag 0 releases it.
char* Rules_Path = nullptr;
Rule** Rules = nullptr;
int32_t Nb_Rules = 0;
// Starts at RULES_NO_ERROR_LINE, the value meaning parsing did not stop; Rules_Set_Error_Line
// overwrites it.
int32_t Rule_Error_Line = RULES_NO_ERROR_LINE;

void rules_alloc_error(HWND owner, const char* file, int line, const char* var, size_t count,
                       size_t size) {
  // Only the part after the last '/' is reported, and count and size are narrowed to int for the
  // report.
  const char* base = std::strrchr(file, '/');
  Report_Alloc_Failure(owner, line, base ? base + 1 : file, ALLOC_MALLOC, var, static_cast<int>(count), static_cast<int>(size));
}

char* rules_strdup(HWND owner, const char* text, const char* file, int line, const char* var) {
  // A null text is duplicated as an empty string; on failure the report is made and null is
  // returned.
  char* copy = strdup(text ? text : "");
  if (!copy) {
    const char* base = std::strrchr(file, '/');
    Report_Strdup_Failure(owner, line, base ? base + 1 : file, var);
  }
  return copy;
}

bool rules_read_file(const char* path, std::string* content) {
  // On a null or empty path, or a file that cannot be opened, *content is left untouched and false
  // is returned.
  if (!path || !*path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *content = all.str();
  return true;
}

void rules_syntax_error(HWND owner, int line) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "Syntax error in rule file, line:\x01%d", line);
}

const char* Rules_Set_Path(HWND owner, const char* path) {
  // A null path only queries the current path; an empty one clears it and returns null.
  if (!path) return Rules_Path;
  std::free(Rules_Path);
  Rules_Path = nullptr;
  if (!*path) return nullptr;
  Rules_Path = RULES_STRDUP(owner, path, "Rules_Path");
  return Rules_Path;
}

void Rules_Set_Error_Line(HWND /*owner*/, int32_t line) { Rule_Error_Line = line; }

void Vald_Rules_Free(HWND /*owner*/, int flag) {
  Rules_Free_Comments();
  for (int32_t i = 0; i < Nb_Rules; ++i) Rules_Free_Rule(Rules[i]);
  std::free(Rules);
  Rules = nullptr;
  Nb_Rules = 0;
  rules_release_texts();
  // Any flag other than 0 keeps Rules_Path, so the same file can be read again after the release.
  if (flag == 0) {
    std::free(Rules_Path);
    Rules_Path = nullptr;
  }
}

float Rules_Read_At_Start(HWND owner, const char* install_dir, const char* user_dir) {
  if (!install_dir) install_dir = Inst_Path;
  if (!user_dir) user_dir = Application_Path;
  static const char kRulesFile[] = "Conversion_rules.txt";
  // No separator is added, so the folder text must already end with one.
  std::string install = std::string(install_dir ? install_dir : "") + kRulesFile;
  Rules_Set_Path(owner, install.c_str());
  float version = Vald_Rules_Read(owner);
  if (user_dir && *user_dir) {
    std::string user = std::string(user_dir) + kRulesFile;
    struct stat st;
    // Only a regular file switches the path; otherwise the second read below uses the install file
    // again.
    if (stat(user.c_str(), &st) == 0 && S_ISREG(st.st_mode)) Rules_Set_Path(owner, user.c_str());
  }
  // Read again in any case: the per-user file when it exists, else the
  // install folder's file once more.
  version = Vald_Rules_Read(owner);
  return version;
}
