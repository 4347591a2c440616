#include "convert/core/image_size.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/reformat.h"
#include "util/message.h"
#include "util/text.h"
#include "util/text_markup.h"

struct File_Budget {
  std::atomic<int> references{1};  // records of the file may be released on any thread
  int64_t data_left = 0;                // the file's bytes no image has used yet
  int64_t free_spent = 0;               // what the file's images made beyond its bytes
  int64_t spent = 0;                    // bytes of image claimed
  std::vector<std::string> data_files;  // data files beside the input, counted once
  uint64_t serial = 0;                   // which file read made it, never 0
};

namespace {

// The scope's budget, what its decoders may claim without taking more, and
// how much of that the free part paid.
thread_local File_Budget* current_budget = nullptr;
thread_local int64_t current_prepaid = 0;
thread_local int64_t current_prepaid_free = 0;
// The frame decoded on this thread for another one, when one is.
thread_local Frame_Claim_Scope* current_frame = nullptr;

// Takes `bytes` of image from the budget, backed by at most `data_bytes` of
// the file's bytes; false, with nothing taken, when it cannot. Samples stored
// as they are use the bytes they are stored in (`stored`; images that name
// the same bytes count them once); coded ones one byte for every
// kCodedExpansion bytes of image. What the bytes cannot back comes from the
// free part, at most `free_most` (Claim_Free_Most) and what the file's free
// part of that kind has left; `from_free` (when given) receives it.
bool Take(File_Budget* budget, int64_t bytes, int64_t stored, int64_t data_bytes, Image_Data kind, int64_t free_most,
          int64_t* from_free = nullptr) {
  const bool coded = kind != Image_Data::PLAIN;
  const int64_t use = std::min(std::max<int64_t>(data_bytes, 0), budget->data_left);
  const int64_t backed = std::min(bytes, size_rule::Held(use, coded));
  const int64_t rest = bytes - backed;
  const int64_t free_part = kind == Image_Data::FAX ? kFaxFreeBytes : kImageFreeBytes;
  if (rest > free_most || rest > free_part - budget->free_spent) return false;
  budget->data_left -= coded ? (backed + kCodedExpansion - 1) / kCodedExpansion : std::min({use, backed, stored});
  budget->free_spent += rest;
  budget->spent += bytes;
  if (from_free) *from_free = rest;
  return true;
}

void Report_Refused(HWND owner, const Image_Claim& claim, int64_t bytes, int64_t data, int64_t spent_before) {
  char image[32], held[32], spent[32];
  if (bytes >= 0)
    Str_Byte_Size(bytes, image);
  else
    snprintf(image, sizeof image, "more than 8 Eb");
  Str_Byte_Size(data, held);
  if (spent_before > 0) {
    Str_Byte_Size(spent_before, spent);
    Error_Fct(owner, Error_Kind,
              MK_ERROR "Image of " MK_BLUE "%lldx%lld" MK_BLACK " pixels x " MK_BLUE "%lld" MK_BLACK
                       " (%s) is more than " MK_BLUE "%s" MK_BLACK " of data can hold after the " MK_BLUE "%s" MK_BLACK
                       " of images of the same file!",
              static_cast<long long>(claim.x), static_cast<long long>(claim.y),
              static_cast<long long>(claim.images), image, held, spent);
    return;
  }
  Error_Fct(owner, Error_Kind,
            MK_ERROR "Image of " MK_BLUE "%lldx%lld" MK_BLACK " pixels x " MK_BLUE "%lld" MK_BLACK
                     " (%s) is more than " MK_BLUE "%s" MK_BLACK " of data can hold!",
            static_cast<long long>(claim.x), static_cast<long long>(claim.y), static_cast<long long>(claim.images),
            image, held);
}

}  // namespace

int64_t Image_Claim_Bytes(const Image_Claim& claim) {
  return Image_Size_Product({claim.x, claim.y, claim.images, claim.pixel_bytes});
}

