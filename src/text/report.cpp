#include "text/report.h"

#include "text/text.h"

namespace vorn {

int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status) {
  err << label << ": " << text::escapeControls(e.message) << '\n';
  return exitCode(status);
}

}  // namespace vorn
