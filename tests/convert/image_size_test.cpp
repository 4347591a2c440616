// The size rule as one budget per file: the claims of a file's images, in
// order, against the file's bytes and the part any file may make.
#include <gtest/gtest.h>

#include <vector>

#include "convert/core/image_size.h"
#include "fixtures/capture.h"

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

struct Step {
  int64_t bytes;     // of image claimed
  int64_t data;      // bytes of data it comes from
  Image_Data kind;
  int64_t prepaid;   // the claim is a decoder's, inside an image of this many bytes (-1: an image of its own)
  bool allowed;
  int64_t images = 1;        // images of the claim, each bytes / images
  int64_t prepaid_free = 0;  // of the image it is inside, what the free part paid
};

struct Scenario {
  const char* what;
  int64_t file_bytes;  // -1: no file's budget, each claim alone
  std::vector<Step> steps;
};

constexpr Image_Data P = Image_Data::PLAIN, C = Image_Data::CODED, F = Image_Data::FAX;

const Scenario kScenarios[] = {
    {"images holding the file's bytes, then the free part once",
     32 * kMiB,
     {{16 * kMiB, 32 * kMiB, P, -1, true},
      {16 * kMiB, 32 * kMiB, P, -1, true},
      {16 * kMiB, 32 * kMiB, P, -1, true},
      {1, 32 * kMiB, P, -1, false}}},
    {"images naming the same bytes count them once",
     kMiB,
     {{kMiB, kMiB, P, -1, true},
      {16 * kMiB, kMiB, P, -1, true},
      {1, kMiB, P, -1, false}}},
    {"a short file's image: sixteen bytes for each byte present, the rest from the free part",
     kMiB,
     {{32 * kMiB + 1, kMiB, P, -1, false}, {32 * kMiB, kMiB, P, -1, true}, {1, kMiB, P, -1, false}}},
    {"coded images: 2048 bytes of image per byte of the file",
     kMiB,
     {{kMiB * 1024, kMiB, C, -1, true},
      {kMiB * 1024 + 16 * kMiB, kMiB, C, -1, true},
      {1, kMiB, C, -1, false}}},
    {"a record's frames come out of its claim",
     10 * 1024,
     {{20 * kMiB, 10 * 1024, C, -1, true},
      {2 * kMiB, 1024, C, 20 * kMiB, true},
      {16 * kMiB, 8 * 1024, C, 20 * kMiB, true},
      {16 * kMiB, 0, P, -1, true},
      {1, 0, P, -1, false}}},
    {"a frame declaring more than its stream holds takes the rest from the free part",
     9 * 1024,
     {{128, 9 * 1024, C, -1, true},
      {30000LL * 30000 * 2, 8 * 1024, C, 128, false},
      {16 * kMiB, 8, C, 128, true},
      {16 * kMiB, 8, C, 128, false}}},
    // A page of 16 MiB whose file backs 2 MiB takes 14 MiB of the free part;
    // its strips, which back 200 KiB of it, take only what that did not pay.
    {"what an image took from the free part pays for its frames once",
     1024,
     {{16 * kMiB, 1024, F, -1, true},
      {16 * kMiB, 100, F, 16 * kMiB, true, 1, 14 * kMiB},
      {16 * kMiB, 0, F, -1, true},
      {16 * kMiB, 0, F, -1, true},
      {kMiB, 0, F, -1, false}}},
    {"fax-coded pages: three of 16 MiB beyond the file's bytes, 16 MiB each at most",
     0,
     {{48 * kMiB + 3, 0, F, -1, false, 3},
      {16 * kMiB + 1, 0, F, -1, false},
      {48 * kMiB, 0, F, -1, true, 3},
      {1, 0, F, -1, false}}},
    {"what fax-coded pages took leaves other images no free part",
     0,
     {{16 * kMiB, 0, F, -1, true}, {1, 0, C, -1, false}, {32 * kMiB, 0, F, -1, true, 2}}},
    {"without a file's budget each claim stands alone",
     -1,
     {{16 * kMiB, 0, P, -1, true}, {16 * kMiB, 0, P, -1, true}, {16 * kMiB + 1, 0, P, -1, false}}},
};

class Image_Size : public Message_Capture {};

TEST_F(Image_Size, OneBudgetPerFile) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    File_Budget* budget = s.file_bytes >= 0 ? File_Budget_New(s.file_bytes) : nullptr;
    const File_Budget_Scope file(budget);
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      SCOPED_TRACE(i);
      Image_Claim claim;
      claim.x = step.bytes / step.images;
      claim.y = 1;
      claim.images = step.images;
      // A decoder's claim inside the claim of its image.
      const File_Budget_Scope image(budget, step.prepaid < 0 ? 0 : step.prepaid, step.prepaid_free);
      Log().clear();
      EXPECT_EQ(Image_Claim_Allowed(nullptr, claim, step.data, step.kind), step.allowed);
      EXPECT_EQ(Count_Kind(KIND_WARNING), step.allowed ? 0 : 1);
    }
    File_Budget_Release(budget);
  }
}

// The message names what the file's earlier images took when the image
// alone would have been allowed.
TEST_F(Image_Size, ARefusalNamesTheFilesEarlierImages) {
  File_Budget* budget = File_Budget_New(1024);
  {
    const File_Budget_Scope file(budget);
    const Image_Claim image{2048, 2048, 1, 4};
    EXPECT_TRUE(Image_Claim_Allowed(nullptr, image, 1024, Image_Data::PLAIN));
    EXPECT_FALSE(Image_Claim_Allowed(nullptr, image, 1024, Image_Data::PLAIN));
    EXPECT_EQ(Count("ERROR: Image of 2048x2048 pixels x 1 (16.00 Mb) is more than 1.00 Kb of data can hold after "
                    "the 16.00 Mb of images of the same file!"),
              1);
    const Image_Claim large{4096, 4096, 1, 4};
    EXPECT_FALSE(Image_Claim_Allowed(nullptr, large, 1024, Image_Data::PLAIN));
    EXPECT_EQ(Count("ERROR: Image of 4096x4096 pixels x 1 (64.00 Mb) is more than 1.00 Kb of data can hold!"), 1);
  }
  EXPECT_EQ(File_Budget_Spent(budget), 16 * kMiB);
  File_Budget_Release(budget);
}

}  // namespace
