// Dump tables of the Signa generation-5 and 5B header blocks.
#pragma once

#include "convert/readers/ge/ge_dump.h"

namespace ge_dump {

extern const Field kSuite5[], kExam5[], kExam5B[], kExamCT5[], kExamCT5B[], kExamMR5[], kExamMR5B[], kSerie5[],
    kSerie5B[], kImage5[], kImage5B[], kImageCT5[], kImageMR5[], kImageCT5B[], kImageMR5B[];
extern const size_t kSuite5Count, kExam5Count, kExam5BCount, kExamCTCount, kSerieCount, kImageCount, kImageCT5Count,
    kImageMR5Count, kImageCT5BCount, kImageMR5BCount;

}  // namespace ge_dump
