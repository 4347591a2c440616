// The frames of one record decoded side by side on a plain pool of threads
// that lives for one call. Each frame is decoded from its own copy of the
// record, writes only its own place of the output and keeps its messages;
// the caller then takes the frames in order on its own thread, giving each
// one's messages and fields as if the frames had been decoded one after the
// other, and decodes again there, in order, any frame whose decode could
// have gone otherwise one after the other (see NEMA_Frame_Pool::Takes).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "convert/core/image_header.h"
#include "util/message.h"

// A private copy of a record for one frame's decode: every field as the
// record had it, the texts a decoder may replace (the photometric
// interpretation, the image comment) its own copies.
class NEMA_Record_Copy {
 public:
  explicit NEMA_Record_Copy(const Image_Header* ima);
  ~NEMA_Record_Copy();
  NEMA_Record_Copy(const NEMA_Record_Copy&) = delete;
  NEMA_Record_Copy& operator=(const NEMA_Record_Copy&) = delete;
  Image_Header* get() { return &copy_; }
  const Image_Header* get() const { return &copy_; }
  // Whether the record's fields are this copy's (texts by their content).
  bool Same(const Image_Header* ima) const;
  // Makes the record's fields this copy's.
  void Give(Image_Header* ima) const;

 private:
  Image_Header copy_;
};

// The threads frames are decoded on: the cores this process may run on.
int NEMA_Frame_Threads();

// The frame decodes that pools of this program have run so far, on any
// thread.
int64_t NEMA_Frame_Pool_Decodes();

class NEMA_Frame_Pool {
 public:
  // One frame's decode: what the decode gave, for its caller.
  struct Frame {
    std::unique_ptr<NEMA_Record_Copy> record;  // the frame's record, as its decode left it
    Kept_Messages messages;
    bool ran = false, refused = false;
    int64_t claimed = 0;
    bool decoded = false;      // a decoder gave the frame
    const char* used = nullptr;  // the decoder that gave it
  };
  // `count` frames, each decoded from a copy of `start` (none: the decodes
  // read no record).
  NEMA_Frame_Pool(int64_t count, const Image_Header* start);
  // Calls decode(i, frame, record copy or none) once for every frame, on up
  // to `threads` threads (the calling one among them), and returns when all
  // are done. Frames after the one given to Stop_After may be left undone.
  void Run(int threads, const std::function<void(int64_t, Frame&, Image_Header*)>& decode);
  void Stop_After(int64_t i);
  Frame& operator[](int64_t i) { return frames_[(size_t)i]; }
  // Whether frame i is taken as decoded for the record as it now stands: it
  // ran, its claims all came out of its share, and the record's fields are
  // those it started from.
  bool Takes(int64_t i, const Image_Header* ima) const;
  // Takes frame i: the record's fields made those its decode left (when it
  // read a record), its messages given, its claims taken from this thread's
  // prepaid bytes.
  void Take(int64_t i, Image_Header* ima);

 private:
  std::vector<Frame> frames_;
  std::unique_ptr<NEMA_Record_Copy> start_;
  bool alone_ = true;
  int64_t allowance_ = 0;
  std::atomic<int64_t> next_{0}, stop_{INT64_MAX};
};
