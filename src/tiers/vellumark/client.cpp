/*
 * Sends JSON requests for the vellumark tier, signed when credentials are set, and turns failures
 * into Error values. clientFromRuntime fills a Client, requestFunc wraps a copy of it in a
 * callable, and each call ends in Do, which builds, signs and sends. A status outside 2xx passes
 * through APIError, whose tier tag isAPIError checks for.
 */
#include "tiers/vellumark/client.h"

#include "tiers/client_common.h"

#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::vellumark {
namespace {

constexpr std::string_view kTier = "vellumark";


}  // namespace

// Status 404 with body `gone` gives `vellumark request failed: HTTP 404: gone`; a blank body adds
// nothing after the number.
std::string APIError::message() const {
  std::string m = "vellumark request failed: HTTP " + std::to_string(StatusCode);
  if (!text::isBlank(Body)) m += ": " + Body;
  return m;
}

Error APIError::toError() const {
  Error e(message(), ErrorKind::API);
  e.status = StatusCode;
  e.code = std::string(kTier);
  return e;
}

// Both tests are needed: the kind alone would also match API errors carrying another tier's code.
bool isAPIError(const Error& err) {
  return err.is(ErrorKind::API) && err.code == kTier;
}

// With all three credential fields empty the request goes out unsigned. Otherwise key id and
// secret must both be non-blank, and a session token must be present exactly when the key id
// starts with ASIA, ignoring case and outer spaces.
Status Client::authorize(net::Request& req, const signing::Target& target,
                         std::string_view body) const {
  if (AccessKeyID.empty() && SecretAccessKey.empty() && SessionToken.empty()) return Status::Ok();
  if (text::isBlank(AccessKeyID) || text::isBlank(SecretAccessKey))
    return Error("access key id and secret access key are required for signed CLI auth");
  bool temporary = text::startsWith(text::toUpper(text::trimSpace(AccessKeyID)), "ASIA");
  bool token = !text::isBlank(SessionToken);
  if (temporary && !token) return Error("session token is required for workforce STS credentials");
  if (!temporary && token)
    return Error("session token requires an ASIA workforce STS access key id");
  signing::VORNHMACSigner signer{{AccessKeyID, SecretAccessKey, SessionToken},
                                 ScopeRegion,
                                 ScopeService,
                                 "fabrion",
                                 signing::Form::Nonce,
                                 now,
                                 nonce};
  signer.sign(req, target, body);
  return Status::Ok();
}

Result<std::string> Client::Do(Deadline deadline, std::string_view method,
                               const std::string& pathWithQuery,
                               const std::optional<std::string>& body,
                               const std::optional<HeaderMap>& headers) const {
  if (text::isBlank(BaseURL)) return Error("vellumark API base URL is required");
  // Every call builds and signs a new request, so none carries over a signature from an earlier
  // call.
  auto prepare = [&]() -> Result<net::Request> {
    auto prepared =
        tiers::newJSONRequest(BaseURL, method, pathWithQuery, body, "vorn-vellumark-cli");
    if (!prepared) return prepared.error();
    net::Request& req = prepared->req;
    if (headers) {
      for (const auto& [name, value] : *headers) {
        if (text::isBlank(name) || text::isBlank(value)) continue;
        // The transport derives Host from the URL; a Host entry would make the
        // signed host differ from the one the URL names.
        if (text::toLower(name) == "host") continue;
        signing::setHeader(req.headers, name, value);
      }
    }
    // Signing comes after the caller's headers are in place, so the signer sees the request with
    // them.
    if (Status st = authorize(req, prepared->target, req.body); !st) return st.error();
    return std::move(req);
  };

  net::HttpClient& http = HTTP ? *HTTP : net::processClient();
  auto resp = net::sendWithRetries(http, deadline, Retry, prepare);
  if (!resp) return resp.error();
  // A blank 2xx body is returned as an empty string; 300 and above, like anything below 200,
  // becomes an error.
  if (resp->status >= 200 && resp->status <= 299) {
    if (text::isBlank(resp->body)) return std::string();
    return std::move(resp->body);
  }
  return APIError{resp->status, std::move(resp->body)}.toError();
}

// The lambda holds its own copy of the client, so later changes to this object's fields don't
// reach it.
RequestFn Client::requestFunc() const {
  return
      [c = *this](Deadline d, std::string_view method, const std::string& path,
                  const std::optional<std::string>& body, const std::optional<HeaderMap>& headers) {
        return c.Do(d, method, path, body, headers);
      };
}

Client clientFromRuntime(const ext::Runtime& rt, std::string scopeService) {
  Client c;
  c.BaseURL = rt.Profile.APIBaseURL;
  c.AccessKeyID = rt.Credential.AccessKeyID;
  c.SecretAccessKey = rt.Credential.SecretAccessKey;
  c.SessionToken = rt.Credential.SessionToken;
  c.ScopeService = std::move(scopeService);
  c.ScopeRegion = rt.Profile.Region;
  c.HTTP = rt.HTTP;
  c.Retry = rt.Retry;
  return c;
}

}  // namespace vorn::vellumark
