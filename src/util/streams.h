// The streams a command is given: nothing writes to the process's own
// standard streams behind their back.
#pragma once

#include <istream>
#include <ostream>

namespace vorn::util {

// Standard input as the command may read it, and the two outputs.
struct Streams {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
};

}  // namespace vorn::util
