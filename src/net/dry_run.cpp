/*
 * Prints a request as redacted text and answers it without any network call, so callers get a
 * successful result with Shown set.
 */
#include "net/dry_run.h"

#include <string>

#include "net/debug_trace.h"
#include "text/text.h"

namespace vorn::net {

void writeDryRun(std::ostream& out, const Request& req) {
  std::string contentType;
  std::string text = req.Method + " " + redactURL(req.Url) + "\n";
  for (const auto& [name, value] : req.Headers) {
    // With repeated headers the last value wins. redactBody needs it to recognise a form body.
    if (text::toLower(name) == "content-type") contentType = value;
    text += name + ": " + redactHeader(name, value) + "\n";
  }
  if (!req.Body.empty()) {
    text += '\n';
    text += redactBody(contentType, req.Body);
    text += '\n';
  }
  out << text << std::flush;
}

util::Result<Response> DryRunClient::send(const Request& req, util::Deadline) {
  writeDryRun(out_, req);
  Response shown;
  shown.Shown = true;
  return shown;
}

}  // namespace vorn::net
