// The signed JSON client every tier uses. What differs between the tiers is
// data: one TierPolicy row per tier says how requests are identified, signed
// and answered; the request, header merge, 2xx check and API error are
// written once here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "credentials/runtime.h"
#include "dispatch/request.h"
#include "net/http.h"
#include "net/retry.h"
#include "signing/signer.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::tiers {

// "HTTP <status>", plus ": " and the body unchanged unless it is blank.
std::string plainErrorDetail(int status, const std::string& body);

// When a request carries a signature.
enum class SigningStarts {
  WithAccessKeyID,  // the access key id is not blank; otherwise the bearer token, if any
  WithAnyKeyPart,   // any of key id, secret and session token is non-empty
  Always,           // every request; an incomplete key is refused before anything is built
};

// Which caller headers join the request (a Host entry never does: the signed
// host is the URL's).
enum class ExtraHeaders { SkipBlankValue, SkipBlankNameOrValue, All };

enum class Signature { Plain, Nonce, Identity };

struct TierPolicy {
  std::string_view name;         // API error code and first word of its message
  std::string_view messageWord;  // first word of the client's own messages
  std::string_view userAgent;
  Signature signature;
  // Scope service when the client names none; for the identity signature the
  // path decides instead (serviceForPath).
  std::string_view defaultService;
  std::string (*serviceForPath)(std::string_view pathWithQuery);
  bool bearer;  // sends the bearer token when it does not sign
  SigningStarts signingStarts;
  std::string_view incompleteCredential;  // key id or secret blank
  // Pairing of a temporary key id with a session token; empty: not checked.
  std::string_view temporaryWithoutToken;
  std::string_view tokenWithoutTemporary;
  ExtraHeaders extraHeaders;
  bool accountHeader;  // sends the trimmed account id as X-Account-Id
  bool answersJSON;    // a non-blank 2xx body must be JSON
  // The API error text after "<name> request failed: ".
  std::string (*errorDetail)(int status, const std::string& body);
};

// What one client sends with: the runtime's profile and credential, the HTTP
// client and the injectable clock, nonce and retry policy.
struct ClientConfig {
  std::string BaseURL;
  std::string AccountID;  // sent as X-Account-Id where the tier does, when not blank
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Region;               // empty: "ap-northeast-1"
  std::string ScopeService;         // empty: the tier's default
  net::HttpClient* HTTP = nullptr;  // not owned; null: the process-wide client
  signing::ClockFn now;             // empty: system clock
  signing::NonceFn nonce;           // empty: signing::newNonce()
  net::RetryPolicy Retry;           // default: one attempt
  std::string Token;                // bearer token, for tiers that send one
};

// Base URL and region of the runtime's profile, keys, bearer token and account
// id of its credential, its HTTP client and retry policy; each tier reads only
// what its row uses.
ClientConfig configFromRuntime(const ext::Runtime& rt);

// Sends method BaseURL+pathWithQuery with the body (none or empty: no
// content) and the extra headers; returns the 2xx body ("" when it is blank)
// or the error. Nothing is sent when the base URL or the credential is
// refused.
Result<std::string> send(const TierPolicy& tier, const ClientConfig& c, Deadline deadline,
                         std::string_view method, const std::string& pathWithQuery,
                         const std::optional<std::string>& body,
                         const std::optional<dispatch::Headers>& headers);

// A non-2xx answer as an Error: kind API, code the tier's name, status set,
// message "<name> request failed: " + the tier's error detail.
Error apiError(const TierPolicy& tier, int status, const std::string& body);

// True when err is (or wraps) an API error of the tier; err.status is its status.
bool isAPIError(const TierPolicy& tier, const Error& err);

// The client of one tier.
template <const TierPolicy& Tier>
struct Client : ClientConfig {
  Result<std::string> Do(Deadline deadline, std::string_view method,
                         const std::string& pathWithQuery, const std::optional<std::string>& body,
                         const std::optional<dispatch::Headers>& headers) const {
    return send(Tier, *this, deadline, method, pathWithQuery, body, headers);
  }

  // Do as a function holding a copy of this client.
  dispatch::RequestFunc requestFunc() const {
    return [c = *this](Deadline d, std::string_view method, const std::string& path,
                       const std::optional<std::string>& body,
                       const std::optional<dispatch::Headers>& headers) {
      return c.Do(d, method, path, body, headers);
    };
  }
};

// The client of one tier command: configFromRuntime with the scope service
// given (empty: the tier's default).
template <const TierPolicy& Tier>
Client<Tier> clientFromRuntime(const ext::Runtime& rt, std::string scopeService = {}) {
  Client<Tier> c{configFromRuntime(rt)};
  c.ScopeService = std::move(scopeService);
  return c;
}

}  // namespace vorn::tiers
