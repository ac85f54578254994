#include "tiers/pelmo/client.h"

#include "tiers/client_common.h"

#include <boost/json.hpp>

#include "json/json.h"
#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::pelmo {
namespace {

constexpr std::string_view kTier = "pelmo";


// A string member: absent or null leaves it empty; any other type fails.
bool readString(const boost::json::object& o, std::string_view key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return true;
  if (!it->value().is_string()) return false;
  out = std::string(it->value().get_string());
  return true;
}

}  // namespace

std::pair<std::string, bool> renderErrorBody(std::string_view body, int httpStatus) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return {"", true};
  const boost::json::object& o = v.get_object();

  std::string timestamp, error, message;
  int64_t status = 0;
  if (!readString(o, "timestamp", timestamp) || !readString(o, "error", error) ||
      !readString(o, "message", message))
    return {"", true};
  if (auto it = o.find("status"); it != o.end() && !it->value().is_null()) {
    // Only an integral number fits the status field.
    if (!it->value().is_int64()) return {"", true};
    status = it->value().get_int64();
  }
  std::string err(text::trimSpace(error));
  std::string msg(text::trimSpace(message));
  if (err.empty() && msg.empty()) return {"", true};

  std::string code = std::to_string(status != 0 ? status : static_cast<int64_t>(httpStatus));
  std::string out;
  if (err.empty())
    out = "HTTP " + code + ": " + msg;
  else if (msg.empty())
    out = "HTTP " + code + " " + err;
  else
    out = "HTTP " + code + " " + err + ": " + msg;

  bool known = true;
  for (const auto& kv : o) {
    std::string_view k = kv.key();
    if (k != "timestamp" && k != "status" && k != "error" && k != "message") {
      known = false;
      break;
    }
  }
  return {out, known};
}

std::string APIError::message() const {
  std::string_view trimmed = text::trimSpace(Body);
  if (trimmed.empty()) return "pelmo request failed: HTTP " + std::to_string(StatusCode);
  auto [rendered, known] = renderErrorBody(Body, StatusCode);
  if (rendered.empty())
    return "pelmo request failed: HTTP " + std::to_string(StatusCode) + ": " + Body;
  std::string m = "pelmo request failed: " + rendered;
  if (!known) {
    m += "\n  raw body: ";
    m += trimmed;
  }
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

std::string ScopeServiceForPath(std::string_view path) {
  if (path == "/audit/v1") return "audit";
  for (std::string_view prefix :
       {"/audit/v1/", "/audit/v1?", "/identity/v1/platform-audit", "/iam/v1/platform/audit"}) {
    if (text::startsWith(path, prefix)) return "audit";
  }
  return "identity";
}

Result<std::string> Client::Do(Deadline deadline, std::string_view method,
                               const std::string& pathWithQuery,
                               const std::optional<std::string>& body,
                               const std::optional<HeaderMap>& headers) const {
  if (text::isBlank(BaseURL)) return Error("Pelmo API base URL is required");
  if (text::isBlank(AccessKeyID) || text::isBlank(SecretAccessKey))
    return Error(
        "no signed credential configured: run `vorn configure` with service-user AK/SK or "
        "workforce STS credentials");
  auto prepare = [&]() -> Result<net::Request> {
    auto prepared = tiers::newJSONRequest(BaseURL, method, pathWithQuery, body, "vorn-cli");
    if (!prepared) return prepared.error();
    net::Request& req = prepared->req;
    if (std::string_view account = text::trimSpace(AccountID); !account.empty())
      signing::setHeader(req.headers, "X-Account-Id", std::string(account));
    if (headers) {
      for (const auto& [name, value] : *headers) {
        // The signed host is the URL's; a Host entry would send another one.
        if (text::toLower(name) == "host") continue;
        signing::setHeader(req.headers, name, value);
      }
    }
    std::string service(text::trimSpace(ScopeService));
    if (service.empty()) service = ScopeServiceForPath(pathWithQuery);
    signing::AccessKeySigner signer{
        {AccessKeyID, SecretAccessKey, SessionToken}, Region, service, now, nonce};
    if (Status st = signer.sign(req, prepared->target, req.body); !st) return st.error();
    return std::move(req);
  };

  net::HttpClient& http = HTTP ? *HTTP : net::processClient();
  auto resp = net::sendWithRetries(http, deadline, Retry, prepare);
  if (!resp) return resp.error();
  if (resp->status >= 200 && resp->status <= 299) {
    if (text::isBlank(resp->body)) return std::string();
    if (!json::valid(resp->body)) return Error("Pelmo returned non-JSON response");
    return std::move(resp->body);
  }
  return APIError{resp->status, std::move(resp->body)}.toError();
}

RequestFn Client::requestFunc() const {
  return
      [c = *this](Deadline d, std::string_view method, const std::string& path,
                  const std::optional<std::string>& body, const std::optional<HeaderMap>& headers) {
        return c.Do(d, method, path, body, headers);
      };
}

Client clientFromRuntime(const ext::Runtime& rt) {
  Client c;
  c.BaseURL = rt.Profile.APIBaseURL;
  c.AccountID = rt.Credential.AccountID;
  c.AccessKeyID = rt.Credential.AccessKeyID;
  c.SecretAccessKey = rt.Credential.SecretAccessKey;
  c.SessionToken = rt.Credential.SessionToken;
  c.Region = rt.Profile.Region;
  c.HTTP = rt.HTTP;
  c.Retry = rt.Retry;
  return c;
}

}  // namespace vorn::pelmo
