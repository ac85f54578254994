#include "dispatch/output.h"

#include "json/print.h"

namespace vorn::dispatch {

void writeOutput(std::ostream& out, const json::Node& value, OutputFormat) {
  json::print(out, value);
  out << '\n';
}

}  // namespace vorn::dispatch
