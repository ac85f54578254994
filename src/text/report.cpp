/*
 * Writes errors and notes to a stream, with message text passed through escapeControls, and turns
 * an error's kind into the exit code. The Status forms hand failures to the Error forms, and the
 * labelled one writes its message through writeNote.
 */
#include "text/report.h"

#include "text/text.h"

namespace vorn::text {

int render(std::ostream& err, const util::Error& e) {
  if (!e.Message.empty()) err << text::escapeControls(e.Message) << '\n';
  // Written even when the message is empty.
  err << e.After;
  return util::exitCode(util::exitStatusOf(e.Kind));
}

int render(std::ostream& err, const util::Status& s) {
  return s.ok() ? util::exitCode(util::ExitStatus::Success) : render(err, s.error());
}

int render(std::ostream& err, std::string_view label, const util::Error& e) {
  if (!e.Message.empty()) writeNote(err, label, e.Message);
  err << e.After;
  return util::exitCode(util::exitStatusOf(e.Kind));
}

int render(std::ostream& err, std::string_view label, const util::Status& s) {
  return s.ok() ? util::exitCode(util::ExitStatus::Success) : render(err, label, s.error());
}

void writeNote(std::ostream& err, std::string_view label, std::string_view line) {
  err << label << ": " << text::escapeControls(line) << '\n';
}

}  // namespace vorn::text
