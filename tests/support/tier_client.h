// A tier client as tests drive it: the fields of a runtime set one by one,
// and a call with the method, path and optional body and headers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/tier_runtime.h"
#include "tiers/client.h"

namespace vorn::support {

template <const tiers::TierPolicy& Tier>
struct TierClient {
  std::string BaseURL;
  std::string AccountID;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Region;
  std::string ScopeService;
  net::HttpClient* HTTP = nullptr;
  signing::ClockFn now;
  signing::NonceFn nonce;
  net::RetryPolicy Retry;
  std::string Token;  // bearer token

  credentials::Runtime runtime() const {
    credentials::Runtime rt;
    rt.Profile.APIBaseURL = BaseURL;
    rt.Profile.Region = Region;
    rt.Credential.AccessKeyID = AccessKeyID;
    rt.Credential.SecretAccessKey = SecretAccessKey;
    rt.Credential.SessionToken = SessionToken;
    rt.Credential.AccountID = AccountID;
    rt.Credential.BearerToken = Token;
    rt.HTTP = HTTP;
    rt.Retry = Retry;
    return rt;
  }

  // method BaseURL+path with the body (none or empty: no content) and the
  // headers; the 2xx body or the error.
  util::Result<std::string> Do(
      util::Deadline deadline, std::string_view method, const std::string& path,
      const std::optional<std::string>& body,
      const std::optional<std::map<std::string, std::string>>& headers) const {
    net::Request req;
    req.Method = std::string(method);
    req.Url = path;
    if (body && !body->empty()) {
      req.Body = *body;
      req.HasBody = true;
    }
    if (headers) req.Headers.assign(headers->begin(), headers->end());
    const credentials::Runtime rt = runtime();
    auto answer = tiers::Client{Tier, rt, ScopeService, now, nonce}.send(deadline, std::move(req));
    if (!answer) return answer.error();
    return std::move(answer->Body);
  }

  dispatch::RequestFunc requestFunc() const {
    return [c = *this](util::Deadline d, net::Request r) -> util::Result<dispatch::Answer> {
      const credentials::Runtime rt = c.runtime();
      return tiers::Client{Tier, rt, c.ScopeService, c.now, c.nonce}.send(d, std::move(r));
    };
  }
};

}  // namespace vorn::support
