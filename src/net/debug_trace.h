// VORN_DEBUG=1: a wire trace of every request and answer on standard error.
//
// TracingClient decorates an HttpClient and writes one block per exchange:
// method and URL, request headers and body, then status, elapsed time,
// answer headers and body (or the transport error). Credentials never reach
// the trace: the redaction functions below are applied to everything before
// it is written. They are the one rule for showing a request or an answer,
// so anything else that prints one must use them too.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "net/http.h"
#include "util/redact.h"

namespace vorn::net {

inline constexpr size_t kTraceBodyLimit = 2048;

// Headers are shown by allowlist: only the values of headers known to carry
// no secret (content negotiation and framing, dates, caching, the signature's
// date, content hash and nonce, request ids and preconditions) are shown;
// every other header's value, Authorization and cookies included, is
// redacted, since a header never seen before may carry a credential.
bool isSecretHeader(std::string_view name);
// The value as the trace shows it: kRedacted for a secret header, a URL
// value (Location, Content-Location) through redactURL, control bytes
// escaped.
std::string redactHeader(std::string_view name, std::string_view value);

// True when a query, form or JSON field of that name holds a secret. Names
// are compared ASCII case-insensitively with "-" and "_" left out, so
// "api_key", "apiKey" and "X-Api-Key" are one name. Secret: the name contains
// token, secret, password, passwd, passphrase, refresh, assertion, privatekey,
// apikey, authorization, credential, session, cookie or verifier (the PKCE
// code_verifier), or is a (device) code. Names that only describe a secret are shown: ending in
// "type" or "endpoint", or holding "expires" (token_type, authorization_endpoint,
// refresh_expires_in).
bool isSecretField(std::string_view name);

// The URL with its user information (user:password@) and the values of
// secret query parameters redacted; control bytes escaped.
std::string redactURL(std::string_view url);
// The body as the trace shows it: form bodies and JSON bodies with secret
// fields redacted (JSON at any depth, the member's whole value replaced; all
// other bytes as sent, so numbers keep their exact text), other text as it
// is; cut to kTraceBodyLimit bytes with a note of the full size. A body that
// claims to be JSON, or starts like a JSON object or array, but does not
// parse is withheld, since its secrets could not be found.
std::string redactBody(std::string_view contentType, std::string_view body);

// True when the value of VORN_DEBUG turns the trace on (exactly "1").
bool debugTraceEnabled(const char* value);

class TracingClient : public HttpClient {
 public:
  // inner and trace must outlive the client.
  TracingClient(HttpClient& inner, std::ostream& trace) : inner_(inner), trace_(trace) {}
  util::Result<Response> send(const Request& req, util::Deadline deadline) override;

 private:
  HttpClient& inner_;
  std::ostream& trace_;
};

}  // namespace vorn::net
