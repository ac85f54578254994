// HTTP client of the identity tier: every request is signed (identity variant
// of VORN-HMAC-SHA256), carries the caller's account id, and must answer JSON.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "credentials/runtime.h"
#include "net/http.h"
#include "net/retry.h"
#include "signing/signer.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::pelmo {

using HeaderMap = std::map<std::string, std::string>;
using RequestFn = std::function<Result<std::string>(
    Deadline, std::string_view method, const std::string& pathWithQuery,
    const std::optional<std::string>& body, const std::optional<HeaderMap>& headers)>;

// A non-2xx answer. As an Error it has kind "api", code "pelmo", status set
// and the message below.
struct APIError {
  int StatusCode = 0;
  std::string Body;  // exactly as received

  // "pelmo request failed: " + the rendered JSON error body (plus a
  // "raw body:" line when the body has keys beyond the known four), or
  // "HTTP <status>[: <body>]" when the body is blank or cannot be rendered.
  std::string message() const;
  Error toError() const;
};

// True when err is (or wraps) an identity APIError; err.status is its status.
bool isAPIError(const Error& err);

// One line from the platform's JSON error body {timestamp, status, error,
// message}: "HTTP <code>: <message>", "HTTP <code> <error>: <message>" or
// "HTTP <code> <error>", with code the body's status when non-zero, else
// httpStatus. Empty text when the body is not such an object or has neither
// error nor message. The flag is false when the object has any other key.
std::pair<std::string, bool> renderErrorBody(std::string_view body, int httpStatus);

// "audit" for paths under the audit API, "identity" for everything else.
std::string ScopeServiceForPath(std::string_view path);

struct Client {
  std::string BaseURL;
  std::string AccountID;  // sent as X-Account-Id when not blank
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Region;               // empty: "ap-northeast-1"
  std::string ScopeService;         // blank: chosen from the path
  net::HttpClient* HTTP = nullptr;  // not owned; null: the process-wide client
  signing::ClockFn now;             // empty: system clock
  signing::NonceFn nonce;           // empty: signing::newNonce()
  net::RetryPolicy Retry;           // default: one attempt

  // Sends method BaseURL+pathWithQuery, signed; returns the 2xx JSON body
  // unchanged ("" when blank) or the error. Nothing is sent without a base
  // URL or a complete access key.
  Result<std::string> Do(Deadline deadline, std::string_view method,
                         const std::string& pathWithQuery, const std::optional<std::string>& body,
                         const std::optional<HeaderMap>& headers) const;

  // Do as a function holding a copy of this client.
  RequestFn requestFunc() const;
};

// The client of one identity command: base URL and region of the runtime's
// profile, account id and keys of its credential, its HTTP client.
Client clientFromRuntime(const ext::Runtime& rt);

}  // namespace vorn::pelmo
