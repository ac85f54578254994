// The decoders of token-exchange and workload role-assumption answers, driven
// through exchangeToken and assumeRoleAsWorkload with a client that answers
// with the input. Byte 0 picks the call, byte 1 the status; the rest is the
// body. Property: no error message or code carries the bearer token.
#include "auth/sts.h"
#include "common.h"
#include "net/http.h"

namespace {

constexpr const char* kToken = "eyJmarker.subject-token.SECRET-7f3a9c";

class CannedClient : public vorn::net::HttpClient {
 public:
  CannedClient(int status, std::string body) : status_(status), body_(std::move(body)) {}
  vorn::util::Result<vorn::net::Response> send(const vorn::net::Request&,
                                               vorn::util::Deadline) override {
    vorn::net::Response r;
    r.Status = status_;
    r.Body = body_;
    return r;
  }

 private:
  int status_;
  std::string body_;
};

void checkNoToken(const vorn::util::Error& e, std::string_view input) {
  if (e.Message.find(kToken) != std::string::npos || e.Code.find(kToken) != std::string::npos)
    vorn::fuzz::fail("token in error", input, e.Message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int kStatuses[] = {200, 201, 204, 299, 400, 401, 403, 404, 429, 500, 503, 302};
  int status = kStatuses[data[1] % (sizeof kStatuses / sizeof kStatuses[0])];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  CannedClient http(status, body);
  auto deadline = vorn::util::Deadline::none();
  if (data[0] & 1) {
    vorn::auth::ExchangeTokenInput in{"https://api.example.test", kToken, "", "aud"};
    auto r = vorn::auth::exchangeToken(http, deadline, in);
    if (!r.ok()) {
      checkNoToken(r.error(), body);
    } else {
      if (r->AccessToken.empty()) vorn::fuzz::fail("accepted without access_token", body);
      (void)r->toJSON();
    }
  } else {
    vorn::auth::AssumeRoleInput in{
        "https://api.example.test", kToken, "", "vrn:role", "s", "", 900};
    auto r = vorn::auth::assumeRoleAsWorkload(http, deadline, in);
    if (!r.ok()) {
      checkNoToken(r.error(), body);
    } else {
      if (r->AccessKeyID.rfind("ASIA", 0) != 0 || r->SessionToken.empty())
        vorn::fuzz::fail("accepted an unusable credential", body);
      (void)r->toJSON();
    }
  }
  return 0;
}
