/*
 * Keeps, for each element whose value bytes are still in the input, the input they must later be
 * loaded from. Bind walks a whole tree, items of sequences included, and gives every such element
 * one shared source, marking it with its sourced flag. Of, Share and Forget test that flag first,
 * then skip the lock entirely while the map is empty, using count as a size readable without the
 * lock. Share gives a second element the same source; Forget drops an element's entry.
 */
#include "dicom/value_source.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "dicom/dicom_attribute.h"
#include "dicom/nema_input.h"

namespace {

struct Sources {
  std::mutex lock;
  std::unordered_map<const DICOM_Attribute*, std::shared_ptr<const NEMA_Value_Source>> of;
  std::atomic<size_t> count{0};
};

Sources& The_Sources() {
  static Sources* sources = new Sources;  // kept until exit: elements may be freed by static destructors
  return *sources;
}

void Bind_Level(Sources& s, DICOM_Attribute* first, const std::shared_ptr<const NEMA_Value_Source>& source) {
  for (DICOM_Attribute* t = first; t; t = t->next) {
    if (!t->data && t->length > 0) {
      s.of[t] = source;
      t->sourced = 1;
    }
    // Items are bound with the same source, so a whole tree shares one record.
    for (int32_t i = 0; i < t->nb_item && t->item; ++i) Bind_Level(s, t->item[i], source);
  }
}

}  // namespace

void NEMA_Value_Source_Bind(DICOM_Attribute* tree, int kind, const void* input, int64_t size) {
  if (!tree || !input) return;
  auto source = std::make_shared<NEMA_Value_Source>();
  source->kind = kind;
  if (kind == NEMA_INPUT_FILE) {
    source->path = static_cast<const char*>(input);
  } else {
    source->block = input;
    source->size = size;
  }
  Sources& s = The_Sources();
  std::lock_guard<std::mutex> hold(s.lock);
  Bind_Level(s, tree, source);
  // Count mirrors the map size so readers can test for an empty map before taking the lock.
  s.count = s.of.size();
}

std::shared_ptr<const NEMA_Value_Source> NEMA_Value_Source_Of(const DICOM_Attribute* tag) {
  if (!tag->sourced) return nullptr;
  Sources& s = The_Sources();
  if (s.count == 0) return nullptr;
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.of.find(tag);
  return it == s.of.end() ? nullptr : it->second;
}

void NEMA_Value_Source_Share(const DICOM_Attribute* from, DICOM_Attribute* to) {
  // An element never bound has no entry: no look-up for it.
  if (!from->sourced) return;
  Sources& s = The_Sources();
  if (s.count == 0) return;
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.of.find(from);
  if (it == s.of.end()) return;
  auto source = it->second;
  s.of[to] = std::move(source);
  to->sourced = 1;
  s.count = s.of.size();
}

void NEMA_Value_Source_Forget(const DICOM_Attribute* tag) {
  if (!tag->sourced) return;
  Sources& s = The_Sources();
  if (s.count == 0) return;
  std::lock_guard<std::mutex> hold(s.lock);
  s.of.erase(tag);
  s.count = s.of.size();
}
