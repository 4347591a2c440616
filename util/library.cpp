/*
 * Holds the library's version text, the shared generator state Random_State that Random_Next
 * advances, and the cached answer of the system family test.
 */
#include "util/library.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

#include "util/error_text.h"
#include "util/message.h"

uint32_t Random_State = 1;

namespace {
int system_family = 0;  // 0 unknown, 1 old family, 2 NT-like
}  // namespace

const char* Util_Library_Version(const char* version) {
  static const char text[] = "Brantholme_Util (Static) 21.7 (rev-c)";
  if (version && std::strcmp(version, "21.7") != 0) return nullptr;
  return text;
}

void Util_Library_Cleanup() {}

int Random_Next() {
  const uint32_t q = 127773, r = 2836;
  // Splitting by q = 127773 and r = 2836 (16807 × q + r = 2^31 − 1) keeps both products within 32
  // bits. State 1 becomes 16807, and 16807 >> 16 gives 0.
  int32_t d = static_cast<int32_t>((Random_State % q) * 16807u) - static_cast<int32_t>((Random_State / q) * r);
  if (d <= 0) d += 2147483647;
  Random_State = static_cast<uint32_t>(d);
  return d >> 16;
}

void Random_Seed(int32_t seed) { Random_State = static_cast<uint32_t>(seed); }

int System_Is_NT() {
  if (system_family) return system_family == 2 ? 1 : 0;
  utsname name;
  if (uname(&name) != 0) {
    Error_Fct(Error_Window, KIND_ERROR, "Failed in:\"GetVersionEx\" !\n%s\n", Error_Text_Errno(errno));
    return -1;
  }
  // Every system this program runs on has the NT family's abilities.
  system_family = 2;
  return 1;
}
