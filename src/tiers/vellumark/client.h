// HTTP client of the device-platform tier: one signed JSON request per call.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/runtime.h"
#include "net/http.h"
#include "net/retry.h"
#include "signing/signer.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::vellumark {

using HeaderMap = std::map<std::string, std::string>;
using RequestFn = std::function<Result<std::string>(
    Deadline, std::string_view method, const std::string& pathWithQuery,
    const std::optional<std::string>& body, const std::optional<HeaderMap>& headers)>;

// A non-2xx answer. As an Error it has kind "api", code "vellumark", status set
// and the message below.
struct APIError {
  int StatusCode = 0;
  std::string Body;  // exactly as received

  // "vellumark request failed: HTTP <status>[: <body>]"; the body is left out
  // when blank and otherwise written unchanged.
  std::string message() const;
  Error toError() const;
};

// True when err is (or wraps) a device-platform APIError; err.status is its status.
bool isAPIError(const Error& err);

struct Client {
  std::string BaseURL;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string ScopeService;         // empty: "fabrion"
  std::string ScopeRegion;          // empty: "ap-northeast-1"
  net::HttpClient* HTTP = nullptr;  // not owned; null: the process-wide client
  signing::ClockFn now;             // empty: system clock
  signing::NonceFn nonce;           // empty: signing::newNonce()
  net::RetryPolicy Retry;           // default: one attempt

  // Sends method BaseURL+pathWithQuery with the body (none or empty: no
  // content) and the extra headers; returns the 2xx body ("" when it is
  // blank) or the error. Nothing is sent when the base URL or the credential
  // is refused.
  Result<std::string> Do(Deadline deadline, std::string_view method,
                         const std::string& pathWithQuery, const std::optional<std::string>& body,
                         const std::optional<HeaderMap>& headers) const;

  // Do as a function holding a copy of this client.
  RequestFn requestFunc() const;

 private:
  Status authorize(net::Request& req, const signing::Target& target, std::string_view body) const;
};

// The client of one tier command: base URL and region of the runtime's
// profile, keys of its credential (its bearer token is not used), its HTTP
// client, and the scope service (the value of VORN_VELLUMARK_SCOPE, empty when
// unset).
Client clientFromRuntime(const ext::Runtime& rt, std::string scopeService);

}  // namespace vorn::vellumark
