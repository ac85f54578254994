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

int render(std::ostream& err, std::string_view label, const Error& e) {
  if (!e.message.empty()) writeNote(err, label, e.message);
  err << e.after;
  return exitCode(exitStatusOf(e.kind));
}

int render(std::ostream& err, std::string_view label, const Status& s) {
  return s.ok() ? exitCode(ExitStatus::Success) : render(err, label, s.error());
}

void writeNote(std::ostream& err, std::string_view label, std::string_view line) {
  err << label << ": " << text::escapeControls(line) << '\n';
}


}  // namespace vorn