namespace {

// What one claim may take from the free part: kImageFreeBytes, for each of
// its pages when they are fax-coded.
int64_t Claim_Free_Most(const Image_Claim& claim, Image_Data kind) {
  const int64_t pages = kind == Image_Data::FAX ? std::min(claim.images, kFaxFreeBytes / kImageFreeBytes) : 1;
  return std::max<int64_t>(pages, 1) * kImageFreeBytes;
}

}  // namespace

// A claim made inside a Frame_Claim_Scope: true when the scope decided it
// (`*allowed` receives how), false when it stands alone.
bool Frame_Claim(const Image_Claim& claim, int64_t data_bytes, Image_Data kind, bool* allowed) {
  Frame_Claim_Scope* frame = current_frame;
  if (!frame || frame->alone_) return false;
  const int64_t bytes = Image_Claim_Bytes(claim);
  *allowed = bytes >= 0 && bytes <= size_rule::Held(std::max<int64_t>(data_bytes, 0), kind != Image_Data::PLAIN) &&
             bytes <= frame->allowance_ - frame->used_;
  if (*allowed)
    frame->used_ += bytes;
  else
    frame->refused_ = true;
  return true;
}

namespace {

// Image_Claim_Allowed for an image stored in `stored` bytes of its data;
// `from_free` (when given) receives what the free part paid.
bool Claim_Allowed(HWND owner, const Image_Claim& claim, int64_t stored, int64_t data_bytes, Image_Data kind,
                   int64_t* from_free = nullptr) {
  bool decided = false;
  if (Frame_Claim(claim, data_bytes, kind, &decided)) return decided;
  const int64_t bytes = Image_Claim_Bytes(claim);
  const int64_t data = std::max<int64_t>(data_bytes, 0);
  if (bytes >= 0) {
    // Of what its own data can back, a frame of the image being read comes
    // out of that image's claim; so does, of the rest inside the image, what
    // the image's claim already took from the free part (a byte of image is
    // paid for once). The rest is taken from the budget, with the data bytes
    // not yet counted.
    const bool coded = kind != Image_Data::PLAIN;
    const int64_t covered = std::min({bytes, size_rule::Held(data, coded), current_prepaid});
    const int64_t paid_free = std::min(std::min(bytes, current_prepaid) - covered, current_prepaid_free);
    const int64_t factor = coded ? kCodedExpansion : kPlainShortfall;
    const int64_t more = bytes - covered - paid_free;
    auto come_out = [&] {
      current_prepaid -= covered + paid_free;
      current_prepaid_free -= paid_free;
      return true;
    };
    if (more == 0) return come_out();
    File_Budget alone;
    alone.data_left = data;
    File_Budget* budget = current_budget ? current_budget : &alone;
    if (Take(budget, more, stored < 0 ? more : stored, data - (covered + factor - 1) / factor, kind,
             Claim_Free_Most(claim, kind), from_free))
      return come_out();
  }
  // The earlier images are named only when the image alone would have passed.
  const bool alone_allowed =
      bytes >= 0 && bytes - Claim_Free_Most(claim, kind) <= size_rule::Held(data, kind != Image_Data::PLAIN);
  Report_Refused(owner, claim, bytes, data, alone_allowed && current_budget ? current_budget->spent : 0);
  return false;
}

}  // namespace

bool Image_Claim_Allowed(HWND owner, const Image_Claim& claim, int64_t data_bytes, Image_Data kind) {
  return Claim_Allowed(owner, claim, -1, data_bytes, kind);
}

Image_Claim Image_Record_Claim(const Image_Header* ima) {
  Image_Claim claim;
  claim.x = ima->x;
  claim.y = ima->y;
  claim.images = static_cast<int64_t>(ima->z) * ima->t;
  const int64_t planes = ima->g2.pix_plane > 1 ? ima->g2.pix_plane : 1;
  const int64_t sample = std::max<int64_t>((ima->g2.pix_store + 7) / 8, 1);
  claim.pixel_bytes = planes * sample;
  return claim;
}

