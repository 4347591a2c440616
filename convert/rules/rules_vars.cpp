// The rules' variable slots and program values, and the per-thread rings of
// temporary values (literals, copies of program texts, computed numbers).
#include <cstdlib>
#include <cstring>
#include <thread>

#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "util/message.h"
#include "util/mutex.h"

int32_t Local_Var_Int[10] = {};
float Local_Var_Float[10] = {};
char* Local_Var_Str[10] = {};
char* Local_Var_User[16] = {};
char* Local_Var_Path[10] = {};
uint8_t Background_Color[3] = {};
char Prog_Serial[16] = "XXXXXXXX";

namespace {

constexpr int kThreadSlots = 128;
constexpr int kRingPlaces = 256;
constexpr size_t kTextPlace = 256;

struct Thread_Rings {
  char* char_var[kRingPlaces];
  uint8_t nb_char_var;
  int32_t int_var[kRingPlaces];
  uint8_t nb_int_var;
  float float_var[kRingPlaces];
  uint8_t nb_float_var;
};

std::thread::id thread_ids[kThreadSlots];
int next_thread_slot = 0;
Thread_Rings rings[kThreadSlots];

// The USER_ and PATH_ slots hold an empty text from the start.
char* empty_text() {
  char* text = static_cast<char*>(std::calloc(1, 1));
  return text;
}

}  // namespace

int rules_thread_slot() {
  const std::thread::id self = std::this_thread::get_id();
  Mutex_Access_Start();
  int slot = -1;
  for (int i = 0; i < kThreadSlots && slot < 0; ++i)
    if (thread_ids[i] == self) slot = i;
  if (slot < 0) {
    // A new thread takes the next slot in turn, with whatever rings it holds.
    slot = next_thread_slot;
    next_thread_slot = (next_thread_slot + 1) % kThreadSlots;
    thread_ids[slot] = self;
  }
  Mutex_Access_Stop();
  return slot;
}

char** rules_take_text_place(HWND owner) {
  Thread_Rings& r = rings[rules_thread_slot()];
  char** place = &r.char_var[r.nb_char_var];
  std::free(*place);
  *place = static_cast<char*>(std::calloc(kTextPlace, 1));
  if (!*place) {
    RULES_ALLOC_ERROR(owner, "char_var[id][nb_char_var[id]]", kTextPlace, 1);
    return nullptr;
  }
  ++r.nb_char_var;  // wraps from 255 to 0
  return place;
}

char** rules_take_text_copy(HWND owner, const char* text) {
  char** place = rules_take_text_place(owner);
  if (!place) return nullptr;
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= kTextPlace) {
    // Longer texts get a place of their own size rather than being cut.
    char* grown = static_cast<char*>(std::realloc(*place, length + 1));
    if (!grown) {
      RULES_ALLOC_ERROR(owner, "char_var[id][nb_char_var[id]]", length + 1, 1);
      return nullptr;
    }
    *place = grown;
  }
  if (length) std::memcpy(*place, text, length);
  (*place)[length] = 0;
  return place;
}

int32_t* rules_take_int_place() {
  Thread_Rings& r = rings[rules_thread_slot()];
  return &r.int_var[r.nb_int_var++];
}

float* rules_take_float_place() {
  Thread_Rings& r = rings[rules_thread_slot()];
  return &r.float_var[r.nb_float_var++];
}

void rules_release_texts() {
  Thread_Rings& r = rings[rules_thread_slot()];
  for (char*& text : r.char_var) {
    std::free(text);
    text = nullptr;
  }
}

char** rules_user_slot(int index) {
  if (!Local_Var_User[index]) Local_Var_User[index] = empty_text();
  return &Local_Var_User[index];
}

char** rules_path_slot(int index) {
  if (!Local_Var_Path[index]) Local_Var_Path[index] = empty_text();
  return &Local_Var_Path[index];
}
