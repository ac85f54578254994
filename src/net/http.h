// The HTTP client interface. One process-wide client (processClient) carries
// every request; each call has its own deadline and there is no overall limit.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/deadline.h"
#include "util/result.h"

namespace vorn::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The longest header value the transport sends (its message fields keep
// 16-bit offsets); a request with a longer one is refused before it is sent.
inline constexpr size_t kHeaderValueLimit = 65533;

// One request, built once by whoever makes the call and carried as it is to
// the transport: a tier command's dispatcher fills in method, path, headers
// and body, the tier's client joins the base URL to the path, adds its own
// headers and signs it.
struct Request {
  std::string Method;  // "GET", "POST", ...
  // Absolute http or https URL, query included (until a tier client joins
  // it to its base URL: the path and query)
  std::string Url;
  net::Headers Headers;  // sent in this order; Host and Content-Length are added by the transport
  std::string Body;      // sent when non-empty or when hasBody is set
  bool HasBody = false;
};

struct Response {
  int Status = 0;
  net::Headers Headers;
  std::string Body;
  bool Shown = false;  // a dry run showed the request; nothing was sent

  // First value of a header, compared case-insensitively; empty when absent.
  std::string header(std::string_view name) const;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and reads the whole answer before the deadline. Any
  // status is an answer (no redirects are followed); errors are transport
  // failures with a message naming the host and what failed (kind ErrorKind::NoAnswer
  // when no answer began).
  virtual util::Result<Response> send(const Request& req, util::Deadline deadline) = 0;
};

// The process-wide client (created on first use). Connections are kept alive
// and reused per origin. Configuration comes from the environment when the
// client is created: HTTPS_PROXY/HTTP_PROXY/NO_PROXY (upper case before lower
// case) and VORN_CA_BUNDLE, a PEM file of trusted CAs used instead of the
// system trust store.
HttpClient& processClient();

// The certificates a client trusts: those of VORN_CA_BUNDLE (read when this
// is made), or the system's. They are loaded on a client's first TLS
// connection, once for all the clients that share the store, and they verify
// their peers against it one at a time, so clients on several threads may
// share it.
class TrustStore;
std::shared_ptr<TrustStore> newTrustStore();

// A fresh client with its own connections and TLS context, configured like
// processClient(); it trusts `trust`, or a store of its own when none is
// given.
std::unique_ptr<HttpClient> newHttpClient(std::shared_ptr<TrustStore> trust = nullptr);

}  // namespace vorn::net
