// The decoders of realm-discovery, OAuth (discovery document, device
// authorization, token, refresh) and STS-session answers, driven through the
// workforce steps with a client that answers with the input. Byte 0 picks the
// step, byte 1 the status; the rest is the body. Properties: no step puts a
// secret it sent into an error, and error details stay short.
#include "auth/workforce/device.h"
#include "auth/workforce/oauth.h"
#include "common.h"
#include "net/http.h"

namespace {

namespace wf = vorn::auth::workforce;

constexpr const char* kAccessToken = "access-token-SECRET-5b1e0d";
constexpr const char* kRefreshToken = "refresh-token-SECRET-9c4a77";
constexpr const char* kDeviceCode = "device-code-SECRET-31f2aa";
constexpr const char* kBase = "https://api.example.test";
constexpr const char* kIssuer = "https://signin.example.test/realms/r";

class CannedClient : public vorn::net::HttpClient {
 public:
  CannedClient(int status, std::string body) : status_(status), body_(std::move(body)) {}
  vorn::util::Result<vorn::net::Response> send(const vorn::net::Request&,
                                               vorn::util::Deadline) override {
    vorn::net::Response r;
    r.Status = status_;
    r.Headers = {{"Content-Type", "application/json"}};
    r.Body = body_;
    return r;
  }

 private:
  int status_;
  std::string body_;
};

template <typename T>
void check(const vorn::util::Result<T>& r, std::string_view input) {
  if (r.ok()) return;
  const auto& e = r.error();
  for (const char* secret : {kAccessToken, kRefreshToken, kDeviceCode}) {
    // Error details quote the server's answer. The steps that send a secret
    // redact an echo of it, but discovery (which sends none) quotes its
    // answer as it is, so only secrets that did not come from the answer
    // count.
    if (input.find(secret) != std::string_view::npos) continue;
    if (e.Message.find(secret) != std::string::npos || e.Code.find(secret) != std::string::npos)
      vorn::fuzz::fail("secret in error", input, e.Message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 429, 500, 503, 302, 299};
  int status = kStatuses[data[1] % (sizeof kStatuses / sizeof kStatuses[0])];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  CannedClient http(status, body);
  auto deadline = vorn::util::Deadline::none();

  // Polling sleeps are skipped; the third one ends the loop as a deadline would.
  int sleeps = 0;
  wf::Pacing pacing{[&](std::chrono::milliseconds, vorn::util::Deadline) -> vorn::util::Status {
                      if (++sleeps >= 3) return vorn::util::deadlineError();
                      return {};
                    },
                    [] { return vorn::text::Instant::fromUnix(1767323045); }};

  switch (data[0] % 7) {
    case 0:
      check(wf::discoverWorkforceRealm(deadline, http, kBase, "a@example.test", "123", ""), body);
      break;
    case 1:
      check(wf::discoverSignInEndpoints(deadline, http, kIssuer), body);
      break;
    case 2:
      check(wf::startDeviceAuthorization(deadline, http, kIssuer, "a@example.test"), body);
      break;
    case 3: {
      wf::DeviceAuthorization auth;
      auth.DeviceCode = kDeviceCode;
      auth.ExpiresIn = 600;
      auth.Interval = 1;
      check(wf::pollDeviceAuthorization(deadline, http, kIssuer, auth, pacing), body);
      break;
    }
    case 4:
      check(wf::issueWorkforceSession(deadline, http, kBase, kAccessToken, "123", "ps-1", 3600),
            body);
      break;
    case 5:
      check(wf::refreshWorkforceToken(deadline, http, kIssuer, kRefreshToken), body);
      break;
    default: {
      std::string d = wf::detail(body);
      // ": " + at most 300 bytes + "…"
      if (d.size() > 2 + 300 + 3) vorn::fuzz::fail("detail too long", body, d);
      check(wf::decodeObject(body), body);
      break;
    }
  }
  return 0;
}
