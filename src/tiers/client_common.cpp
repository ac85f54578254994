/*
 * Turns a tier's policy row and a client's configuration into one HTTP exchange. send checks the
 * base URL, then gives net::sendWithRetries a callback that builds the request, merges the
 * caller's headers and authorizes the result; answer then maps the response to a body or an Error.
 * Authorization comes last in that chain because the signer is handed the request with its headers
 * and body already in place. Choices between tiers are read from the policy row, so the functions
 * keep no state of their own between calls.
 */
#include "tiers/client_common.h"

#include "json/json.h"
#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::tiers {
namespace {

// base without trailing "/" followed by path.
std::string joinURL(std::string_view base, std::string_view path) {
  // Only the base is trimmed and no separator is added: "base//" with "/v1/items" gives
  // "base/v1/items", while "v1/items" would give "basev1/items".
  std::string url(text::trimTrailingSlashes(base));
  url += path;
  return url;
}

// The target is parsed from the very URL stored in req, and the two travel together so that the
// signature covers the URL being sent.
struct JSONRequest {
  net::Request req;
  signing::Target target;
};

// Method and URL, the body when non-empty, Accept and User-Agent, and
// Content-Type when a body is sent; fails when the URL cannot be read.
Result<JSONRequest> newJSONRequest(std::string_view baseURL, std::string_view method,
                                   const std::string& pathWithQuery,
                                   const std::optional<std::string>& body,
                                   std::string_view userAgent) {
  net::Request req;
  req.method = std::string(method);
  req.url = joinURL(baseURL, pathWithQuery);
  auto target = signing::parseTarget(req.url);
  if (!target) return target.error();
  // An empty body counts as no body: hasBody is left alone, no Content-Type is set, and the signer
  // later receives an empty string.
  if (body && !body->empty()) {
    req.body = *body;
    req.hasBody = true;
  }
  signing::setHeader(req.headers, "Accept", "application/json");
  signing::setHeader(req.headers, "User-Agent", std::string(userAgent));
  if (req.hasBody) signing::setHeader(req.headers, "Content-Type", "application/json");
  return JSONRequest{std::move(req), std::move(*target)};
}

void mergeHeaders(const TierPolicy& tier, net::Request& req,
                  const std::optional<dispatch::Headers>& headers) {
  if (!headers) return;
  for (const auto& [name, value] : *headers) {
    // All lets blank values through. SkipBlankNameOrValue needs this test as well as the next one,
    // since each drops one half of the pair.
    if (tier.extraHeaders != ExtraHeaders::All && text::isBlank(value)) continue;
    if (tier.extraHeaders == ExtraHeaders::SkipBlankNameOrValue && text::isBlank(name)) continue;
    // The transport derives Host from the URL; a Host entry would make the
    // signed host differ from the one the URL names.
    if (text::toLower(name) == "host") continue;
    signing::setHeader(req.headers, name, value);
  }
}

// The rules differ for a half-filled credential. A secret without a key id starts signing under
// WithAnyKeyPart, so checkCredential then reports it; under WithAccessKeyID it is ignored and the
// bearer branch is taken.
bool signs(const TierPolicy& tier, const ClientConfig& c) {
  switch (tier.signingStarts) {
    case SigningStarts::WithAccessKeyID:
      return !text::isBlank(c.AccessKeyID);
    case SigningStarts::WithAnyKeyPart:
      return !c.AccessKeyID.empty() || !c.SecretAccessKey.empty() || !c.SessionToken.empty();
    case SigningStarts::Always:
      return true;
  }
  return true;
}

Status checkCredential(const TierPolicy& tier, const ClientConfig& c) {
  if (text::isBlank(c.AccessKeyID) || text::isBlank(c.SecretAccessKey))
    return Error(std::string(tier.incompleteCredential));
  // An empty temporaryWithoutToken switches off the pairing test in both directions,
  // tokenWithoutTemporary included.
  if (tier.temporaryWithoutToken.empty()) return Status::Ok();
  bool temporary =
      signing::isTemporaryKeyID(c.AccessKeyID, signing::KeyIDReading::TrimmedIgnoreCase);
  bool token = !text::isBlank(c.SessionToken);
  // A temporary key id and a session token must come together: both or neither passes, and either
  // one alone has its own message.
  if (temporary && !token) return Error(std::string(tier.temporaryWithoutToken));
  if (!temporary && token) return Error(std::string(tier.tokenWithoutTemporary));
  return Status::Ok();
}

Status sign(const TierPolicy& tier, const ClientConfig& c, net::Request& req,
            const signing::Target& target, const std::string& pathWithQuery) {
  signing::Credentials cred{c.AccessKeyID, c.SecretAccessKey, c.SessionToken};
  if (tier.signature == Signature::Identity) {
    std::string service(text::trimSpace(c.ScopeService));
    // A blank scope service is derived from the path, so a row with the Identity signature needs a
    // non-null serviceForPath.
    if (service.empty()) service = tier.serviceForPath(pathWithQuery);
    signing::AccessKeySigner signer{std::move(cred), c.Region, std::move(service), c.now, c.nonce};
    return signer.sign(req, target, req.body);
  }
  signing::Form form =
      tier.signature == Signature::Nonce ? signing::Form::Nonce : signing::Form::Plain;
  signing::VORNHMACSigner signer{
      std::move(cred), c.Region, c.ScopeService, std::string(tier.defaultService), form,
      c.now,           c.nonce};
  signer.sign(req, target, req.body);
  return Status::Ok();
}

// Signature, bearer token or nothing, as the tier's row says.
Status authorize(const TierPolicy& tier, const ClientConfig& c, net::Request& req,
                 const signing::Target& target, const std::string& pathWithQuery) {
  if (!signs(tier, c)) {
    // With no bearer support or an empty token the request still goes out, without an
    // Authorization header from here, and the status is Ok.
    if (tier.bearer && !c.Token.empty())
      signing::setHeader(req.headers, "Authorization", "Bearer " + c.Token);
    return Status::Ok();
  }
  // A tier that always signs refused an incomplete key before building anything.
  if (tier.signingStarts != SigningStarts::Always) {
    if (Status st = checkCredential(tier, c); !st) return st;
  }
  return sign(tier, c, req, target, pathWithQuery);
}

Result<std::string> answer(const TierPolicy& tier, net::Response resp) {
  // The status is tested before the JSON check, so an error body of any format reaches apiError
  // unchanged.
  if (resp.status < 200 || resp.status > 299) return apiError(tier, resp.status, resp.body);
  if (text::isBlank(resp.body)) return std::string();
  if (tier.answersJSON && !json::valid(resp.body))
    return Error(std::string(tier.messageWord) + " returned non-JSON response");
  // The explicit move is needed because a member of a parameter is not moved implicitly on return;
  // without it the body would be copied.
  return std::move(resp.body);
}

}  // namespace

