// VORN_DRY_RUN=1: a tier command shows the request it would send instead of
// sending it.
//
// DryRunClient stands in for the HTTP client. It writes the finished request
// (signed, so every header is the one a real run sends) and answers with a
// response marked as shown, which callers take as the call's result. What it
// writes goes through the debug trace's redaction, so the credential never
// shows: the request line "METHOD URL", one "Name: value" line per header in
// the order they would be sent, and, when there is a body, an empty line and
// the body followed by a newline. The transport's own Host and
// Content-Length headers are not shown.
#pragma once

#include <ostream>
#include <string_view>

#include "net/http.h"

namespace vorn::net {

// Writes the request as described above.
void writeDryRun(std::ostream& out, const Request& req);

class DryRunClient : public HttpClient {
 public:
  explicit DryRunClient(std::ostream& out) : out_(out) {}
  util::Result<Response> send(const Request& req, util::Deadline deadline) override;

 private:
  std::ostream& out_;
};

}  // namespace vorn::net
