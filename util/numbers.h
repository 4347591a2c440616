// Numbers read from files brought into the program's integer fields.
#pragma once

#include <cmath>
#include <cstdint>

// A real cut to a 32-bit integer: towards zero, values beyond the range at
// its ends, not-a-number as 0.
inline int32_t Int32_Cut(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
