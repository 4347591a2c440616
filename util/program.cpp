#include "util/program.h"

#include <malloc.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

const char* Prog_Name = "No Name";
const char* Prog_Version = "Demo";
const char* Prog_ID = "";
const char* Prog_Date = "";

char* Inst_Path = nullptr;
char* Application_Path = nullptr;

namespace {

// $variable when it holds an absolute path, else the home folder followed by
// the fallback; the result ends in '/'.
std::string Base_Folder(const char* variable, const char* fallback) {
  std::string base;
  if (const char* value = std::getenv(variable); value && *value == '/') {
    base = value;
  } else {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
      home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
      home = pw->pw_dir;
    }
    base = home + "/" + fallback;
  }
  if (base.back() != '/') base += '/';
  return base;
}

}  // namespace

int Program_Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

std::string User_Config_Folder() { return Base_Folder("XDG_CONFIG_HOME", ".config") + "Brantholme/"; }

std::string User_State_Folder() { return Base_Folder("XDG_STATE_HOME", ".local/state") + "Brantholme/"; }

std::string Program_Data_Folder() {
  const std::string build_data = BRANTHOLME_BUILD_DATA_DIR;  // "<build>/data/"
  const std::string build_tree = build_data.substr(0, build_data.size() - 5);
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0 && std::string(exe, static_cast<size_t>(n)).compare(0, build_tree.size(), build_tree) == 0) {
    return build_data;
  }
  return BRANTHOLME_INSTALL_DATA_DIR;
}

void Program_Keep_Freed_Memory() {
  // The largest image kept, 8192 x 8192 16-bit samples, is 128 MiB; its
  // buffer and the chunk around it stay below the mapping threshold.
  constexpr int kMapAbove = 192 << 20, kKeep = 256 << 20;
  // An allocator that refuses so high a threshold maps nothing at all.
  if (mallopt(M_MMAP_THRESHOLD, kMapAbove) != 1) mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, kKeep);
  // No fast bins: a header read frees thousands of small blocks and then
  // asks for a large one, which would sweep them all into the free lists
  // each time; the per-thread cache still serves the small sizes.
  mallopt(M_MXFAST, 0);
}
