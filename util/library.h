// Small services of the utility library: version text, clean-up, freeing
// through a pointer, the pseudo-random generator and the system family test.
#pragma once

#include <cstdint>
#include <cstdlib>

// "Brantholme_Util (Static) 21.7 (rev-c)" for null or "21.7"; else null.
const char* Util_Library_Version(const char* version);
// Nothing to release; called at exit.
void Util_Library_Cleanup();

// Frees *pointer (malloc'ed) when set and sets it to null.
template <typename T>
void Util_Free_Ptr(T** pointer) {
  if (pointer && *pointer) {
    std::free(static_cast<void*>(*pointer));
    *pointer = nullptr;
  }
}

// The minimal standard generator: state × 16807 modulo 2^31 − 1, starting at 1.
extern uint32_t Random_State;
// The next value shifted right by 16 bits: 0 to 32767.
int Random_Next();
void Random_Seed(int32_t seed);

// 1 on the modern (NT-like) system family, 0 on the old one, −1 (reported)
// when the system version cannot be read; cached after the first answer.
int System_Is_NT();
