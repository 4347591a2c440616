/*
 * Gives each frame decode its own copy of a record and runs those decodes on threads that live for
 * one Run call. NEMA_Record_Copy copies every field at once and duplicates the two text fields, so
 * a decode may replace them without touching the caller's record. NEMA_Frame_Pool hands out frame
 * indices from one atomic counter; afterwards the caller checks each frame with Takes and applies
 * it with Take, in order, on its own thread.
 */
#include "convert/codecs/nema_frames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <type_traits>

#include "convert/codecs/jpeg2000_codec.h"
#include "convert/core/image_size.h"
#include "util/program.h"

// The whole-record memcpy calls below rely on this; the owned text pointers are then fixed up by
// hand.
static_assert(std::is_trivially_copyable_v<Image_Header>, "a record is copied field by field");

namespace {

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

bool Same_Text(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

// `*field` made a copy of `text` (none for none) unless it holds that text.
void Set_Text(char** field, const char* text) {
  // Returning early keeps the field's buffer when the texts are equal, including when both are
  // null or are the same pointer.
  if (Same_Text(*field, text)) return;
  free(*field);
  *field = Dup(text);
}

// The record's fields with its own texts left out.
void Without_Texts(const Image_Header* from, Image_Header* to) {
  // Nulling the text pointers lets memcmp compare only the other fields; Same compares the texts
  // by content separately.
  memcpy(static_cast<void*>(to), from, sizeof *to);
  to->g2.pix_photometric = nullptr;
  to->g1.image_comment = nullptr;
}

}  // namespace

NEMA_Record_Copy::NEMA_Record_Copy(const Image_Header* ima) {
  memcpy(static_cast<void*>(&copy_), ima, sizeof copy_);
  // The copy owns these duplicates, and the destructor frees them; a null text stays null.
  copy_.g2.pix_photometric = Dup(ima->g2.pix_photometric);
  copy_.g1.image_comment = Dup(ima->g1.image_comment);
}

NEMA_Record_Copy::~NEMA_Record_Copy() {
  free(copy_.g2.pix_photometric);
  free(copy_.g1.image_comment);
}

bool NEMA_Record_Copy::Same(const Image_Header* ima) const {
  // Large: kept off the stack.
  auto a = std::make_unique<Image_Header>(), b = std::make_unique<Image_Header>();
  Without_Texts(&copy_, a.get());
  Without_Texts(ima, b.get());
  return memcmp(static_cast<const void*>(a.get()), b.get(), sizeof *a) == 0 &&
         Same_Text(copy_.g2.pix_photometric, ima->g2.pix_photometric) &&
         Same_Text(copy_.g1.image_comment, ima->g1.image_comment);
}

void NEMA_Record_Copy::Give(Image_Header* ima) const {
  char* photometric = ima->g2.pix_photometric;
  char* comment = ima->g1.image_comment;
  // The record's own text buffers are kept across the memcpy. Set_Text then replaces a buffer only
  // where the copy's content differs, so no pointer ends up shared with the copy.
  memcpy(static_cast<void*>(ima), &copy_, sizeof *ima);
  ima->g2.pix_photometric = photometric;
  ima->g1.image_comment = comment;
  Set_Text(&ima->g2.pix_photometric, copy_.g2.pix_photometric);
  Set_Text(&ima->g1.image_comment, copy_.g1.image_comment);
}

int NEMA_Frame_Threads() { return Program_Cores(); }

namespace {
// This counter is atomic because helper threads add to it.
std::atomic<int64_t> pool_decodes{0};
}  // namespace

int64_t NEMA_Frame_Pool_Decodes() { return pool_decodes.load(); }

NEMA_Frame_Pool::NEMA_Frame_Pool(int64_t count, const Image_Header* start)
    : frames_((size_t)std::max<int64_t>(count, 0)),
      start_(start ? std::make_unique<NEMA_Record_Copy>(start) : nullptr) {
  // Claims that stand alone on this thread stand alone on any; otherwise
  // each frame has an even share of what this thread's decoders may claim.
  const int64_t prepaid = File_Budget_Prepaid();
  // With no current budget and nothing prepaid, the frames run alone. Otherwise the prepaid bytes
  // are split evenly: 1000 over 3 frames gives each frame 333.
  alone_ = !File_Budget_Current() && prepaid <= 0;
  allowance_ = alone_ || count <= 0 ? 0 : prepaid / count;
}

void NEMA_Frame_Pool::Stop_After(int64_t i) {
  int64_t now = stop_.load();
  // A failed exchange reloads now and retries, so when several calls race, stop_ keeps the
  // smallest index.
  while (i < now && !stop_.compare_exchange_weak(now, i)) {
  }
}

void NEMA_Frame_Pool::Run(int threads, const std::function<void(int64_t, Frame&, Image_Header*)>& decode) {
  const int64_t n = (int64_t)frames_.size();
  // The frames share the cores: each frame's decode may use its share of
  // them (one while there are as many frames as threads).
  const int running = (int)std::clamp<int64_t>(std::min<int64_t>(threads, n), 1, INT_MAX);
  // For example, with 8 cores, 8 threads and 3 frames, running is 3 and share is 2; with 0 frames,
  // running is still 1.
  const int share = std::max(1, NEMA_Frame_Threads() / running);
  auto work = [&] {
    for (;;) {
      const int64_t i = next_.fetch_add(1);
      if (i >= n) return;
      // Indices past stop_ are skipped rather than ending the loop, so every thread still runs the
      // counter out; the skipped frames keep ran false.
      if (i > stop_.load()) continue;
      Frame& frame = frames_[(size_t)i];
      Image_Header* record = nullptr;
      if (start_) {
        // Each frame copies the start record afresh, so one decode's changes never reach another.
        frame.record = std::make_unique<NEMA_Record_Copy>(start_->get());
        record = frame.record->get();
      }
      const Message_Keep keep(&frame.messages);
      const Frame_Claim_Scope claims(alone_, allowance_);
      const JPEG2000_Threads_Scope cores(share);
      decode(i, frame, record);
      pool_decodes.fetch_add(1);
      // The claim counts are read while the scope still stands, before it ends with this
      // iteration.
      frame.claimed = claims.used();
      frame.refused = claims.refused();
      frame.ran = true;
    }
  };
  std::vector<std::thread> helpers;
  // t starts at 1 because the calling thread also works, and no more helpers start than there are
  // frames.
  for (int64_t t = 1; t < threads && t < n; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there are do the work
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

bool NEMA_Frame_Pool::Takes(int64_t i, const Image_Header* ima) const {
  const Frame& frame = frames_[(size_t)i];
  // A frame that did not run, was refused, or started from fields other than the record's is not
  // taken.
  return frame.ran && !frame.refused && (!start_ || !ima || start_->Same(ima));
}

void NEMA_Frame_Pool::Take(int64_t i, Image_Header* ima) {
  Frame& frame = frames_[(size_t)i];
  if (frame.record && ima) frame.record->Give(ima);
  Message_Give_Kept(frame.messages);
  frame.messages.clear();
  // Only a pool with a budget charges a frame's claimed bytes to this thread's prepaid bytes.
  if (!alone_) File_Budget_Take_Prepaid(frame.claimed);
}
