/*
 * Sends requests for a tier, whose TierPolicy decides the headers, credential checks, signing and
 * error text. Client::send completes the request once, then gives sendWithRetries a callback that
 * copies and authorizes it for each attempt; answer turns the response into a result or an error.
 * completeRequest has to come before authorize, because the signers take the target it parses.
 */
#include "tiers/client.h"

#include "json/json.h"
#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::tiers {
namespace {

// The caller's headers as the tier takes them: blank ones dropped as its row
// says, and never a Host entry (the transport derives Host from the URL; a
// Host entry would make the signed host differ from the one the URL names).
net::Headers acceptedHeaders(const TierPolicy& tier, const net::Headers& headers) {
  net::Headers kept;
  for (const auto& [name, value] : headers) {
    // All keeps blank values; the other settings drop them. A blank name is dropped only under
    // SkipBlankNameOrValue.
    if (tier.ExtraHeaders != ExtraHeaders::All && text::isBlank(value)) continue;
    if (tier.ExtraHeaders == ExtraHeaders::SkipBlankNameOrValue && text::isBlank(name)) continue;
    if (text::toLower(name) == "host") continue;
    kept.emplace_back(name, value);
  }
  return kept;
}

// The request as sent before it is signed: the base URL (without trailing
// "/") joined to the path, Accept, User-Agent and, with a body,
// Content-Type, the account header where the tier sends one, then the
// caller's headers as the tier takes them.
util::Result<signing::Target> completeRequest(const TierPolicy& tier,
                                              const credentials::Runtime& rt, net::Request& req) {
  // req.Url arrives as path and query and leaves as the full URL: a base ending in "/api/" and the
  // path "/jobs" join as "/api/jobs".
  std::string url(text::trimTrailingSlashes(rt.Profile.APIBaseURL));
  url += req.Url;
  req.Url = std::move(url);
  auto target = signing::parseTarget(req.Url);
  if (!target) return target.error();
  // Sets the caller's headers aside, so the tier's own are set first and the caller's are applied
  // after them.
  net::Headers extra = std::move(req.Headers);
  req.Headers.clear();
  signing::setHeader(req.Headers, "Accept", "application/json");
  signing::setHeader(req.Headers, "User-Agent", std::string(tier.UserAgent));
  if (req.HasBody) signing::setHeader(req.Headers, "Content-Type", "application/json");
  // A blank account ID sends no header, even where the tier asks for one.
  if (std::string_view account = text::trimSpace(rt.Credential.AccountID);
      tier.AccountHeader && !account.empty()) {
    signing::setHeader(req.Headers, "X-Account-Id", std::string(account));
  }
  for (const auto& [name, value] : acceptedHeaders(tier, extra)) {
    signing::setHeader(req.Headers, name, value);
  }
  return target;
}

// Decides whether a request is signed at all; whether the key is complete is for checkCredential
// to say.
bool signs(const TierPolicy& tier, const signing::Credentials& c) {
  switch (tier.SigningStarts) {
    case SigningStarts::WithAccessKeyID:
      return !text::isBlank(c.AccessKeyID);
    case SigningStarts::WithAnyKeyPart:
      // Tests for empty, not blank, so a key of blanks alone still starts signing and is then
      // refused as incomplete instead of falling back to the bearer token.
      return !c.AccessKeyID.empty() || !c.SecretAccessKey.empty() || !c.SessionToken.empty();
    case SigningStarts::Always:
      return true;
  }
  return true;
}

util::Status checkCredential(const TierPolicy& tier, const signing::Credentials& c) {
  if (text::isBlank(c.AccessKeyID) || text::isBlank(c.SecretAccessKey))
    return util::Error(std::string(tier.IncompleteCredential));
  // A tier without this message skips the pairing check below. With it, a temporary key ID and a
  // session token must come together, and either one alone is an error.
  if (tier.TemporaryWithoutToken.empty()) return {};
  bool temporary =
      signing::isTemporaryKeyID(c.AccessKeyID, signing::KeyIDReading::TrimmedIgnoreCase);
  bool token = !text::isBlank(c.SessionToken);
  if (temporary && !token) return util::Error(std::string(tier.TemporaryWithoutToken));
  if (!temporary && token) return util::Error(std::string(tier.TokenWithoutTemporary));
  return {};
}

util::Status sign(const Client& c, net::Request& req, const signing::Target& target,
                  std::string_view pathWithQuery) {
  const TierPolicy& tier = c.Tier;
  const credentials::Runtime& rt = c.Runtime;
  if (tier.Signature == Signature::Identity) {
    // A service set on the client wins; a blank one is replaced by the tier's choice for the path.
    std::string service(text::trimSpace(c.ScopeService));
    if (service.empty()) service = tier.ServiceForPath(pathWithQuery);
    signing::AccessKeySigner signer{rt.Credential, rt.Profile.Region, std::move(service), c.Now,
                                    c.Nonce};
    return signer.sign(req, target, req.Body);
  }
  // Any signature kind other than Identity and Nonce is signed in the Plain form.
  signing::Form form =
      tier.Signature == Signature::Nonce ? signing::Form::Nonce : signing::Form::Plain;
  signing::VORNHMACSigner signer{rt.Credential,  rt.Profile.Region,
                                 c.ScopeService, std::string(tier.DefaultService),
                                 form,           c.Now,
                                 c.Nonce};
  signer.sign(req, target, req.Body);
  return {};
}

// Signature, bearer token or nothing, as the tier's row says.
util::Status authorize(const Client& c, net::Request& req, const signing::Target& target,
                       std::string_view pathWithQuery) {
  const TierPolicy& tier = c.Tier;
  const credentials::RuntimeCredential& cred = c.Runtime.Credential;
  if (!signs(tier, cred)) {
    // The bearer token is used only when the tier does not sign, so a key that starts signing
    // takes precedence. With neither, the request goes out without this header.
    if (tier.Bearer && !cred.BearerToken.empty())
      signing::setHeader(req.Headers, "Authorization", "Bearer " + cred.BearerToken);
    return {};
  }
  // A tier that always signs refused an incomplete key before building anything.
  if (tier.SigningStarts != SigningStarts::Always) {
    if (util::Status st = checkCredential(tier, cred); !st) return st;
  }
  return sign(c, req, target, pathWithQuery);
}

util::Result<dispatch::Answer> answer(const TierPolicy& tier, net::Response resp) {
  // Comes before the status test, so a response marked Shown is never turned into an error here
  // and its body is not passed on.
  if (resp.Shown) return dispatch::Answer{.Body = {}, .Shown = true};
  if (resp.Status < 200 || resp.Status > 299) return apiError(tier, resp.Status, resp.Body);
  // Comes before the JSON test, because an empty body is not valid JSON but is a proper answer,
  // for example to a 204.
  if (text::isBlank(resp.Body)) return dispatch::Answer{};
  if (tier.AnswersJSON && !json::valid(resp.Body))
    return util::Error(std::string(tier.MessageWord) + " returned non-JSON response");
  return dispatch::Answer{.Body = std::move(resp.Body)};
}

}  // namespace

