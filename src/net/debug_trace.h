// VORN_DEBUG=1: a wire trace of every request and answer on standard error.
//
// TracingClient decorates an HttpClient and writes one block per exchange:
// method and URL, request headers and body, then status, elapsed time,
// answer headers and body (or the transport error). Credentials never reach
// the trace: the values of authorization and token headers, of query
// parameters and form or JSON fields whose names mark them as secrets, are
// replaced by "[redacted]" before anything is written, and bodies are cut to
// kTraceBodyLimit bytes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "net/http.h"
#include "util/redact.h"

namespace vorn::net {

inline constexpr size_t kTraceBodyLimit = 2048;

// True when a header's value must not be traced (Authorization,
// Proxy-Authorization, X-VORN-Security-Token, cookies, and any header whose
// name marks a secret).
bool isSecretHeader(std::string_view name);
// The value as the trace shows it: kRedacted for a secret header, otherwise
// the value with control bytes escaped.
std::string redactHeader(std::string_view name, std::string_view value);
// True when a query, form or JSON field of that name holds a secret: the name
// contains token, secret, password, refresh, assertion or private_key (ASCII
// case-insensitive), or is an authorization or device code; names ending in
// "type" or holding "expires" describe a secret and are shown.
bool isSecretField(std::string_view name);

// The URL with the values of secret query parameters redacted.
std::string redactURL(std::string_view url);
// The body as the trace shows it: form bodies and JSON bodies (recursively)
// with secret fields redacted, other text as it is; cut to kTraceBodyLimit
// bytes with a note of the full size. A body that claims to be JSON but does
// not parse is withheld, since its secrets could not be found.
std::string redactBody(std::string_view contentType, std::string_view body);

// True when the value of VORN_DEBUG turns the trace on (exactly "1").
bool debugTraceEnabled(const char* value);

class TracingClient : public HttpClient {
 public:
  // inner and trace must outlive the client.
  TracingClient(HttpClient& inner, std::ostream& trace) : inner_(inner), trace_(trace) {}
  Result<Response> send(const Request& req, Deadline deadline) override;

 private:
  HttpClient& inner_;
  std::ostream& trace_;
};

}  // namespace vorn::net