namespace {

// The size of the data file the record names beside its input; -1 when it
// names none or the file is not there.
int64_t Data_File_Bytes(const Image_Header* ima) {
  if (ima->input_type != INPUT_FILE || !ima->file_data || !ima->input || strcmp(ima->file_data, ima->input) == 0)
    return -1;
  struct stat st;
  return stat(ima->file_data, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

int64_t Image_Record_Data_Bytes(const Image_Header* ima) {
  return std::max<int64_t>(ima->file_size, Data_File_Bytes(ima));
}

Image_Data Image_Record_Data_Kind(const Image_Header* ima) {
  const uint8_t c = ima->g2.compression;
  if (c == 0 || c == 0x80 || c == 255) return Image_Data::PLAIN;
  return ima->flags & IMA_FAX_CODED ? Image_Data::FAX : Image_Data::CODED;
}

File_Budget* File_Budget_New(int64_t file_bytes) {
  static std::atomic<uint64_t> made{0};
  auto* budget = new File_Budget;
  budget->serial = made.fetch_add(1) + 1;
  budget->data_left = std::max<int64_t>(file_bytes, 0);
  return budget;
}

uint64_t File_Budget_Serial(const File_Budget* budget) { return budget ? budget->serial : 0; }

File_Budget* File_Budget_Retain(File_Budget* budget) {
  if (budget) budget->references.fetch_add(1);
  return budget;
}

void File_Budget_Release(File_Budget* budget) {
  if (budget && budget->references.fetch_sub(1) == 1) delete budget;
}

int64_t File_Budget_Spent(const File_Budget* budget) { return budget ? budget->spent : 0; }

File_Budget_Scope::File_Budget_Scope(File_Budget* budget, int64_t prepaid, int64_t prepaid_free)
    : saved_budget_(current_budget), saved_prepaid_(current_prepaid), saved_prepaid_free_(current_prepaid_free) {
  current_budget = budget;
  current_prepaid = std::max<int64_t>(prepaid, 0);
  current_prepaid_free = std::clamp<int64_t>(prepaid_free, 0, current_prepaid);
}

File_Budget_Scope::~File_Budget_Scope() {
  current_budget = saved_budget_;
  current_prepaid = saved_prepaid_;
  current_prepaid_free = saved_prepaid_free_;
}

File_Budget* File_Budget_Current() { return current_budget; }

int64_t File_Budget_Prepaid() { return current_prepaid; }

void File_Budget_Take_Prepaid(int64_t bytes) { current_prepaid -= bytes; }

Frame_Claim_Scope::Frame_Claim_Scope(bool alone, int64_t allowance)
    : alone_(alone),
      allowance_(allowance),
      saved_(current_frame),
      saved_budget_(current_budget),
      saved_prepaid_(current_prepaid),
      saved_prepaid_free_(current_prepaid_free) {
  current_frame = this;
  // A claim that stands alone does so as on a thread outside any scope.
  current_budget = nullptr;
  current_prepaid = 0;
  current_prepaid_free = 0;
}

Frame_Claim_Scope::~Frame_Claim_Scope() {
  current_frame = saved_;
  current_budget = saved_budget_;
  current_prepaid = saved_prepaid_;
  current_prepaid_free = saved_prepaid_free_;
}

bool Image_Record_Claim_Allowed(HWND owner, const Image_Header* ima, int64_t* prepaid, int64_t* prepaid_free) {
  *prepaid = 0;
  if (prepaid_free) *prepaid_free = 0;
  File_Budget* budget = ima->budget ? ima->budget : current_budget;
  if (budget) {
    const int64_t beside = Data_File_Bytes(ima);
    if (beside > 0 && std::find(budget->data_files.begin(), budget->data_files.end(), ima->file_data) ==
                          budget->data_files.end()) {
      budget->data_files.emplace_back(ima->file_data);
      budget->data_left += beside;
    }
  }
  const Image_Claim claim = Image_Record_Claim(ima);
  const Image_Data kind = Image_Record_Data_Kind(ima);
  const File_Budget_Scope scope(budget);
  int64_t from_free = 0;
  if (!Claim_Allowed(owner, claim, Image_Raw_Size(ima), Image_Record_Data_Bytes(ima), kind, &from_free)) return false;
  *prepaid = Image_Claim_Bytes(claim);
  if (prepaid_free) *prepaid_free = from_free;
  return true;
}
