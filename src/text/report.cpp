#include "text/report.h"

#include "text/text.h"

namespace vorn {

int render(std::ostream& err, const Error& e) {
  if (!e.message.empty()) err << text::escapeControls(e.message) << '\n';
  err << e.after;
  return exitCode(exitStatusOf(e.kind));
}

int render(std::ostream& err, const Status& s) {
  return s.ok() ? exitCode(ExitStatus::Success) : render(err, s.error());
}

int report(std::ostream& err, std::string_view label, const Error& e, ExitStatus status) {
  err << label << ": " << text::escapeControls(e.message) << '\n';
  return exitCode(status);
}

}  // namespace vorn
