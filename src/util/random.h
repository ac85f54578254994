// Random bytes from the kernel's source, which needs no library start-up.
#pragma once

#include <cstddef>

#include "util/result.h"

namespace vorn::util {

// Fills buf from getrandom(2) (the kernel's CSPRNG); the error names the cause.
Status secureRandom(unsigned char* buf, size_t n);

}  // namespace vorn::util