util::Result<dispatch::Answer> Client::send(util::Deadline deadline, net::Request request) const {
  const credentials::Runtime& rt = Runtime;
  if (text::isBlank(rt.Profile.APIBaseURL))
    return util::Error(std::string(Tier.MessageWord) + " API base URL is required");
  // Such a tier fails here, before the URL is parsed or anything is sent; the others are checked
  // in authorize once signs has said yes.
  if (Tier.SigningStarts == SigningStarts::Always) {
    if (util::Status st = checkCredential(Tier, rt.Credential); !st) return st.error();
  }
  // Copied now because completeRequest overwrites Url with the full URL, while ServiceForPath is
  // given the path alone.
  const std::string pathWithQuery = request.Url;
  auto target = completeRequest(Tier, rt, request);
  if (!target) return target.error();
  // Each attempt is signed afresh: a new date and nonce, the same request.
  auto prepare = [&]() -> util::Result<net::Request> {
    // Working on a copy leaves `request` unsigned, so headers from one attempt do not carry over
    // into the next.
    net::Request attempt = request;
    if (util::Status st = authorize(*this, attempt, *target, pathWithQuery); !st) return st.error();
    return attempt;
  };
  // The runtime's own client is used when set, otherwise the one shared by the process.
  net::HttpClient& http = rt.HTTP ? *rt.HTTP : net::processClient();
  auto resp = net::sendWithRetries(http, deadline, rt.Retry, prepare);
  if (!resp) return resp.error();
  return answer(Tier, std::move(*resp));
}

dispatch::RequestFunc Client::requestFunc() const {
  // Captures a copy of the client, so the returned function does not depend on this object staying
  // alive.
  return [c = *this](util::Deadline d, net::Request r) { return c.send(d, std::move(r)); };
}

// Status 404 gives "HTTP 404" with a blank body and "HTTP 404: gone" with the body "gone".
std::string plainErrorDetail(int status, const std::string& body) {
  std::string m = "HTTP " + std::to_string(status);
  if (!text::isBlank(body)) m += ": " + body;
  return m;
}

util::Error apiError(const TierPolicy& tier, int status, const std::string& body) {
  std::string m(tier.Name);
  m += " request failed: ";
  m += tier.ErrorDetail(status, body);
  util::Error e(std::move(m), util::ErrorKind::API);
  e.Status = status;
  // isAPIError recognises a tier's errors by this name, so the two must stay in step.
  e.Code = std::string(tier.Name);
  return e;
}

bool isAPIError(const TierPolicy& tier, const util::Error& err) {
  // The kind alone would also match API errors of other tiers.
  return err.is(util::ErrorKind::API) && err.Code == tier.Name;
}

}  // namespace vorn::tiers
