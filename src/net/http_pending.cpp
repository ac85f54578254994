// Placeholder transport until the Beast client lands: every send fails.
#include "net/http.h"

#include "text/text.h"

namespace vorn::net {

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::toLower(k) == text::toLower(name)) return v;
  }
  return {};
}

namespace {
class Pending : public HttpClient {
 public:
  Result<Response> send(const Request& req, Deadline) override {
    return Error(req.method + " " + req.url + ": transport not available in this build");
  }
};
}  // namespace

HttpClient& processClient() {
  static Pending c;
  return c;
}

}  // namespace vorn::net
