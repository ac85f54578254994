/*
 * Sends marketplace requests and turns each answer into a body or an API error. Client::Do builds
 * the request, adds the caller's headers and calls authorize inside a callback run by
 * net::sendWithRetries. authorize picks the plain signature when an access key id is present and
 * the bearer token otherwise. APIError carries a failed status and body until toError makes them a
 * general Error, which isAPIError can recognize later.
 */
#include "tiers/emporo/client.h"

#include "tiers/client_common.h"

#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::emporo {
namespace {

constexpr std::string_view kTier = "emporo";


}  // namespace

// The body is appended untrimmed: status 409 with "busy" gives "emporo request failed: HTTP 409:
// busy".
std::string APIError::message() const {
  std::string m = "emporo request failed: HTTP " + std::to_string(StatusCode);
  if (!text::isBlank(Body)) m += ": " + Body;
  return m;
}

Error APIError::toError() const {
  Error e(message(), ErrorKind::API);
  e.status = StatusCode;
  e.code = std::string(kTier);
  return e;
}

bool isAPIError(const Error& err) {
  return err.is(ErrorKind::API) && err.code == kTier;
}

Status Client::authorize(net::Request& req, const signing::Target& target,
                         std::string_view body) const {
  // The key id alone decides the branch. Once it is not blank, a missing secret is an error and
  // never falls back to the bearer token.
  if (!text::isBlank(AccessKeyID)) {
    if (text::isBlank(SecretAccessKey))
      return Error("emporo signed credential is missing its secret access key");
    // Trimming and upper-casing apply to this test only: " asia1" counts as temporary, yet the
    // signer receives AccessKeyID as configured.
    bool temporary = text::startsWith(text::toUpper(text::trimSpace(AccessKeyID)), "ASIA");
    bool token = !text::isBlank(SessionToken);
    // A long-lived key without a token skips this block; past it, the two checks leave only the
    // temporary key with its token.
    if (temporary || token) {
      if (!token) return Error("emporo workforce STS credential requires a session token");
      if (!temporary) return Error("emporo session token requires an ASIA access key");
    }
    signing::VORNHMACSigner signer{{AccessKeyID, SecretAccessKey, SessionToken},
                                   ScopeRegion,
                                   ScopeService,
                                   "emporo",
                                   signing::Form::Plain,
                                   now,
                                   nullptr};
    signer.sign(req, target, body);
    return Status::Ok();
  }
  if (!Token.empty()) signing::setHeader(req.headers, "Authorization", "Bearer " + Token);
  return Status::Ok();
}

Result<std::string> Client::Do(Deadline deadline, std::string_view method,
                               const std::string& pathWithQuery,
                               const std::optional<std::string>& body,
                               const std::optional<HeaderMap>& headers) const {
  if (text::isBlank(BaseURL)) return Error("emporo API base URL is required");
  auto prepare = [&]() -> Result<net::Request> {
    auto prepared = tiers::newJSONRequest(BaseURL, method, pathWithQuery, body, "vorn-emporo-cli");
    if (!prepared) return prepared.error();
    net::Request& req = prepared->req;
    if (headers) {
      for (const auto& [name, value] : *headers) {
        if (text::isBlank(value)) continue;
        // The transport derives Host from the URL; a Host entry would make the
        // signed host differ from the one the URL names.
        if (text::toLower(name) == "host") continue;
        signing::setHeader(req.headers, name, value);
      }
    }
    // Runs after the header loop, so the signer works on the request with the caller's headers
    // included.
    if (Status st = authorize(req, prepared->target, req.body); !st) return st.error();
    return std::move(req);
  };

  net::HttpClient& http = HTTP ? *HTTP : net::processClient();
  auto resp = net::sendWithRetries(http, deadline, Retry, prepare);
  if (!resp) return resp.error();
  // A blank 2xx body, such as that of a 204, becomes an empty string; other bodies are returned
  // without a format check.
  if (resp->status >= 200 && resp->status <= 299) {
    if (text::isBlank(resp->body)) return std::string();
    return std::move(resp->body);
  }
  return APIError{resp->status, std::move(resp->body)}.toError();
}

// The lambda holds its own copy of the client, so it stays usable after this object is gone,
// though the HTTP pointer in the copy is still borrowed.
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
  c.Token = rt.Credential.BearerToken;
  c.AccessKeyID = rt.Credential.AccessKeyID;
  c.SecretAccessKey = rt.Credential.SecretAccessKey;
  c.SessionToken = rt.Credential.SessionToken;
  c.ScopeService = std::move(scopeService);
  c.ScopeRegion = rt.Profile.Region;
  c.HTTP = rt.HTTP;
  c.Retry = rt.Retry;
  return c;
}

}  // namespace vorn::emporo
