#include "net/dry_run.h"

#include <string>

#include "net/debug_trace.h"
#include "text/text.h"

namespace vorn::net {

void writeDryRun(std::ostream& out, const Request& req) {
  std::string contentType;
  std::string text = req.method + " " + redactURL(req.url) + "\n";
  for (const auto& [name, value] : req.headers) {
    if (text::toLower(name) == "content-type") contentType = value;
    text += name + ": " + redactHeader(name, value) + "\n";
  }
  if (!req.body.empty()) {
    text += '\n';
    text += redactBody(contentType, req.body);
    text += '\n';
  }
  out << text << std::flush;
}

util::Result<Response> DryRunClient::send(const Request& req, util::Deadline) {
  writeDryRun(out_, req);
  Response shown;
  shown.shown = true;
  return shown;
}

}  // namespace vorn::net
