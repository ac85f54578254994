// The VORN-HMAC-SHA256 request signature: the plain form (marketplace tier),
// the nonce form (device-platform tier) and the identity variant (identity
// tier). Signing adds X-Vorn-Date, X-Vorn-Content-Sha256, X-Vorn-Nonce (nonce
// and identity forms), X-Vorn-Security-Token (with a session token) and
// Authorization to the request; the secret access key is never sent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "text/instant.h"
#include "util/result.h"

namespace vorn::signing {

// Injectable time and nonce sources; empty means the system clock and
// newNonce() respectively.
using ClockFn = std::function<text::Instant()>;
using NonceFn = std::function<std::string()>;

// The parts of a request URL that are signed.
struct Target {
  std::string HostPort;  // host, plus ":" and the port when the URL names one
  std::string Path;      // decoded path; may be empty
  std::string RawQuery;  // encoded query without "?"
};

// Reads an absolute URL; fails with the URL reader's message, also for a
// malformed percent-escape in the path.
util::Result<Target> parseTarget(std::string_view url);

// One signed header: lower-case name and the value as it is signed.
struct SignedHeader {
  std::string Name;
  std::string Value;
};

// Names joined by ";".
std::string signedHeaderList(const std::vector<SignedHeader>& headers);

// method LF path-or-"/" LF query LF (name:value LF)* LF signed-list LF hash.
// Header values are taken as given (already normalised).
std::string canonicalRequest(std::string_view method, std::string_view decodedPath,
                             std::string_view canonicalQuery,
                             const std::vector<SignedHeader>& headers,
                             std::string_view payloadHash);

// "VORN-HMAC-SHA256 Credential=<id>/<date>/<region>/<service>/vorn4_request,
// SignedHeaders=<list>, Signature=<hex>".
std::string authorizationValue(std::string_view accessKeyID, std::string_view date,
                               std::string_view region, std::string_view service,
                               std::string_view signedHeaders, std::string_view signature);

// What a request is signed with. The runtime credential of a command is one
// of these (with what else it carries), handed to the signer as it is.
struct Credentials {
  std::string AccessKeyID;      // used unchanged
  std::string SecretAccessKey;  // used unchanged, never sent
  std::string SessionToken;     // empty for static keys
};

// How a caller reads an access key id before testing its prefix; each caller
// keeps the reading it has always applied, since callers differ on whether a
// padded or lower-case id counts.
enum class KeyIDReading { Exact, IgnoreCase, TrimmedIgnoreCase };

// True for a temporary access key id: one starting with "ASIA" as read.
bool isTemporaryKeyID(std::string_view accessKeyID, KeyIDReading reading);

enum class Form { Plain, Nonce };

// Signer of the marketplace (plain) and device-platform (nonce) clients. The
// caller has already refused incomplete credentials; signing cannot fail (the
// nonce form stops the process when the random source fails, see nonce.h).
struct VORNHMACSigner {
  Credentials Cred;
  std::string Region;          // empty: "ap-northeast-1"
  std::string Service;         // empty: defaultService
  std::string DefaultService;  // "emporo" or "fabrion"
  signing::Form Form = signing::Form::Plain;
  ClockFn Now;
  NonceFn Nonce;  // nonce form only

  // Signs req for the given target and body. The signed host is the request's
  // Host header when set and non-empty, else the URL's host.
  void sign(net::Request& req, const Target& target, std::string_view body) const;
};

// Signer of the identity client: the nonce form with the URL's host only,
// the identity header-value normalisation, the decoded and re-encoded query,
// and its own credential check.
struct AccessKeySigner {
  Credentials Cred;
  std::string Region;   // empty: "ap-northeast-1"
  std::string Service;  // empty: "identity"
  ClockFn Now;
  NonceFn Nonce;

  util::Status sign(net::Request& req, const Target& target, std::string_view body) const;
};

}  // namespace vorn::signing
