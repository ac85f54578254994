/*
 * Prints an error's labelled message and converts the status to a number.
 */
#include "util/report.h"

namespace vorn {

int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status) {
  err << label << ": " << e.message << '\n';
  return exitCode(status);
}

}  // namespace vorn
