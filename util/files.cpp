#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "util/path.h"

int File_Exists(const char* path) {
  if (!path || !*path) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  const bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok ? 1 : 0;
}

int Directory_Exists(const char* path) {
  if (!path || !*path) return 0;
  const Path_Parts parts = Path_Split(path);
  std::string joined = parts.folder + parts.name + parts.extension;
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  struct stat st;
  return stat(joined.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
