// What an input may make the program allocate for its pixels: the one rule
// that every image read goes by before the image's buffer is made (the
// pipeline's image read for every record, and the decoders whose streams
// declare a size of their own).
//
// The rule counts per file, never per record. One budget is opened by the
// header read of a file and shared by every record it gives (and every copy
// of them). Each image claimed is taken from it: first from the file's own
// bytes, which samples stored as they are use at one byte for every
// kPlainShortfall bytes of image and coded samples at one byte for every
// kCodedExpansion bytes (a byte of the file backs one image, once); what
// those bytes cannot back comes from the free part, kImageFreeBytes, which
// any file has once, however short (a truncated image is padded);
// kFaxFreeBytes for the bilevel images of a fax coding. A claim that the
// budget cannot cover is refused with one message before anything is
// allocated.
//
// A record's claim covers its whole image; the frames that the record's
// decoders then claim for its pixels come out of that claim (as far as their
// own streams back them, and then as far as the record's claim took from the
// free part: a byte of image is paid for once), and only what a frame's own
// stream declares beyond it is taken from the budget again.
// Outside any file's reading (a record made by hand, a decoder called on its
// own) each claim stands alone, against a fresh budget of its data.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "platform/size_rule.h"

// What a file's images may be beyond what its bytes back, together (one
// image of 16 MiB); and what its fax-coded bilevel images may be, where a
// blank row costs about a bit (three pages of 16 MiB, each 16 MiB at most).
constexpr int64_t kImageFreeBytes = size_rule::kFreeBytes;
constexpr int64_t kFaxFreeBytes = 3 * kImageFreeBytes;
constexpr int64_t kPlainShortfall = size_rule::kPlainShortfall;
constexpr int64_t kCodedExpansion = size_rule::kCodedExpansion;
// The images the pipeline takes from one file (the viewer holds as many).
constexpr int64_t kFileMaxImages = 8000;

// FAX: coded as CODED, bilevel samples of a fax coding (CCITT T.4, T.6).
enum class Image_Data : uint8_t { PLAIN, CODED, FAX };

// The image a header or a stream declares.
struct Image_Claim {
  int64_t x = 0, y = 0;      // pixels of one image
  int64_t images = 1;        // images of that size
  int64_t pixel_bytes = 1;   // bytes one pixel takes once read, all its samples
};

// Bytes of the claimed image; -1 when a factor is negative or the product
// does not fit 63 bits.
int64_t Image_Claim_Bytes(const Image_Claim& claim);

// Whether the claimed image may be made from `data_bytes` bytes of data of
// the given kind (the stream or the file it comes from), and takes it from
// the current file's budget when it may. When it may not, reports at the
// error kind
//   "    ERROR: Image of %lldx%lld pixels x %lld (%s) is more than %s of data can hold!"
// or, when only the images the file made before leave no room for it,
//   "    ERROR: Image of %lldx%lld pixels x %lld (%s) is more than %s of data can hold after the %s of images of the same file!"
// and gives false.
bool Image_Claim_Allowed(HWND owner, const Image_Claim& claim, int64_t data_bytes, Image_Data kind);

// The record's image: x by y pixels, z x t images, pix_plane samples a pixel
// (at least one), each of pix_store bits taking whole bytes (a sample
// narrower than a byte takes one once unpacked).
Image_Claim Image_Record_Claim(const Image_Header* ima);
// The bytes the record's pixels come from: the input's size, or the size of
// the data file that `file_data` names beside a file input when that one is
// larger.
int64_t Image_Record_Data_Bytes(const Image_Header* ima);
// Samples of compression 0 and 255 (the generic read) and of 0x80 (a DICOM
// data set's native data) are stored as they are; every other code is a
// coding, a fax coding for records marked IMA_FAX_CODED.
Image_Data Image_Record_Data_Kind(const Image_Header* ima);

// ---- The budget of one file ----

// A file's budget, counting from nothing spent, whose own bytes are
// `file_bytes`. Shared by reference: New gives the first reference.
File_Budget* File_Budget_New(int64_t file_bytes);
// Another reference to the budget (none stays none); gives the budget.
File_Budget* File_Budget_Retain(File_Budget* budget);
// Drops a reference; the last one frees the budget.
void File_Budget_Release(File_Budget* budget);
// Which file read made the budget: a number no other budget of the program
// has, 0 for none.
uint64_t File_Budget_Serial(const File_Budget* budget);
// Bytes of image the file's claims have taken so far.
int64_t File_Budget_Spent(const File_Budget* budget);

// While it lives, the claims of this thread go to `budget` (none: each
// claim stands alone), and the first `prepaid` bytes that decoders claim
// belong to an image already taken from it, `prepaid_free` of them from its
// free part.
class File_Budget_Scope {
 public:
  explicit File_Budget_Scope(File_Budget* budget, int64_t prepaid = 0, int64_t prepaid_free = 0);
  ~File_Budget_Scope();
  File_Budget_Scope(const File_Budget_Scope&) = delete;
  File_Budget_Scope& operator=(const File_Budget_Scope&) = delete;

 private:
  File_Budget* saved_budget_;
  int64_t saved_prepaid_;
  int64_t saved_prepaid_free_;
};
// The budget the claims of this thread go to; none outside any scope.
File_Budget* File_Budget_Current();
// What the decoders of this thread may still claim without taking more
// (the prepaid bytes of the current scope), and that amount taken.
int64_t File_Budget_Prepaid();
void File_Budget_Take_Prepaid(int64_t bytes);

// The claims of one frame decoded on another thread than the one reading
// the record. While it lives on a thread, every claim made there is decided
// without the file's budget: when the thread reading the record had no
// budget and nothing prepaid, as a claim that stands alone (as it would
// have been there); otherwise a claim that its own data can back is taken
// from `allowance` (the frame's share of the reading thread's prepaid
// bytes) while that lasts, and any other is refused without a word and
// makes refused() true: the frame must then be decoded again on the reading
// thread. Frames whose claims all came out of their shares claim what they
// would have claimed one after the other there, so the reading thread then
// takes used() of each from its prepaid bytes (File_Budget_Take_Prepaid).
class Frame_Claim_Scope {
 public:
  Frame_Claim_Scope(bool alone, int64_t allowance);
  ~Frame_Claim_Scope();
  Frame_Claim_Scope(const Frame_Claim_Scope&) = delete;
  Frame_Claim_Scope& operator=(const Frame_Claim_Scope&) = delete;
  int64_t used() const { return used_; }
  bool refused() const { return refused_; }

 private:
  friend bool Frame_Claim(const Image_Claim& claim, int64_t data_bytes, Image_Data kind, bool* allowed);
  bool alone_;
  int64_t allowance_, used_ = 0;
  bool refused_ = false;
  Frame_Claim_Scope* saved_;
  File_Budget* saved_budget_;
  int64_t saved_prepaid_, saved_prepaid_free_;
};

// The record's claim before its pixels are read: its image (Image_Record_Claim)
// against the budget of its file (the record's own, else the current one),
// from its data (Image_Record_Data_Bytes; a data file beside the input adds
// its bytes to the budget once). When allowed, `prepaid` receives what the
// record's decoders and reader may claim again without taking more (its
// image), and `prepaid_free` (when given) how much of it the free part paid;
// false after the report when refused.
bool Image_Record_Claim_Allowed(HWND owner, const Image_Header* ima, int64_t* prepaid,
                                int64_t* prepaid_free = nullptr);
