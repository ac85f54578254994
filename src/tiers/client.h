// The signed JSON client every tier uses. What differs between the tiers is
// data: one TierPolicy row per tier says how requests are identified, signed
// and answered; the request, header merge, 2xx check and API error are
// written once here.
#pragma once

#include <string>
#include <string_view>

#include "credentials/tier_runtime.h"
#include "dispatch/dispatch.h"
#include "net/http.h"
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
  std::string_view Name;         // API error code and first word of its message
  std::string_view MessageWord;  // first word of the client's own messages
  std::string_view UserAgent;
  tiers::Signature Signature;
  // Scope service when the client names none; for the identity signature the
  // path decides instead (ServiceForPath).
  std::string_view DefaultService;
  std::string (*ServiceForPath)(std::string_view pathWithQuery);
  bool Bearer;  // sends the bearer token when it does not sign
  tiers::SigningStarts SigningStarts;
  std::string_view IncompleteCredential;  // key id or secret blank
  // Pairing of a temporary key id with a session token; empty: not checked.
  std::string_view TemporaryWithoutToken;
  std::string_view TokenWithoutTemporary;
  tiers::ExtraHeaders ExtraHeaders;
  bool AccountHeader;  // sends the trimmed account id as X-Account-Id
  bool AnswersJSON;    // a non-blank 2xx body must be JSON
  // The API error text after "<Name> request failed: ".
  std::string (*ErrorDetail)(int status, const std::string& body);
};

// The client of one tier command: the runtime's profile (base URL, region),
// credential, HTTP client and retry policy, the scope service, and the
// injectable clock and nonce.
struct Client {
  const TierPolicy& Tier;
  const credentials::Runtime& Runtime;
  std::string ScopeService;  // empty: the tier's default
  signing::ClockFn Now;      // empty: system clock
  signing::NonceFn Nonce;    // empty: signing::newNonce()

  // Sends the request, whose url is the path with its query string, to the
  // base URL; returns the 2xx body ("" when it is blank) or the error.
  // Nothing is sent when the base URL or the credential is refused.
  util::Result<dispatch::Answer> send(util::Deadline deadline, net::Request request) const;

  // send as a function holding a copy of this client.
  dispatch::RequestFunc requestFunc() const;
};

// A non-2xx answer as an Error: kind API, code the tier's name, status set,
// message "<name> request failed: " + the tier's error detail.
util::Error apiError(const TierPolicy& tier, int status, const std::string& body);

// True when err is (or wraps) an API error of the tier; err.status is its status.
bool isAPIError(const TierPolicy& tier, const util::Error& err);

}  // namespace vorn::tiers