Result<std::string> send(const TierPolicy& tier, const ClientConfig& c, Deadline deadline,
                         std::string_view method, const std::string& pathWithQuery,
                         const std::optional<std::string>& body,
                         const std::optional<dispatch::Headers>& headers) {
  if (text::isBlank(c.BaseURL))
    return Error(std::string(tier.messageWord) + " API base URL is required");
  if (tier.signingStarts == SigningStarts::Always) {
    if (Status st = checkCredential(tier, c); !st) return st.error();
  }
  // Captures by reference, so the callback may run only while this call's arguments are alive.
  auto prepare = [&]() -> Result<net::Request> {
    auto prepared = newJSONRequest(c.BaseURL, method, pathWithQuery, body, tier.userAgent);
    if (!prepared) return prepared.error();
    net::Request& req = prepared->req;
    if (std::string_view account = text::trimSpace(c.AccountID);
        tier.accountHeader && !account.empty())
      signing::setHeader(req.headers, "X-Account-Id", std::string(account));
    // Merged after the defaults and the account id but before authorize, so that signing sees the
    // final set of caller headers.
    mergeHeaders(tier, req, headers);
    if (Status st = authorize(tier, c, req, prepared->target, pathWithQuery); !st)
      return st.error();
    return std::move(req);
  };

  net::HttpClient& http = c.HTTP ? *c.HTTP : net::processClient();
  auto resp = net::sendWithRetries(http, deadline, c.Retry, prepare);
  if (!resp) return resp.error();
  return answer(tier, std::move(*resp));
}

// ScopeService, now and nonce keep their empty defaults. HTTP is a borrowed pointer, so the
// runtime's client must outlive every copy of this configuration.
ClientConfig configFromRuntime(const ext::Runtime& rt) {
  ClientConfig c;
  c.BaseURL = rt.Profile.APIBaseURL;
  c.AccountID = rt.Credential.AccountID;
  c.AccessKeyID = rt.Credential.AccessKeyID;
  c.SecretAccessKey = rt.Credential.SecretAccessKey;
  c.SessionToken = rt.Credential.SessionToken;
  c.Region = rt.Profile.Region;
  c.HTTP = rt.HTTP;
  c.Retry = rt.Retry;
  c.Token = rt.Credential.BearerToken;
  return c;
}

// Status 404 with body "no item" gives "HTTP 404: no item"; a blank body leaves just "HTTP 404".
std::string plainErrorDetail(int status, const std::string& body) {
  std::string m = "HTTP " + std::to_string(status);
  if (!text::isBlank(body)) m += ": " + body;
  return m;
}

Error apiError(const TierPolicy& tier, int status, const std::string& body) {
  std::string m(tier.name);
  m += " request failed: ";
  m += tier.errorDetail(status, body);
  Error e(std::move(m), ErrorKind::API);
  e.status = status;
  // isAPIError compares this code with the tier's name, which tells one tier's API errors from
  // another's when the kind is the same.
  e.code = std::string(tier.name);
  return e;
}

bool isAPIError(const TierPolicy& tier, const Error& err) {
  return err.is(ErrorKind::API) && err.code == tier.name;
}

}  // namespace vorn::tiers
