#include "util/markup.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kTagSize = 10240;    // tag buffer and result slots
constexpr size_t kTagCopy = 1023;     // characters kept of a tag held while reading further
constexpr int kRingSize = 10;

char tag_buffer[kTagSize];
char ring[kRingSize][kTagSize];
int ring_index = kRingSize - 1;

std::string tag_copy(const char* tag) { return std::string(tag, strnlen(tag, kTagCopy)); }

bool ends_with_slash(const char* tag) {
  size_t n = std::strlen(tag);
  return n > 0 && tag[n - 1] == '/';
}

// What measuring an element gave: its length, or 0 when it is not closed,
// with the offset of the closing tag that stopped it (npos when the text
// ended first).
struct Outcome {
  size_t length;
  size_t stop;
};
constexpr size_t npos = static_cast<size_t>(-1);

// Outcomes by the offset just after the element's opening tag. The opening
// tag is the one ending at that offset, so the outcome depends on the offset
// alone.
using Outcome_Memo = std::unordered_map<size_t, Outcome>;

// Length of the element starting at base + start, opened by open_tag.
// Nested elements are measured with an explicit stack, so deep nesting costs
// heap, not call stack. When a nested element is not closed, the enclosing
// one steps over its opening tag alone and walks the same tags the nested
// one walked, up to the same closing tag (or the end): it resumes there at
// once, which keeps the walk linear in the number of tags.
size_t element_length(const char* base, size_t start, const std::string& open_tag, Outcome_Memo& memo) {
  if (auto known = memo.find(start); known != memo.end()) return known->second.length;
  struct Frame {
    size_t start;
    size_t offset;
    std::string open;
  };
  std::vector<Frame> stack;
  stack.push_back({start, start, open_tag.substr(0, kTagCopy)});
  for (;;) {
    Frame& f = stack.back();
    int n = 0;
    const char* tag = Markup_Next_Tag(base + f.offset, &n);
    Outcome result{0, npos};
    size_t child = npos;
    if (*tag == '\0') {
      // End of the text (or "<>") before the closing tag.
    } else if (ends_with_slash(tag)) {
      f.offset += static_cast<size_t>(n);
      continue;
    } else if (*tag == '/') {
      if (tag_copy(tag + 1) == f.open) {
        result.length = f.offset + static_cast<size_t>(n) - f.start;
      } else {
        result.stop = f.offset;
      }
    } else {
      child = f.offset + static_cast<size_t>(n);
      auto it = memo.find(child);
      if (it == memo.end()) {
        stack.push_back({child, child, tag_copy(tag)});
        continue;
      }
      result = it->second;
    }
    // Here result is either this frame's outcome (child == npos) or that of
    // a nested element already measured.
    while (true) {
      Frame& top = stack.back();
      if (child != npos) {
        if (result.length > 0) {
          top.offset = child + result.length;
          break;
        }
        if (result.stop != npos) {
          top.offset = result.stop;
          break;
        }
        // The nested element ran to the end of the text: so does this one.
      }
      memo[top.start] = result;
      child = top.start;
      stack.pop_back();
      if (stack.empty()) return result.length;
    }
  }
}

// The first tag of the text (in the tag buffer) that the test accepts, or
// NULL when the walk ends first.
template <typename Test>
char* first_tag(const char* text, Test accepts) {
  size_t offset = 0;
  for (;;) {
    int n = 0;
    char* tag = Markup_Next_Tag(text + offset, &n);
    if (*tag == '\0') return nullptr;
    if (accepts(tag)) return tag;
    offset += static_cast<size_t>(n);
  }
}

// The tag's text after its first separator, cut at the next '/'; the empty
// text when the tag has no separator.
char* text_after(char* tag, char separator) {
  char* found = std::strchr(tag, separator);
  if (!found) return tag + std::strlen(tag);
  if (char* slash = std::strchr(found + 1, '/')) *slash = '\0';
  return found + 1;
}

}  // namespace

char* Markup_Next_Tag(const char* text, int* count) {
  if (!text) return nullptr;
  const char* open = std::strchr(text, '<');
  if (!open) {
    tag_buffer[0] = '\0';
    *count = static_cast<int>(std::strlen(text));
    return tag_buffer;
  }
  const char* body = open + 1;
  const char* close = std::strchr(body, '>');
  size_t length = close ? static_cast<size_t>(close - body) : std::strlen(body);
  size_t kept = length < kTagSize - 1 ? length : kTagSize - 1;
  std::memcpy(tag_buffer, body, kept);
  tag_buffer[kept] = '\0';
  *count = static_cast<int>((body - text) + length + (close ? 1 : 0));
  return tag_buffer;
}

int Markup_Element_Length(const char* text, const char* open_tag) {
  if (!text || !open_tag) return 0;
  Outcome_Memo memo;
  return static_cast<int>(element_length(text, 0, open_tag, memo));
}

char* Markup_Get_Text(const char* text, const char* name) {
  if (!text) return nullptr;
  ring_index = (ring_index + 1) % kRingSize;
  char* slot = ring[ring_index];
  slot[0] = '\0';
  if (!name) return slot;
  size_t used = 0;
  const std::string wanted = name;
  Outcome_Memo memo;
  size_t offset = 0;
  for (;;) {
    int n = 0;
    const char* tag = Markup_Next_Tag(text + offset, &n);
    if (*tag == '\0') break;
    offset += static_cast<size_t>(n);
    if (*tag == '/' || ends_with_slash(tag) || wanted != tag) continue;
    size_t length = element_length(text, offset, wanted, memo);
    if (length == 0) continue;
    // The element's inside: its text up to the last '<', which opens the
    // closing tag. Joined texts are cut at the slot's size.
    const char* inner = text + offset;
    size_t keep = length;
    while (keep > 0 && inner[keep - 1] != '<') --keep;
    if (keep > 0) --keep;
    if (keep > kTagSize - 1 - used) keep = kTagSize - 1 - used;
    std::memcpy(slot + used, inner, keep);
    used += keep;
    slot[used] = '\0';
    offset += length;
  }
  return slot;
}

char* Markup_Find_Tag(const char* text, const char* name) {
  if (!text || !name) return nullptr;
  const size_t name_length = std::strlen(name);
  char* tag = first_tag(text, [&](const char* t) {
    return std::strcspn(t, " />") == name_length && std::strncmp(t, name, name_length) == 0;
  });
  return tag ? text_after(tag, ' ') : nullptr;
}

char* Markup_Get_Assignment(const char* text, const char* name) {
  if (!text || !name) return nullptr;
  const size_t name_length = std::strlen(name);
  char* tag = first_tag(text, [&](const char* t) { return std::strncmp(t, name, name_length) == 0; });
  return tag ? text_after(tag, '=') : nullptr;
}

int Markup_Has_Tag(const char* text, const char* tag_text) {
  if (!text || !tag_text) return 0;
  return first_tag(text, [&](const char* t) { return std::strcmp(t, tag_text) == 0; }) ? 1 : 0;
}
