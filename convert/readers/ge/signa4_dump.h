// Dump tables of the Signa generation-4 header blocks.
#pragma once

#include "convert/readers/ge/ge_dump.h"

namespace ge_dump {

extern const Field kSuite4[], kExam4[], kExamCT4[], kExamMR4[], kSerie4[], kImage4[], kImageCT4[], kImageMR4[];
extern const size_t kSuite4Count, kExam4Count, kExamCT4Count, kSerie4Count, kImage4Count, kImageCT4Count,
    kImageMR4Count;

}  // namespace ge_dump
