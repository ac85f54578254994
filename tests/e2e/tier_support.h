// Shared pieces of the tier end-to-end tests: a stored credential in the
// test home, the command line that reaches the in-process fake platform, and
// checks that no secret leaked.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake/platform.h"
#include "support/run.h"

namespace vorn::e2e {

// A static service-user key the fake platform knows. The secret holds
// characters that would show up if it were ever form- or URL-encoded.
inline const std::string kKeyID = "AKIDE2ETIERS0001";
inline const std::string kSecret = "e2e/Secret+Key=tiers-0001";
// A temporary key with its session token.
inline const std::string kTempKeyID = "ASIAE2ETIERS0002";
inline const std::string kTempSecret = "e2e/Temp+Secret=0002";
inline const std::string kSessionToken = "e2e-session-token/0002+xyz";

// Writes credentials.json with "e2e" (static key) and "e2e-temp" (ASIA key,
// session token, expiry an hour ahead) into the Cli's home.
inline void writeCredentials(const support::Cli& cli) {
  const std::string common =
      R"("kind":"service-user","profile":"prod","created_at":"2026-01-01T00:00:00Z",)"
      R"("updated_at":"2026-01-01T00:00:00Z","account_id":"123456789012",)";
  std::string json = R"({"version":1,"credentials":[)";
  json += R"({"name":"e2e",)" + common + R"("access_key_id":")" + kKeyID +
          R"(","secret_access_key":")" + kSecret +
          R"(","expiration":"0001-01-01T00:00:00Z","no_console_access":true},)";
  json += R"({"name":"e2e-temp",)" + common + R"("access_key_id":")" + kTempKeyID +
          R"(","secret_access_key":")" + kTempSecret + R"(","session_token":")" + kSessionToken +
          R"(","expiration":"2099-01-01T00:00:00Z","no_console_access":true}]})";
  support::writeFile(cli.credentialsPath(), json);
}

inline void addKeys(fake::Platform& p) {
  p.addKey(kKeyID, kSecret);
  p.addKey(kTempKeyID, kTempSecret, kSessionToken);
}

// The words that select the stored credential and the fake platform.
inline std::vector<std::string> target(const fake::Platform& p, const std::string& auth = "e2e") {
  return {"--auth", auth, "--api-base-url", p.url()};
}

// Fails when a secret shows in the output or in any byte a request carried.
inline void expectNoSecrets(const support::RunResult& r,
                            const std::vector<fake::PlatformSeen>& seen,
                            const std::string& context) {
  for (const std::string& s : {kSecret, kTempSecret}) {
    EXPECT_EQ(r.out.find(s), std::string::npos) << context << ": secret on stdout";
    EXPECT_EQ(r.err.find(s), std::string::npos) << context << ": secret on stderr";
    for (const auto& p : seen) {
      std::string bytes = p.request.method + " " + p.request.target + "\n" + p.request.body;
      for (const auto& [k, v] : p.request.headers) bytes += k + ": " + v + "\n";
      EXPECT_EQ(bytes.find(s), std::string::npos) << context << ": secret sent to the platform";
    }
  }
  EXPECT_EQ(r.out.find(kSessionToken), std::string::npos) << context << ": token on stdout";
  EXPECT_EQ(r.err.find(kSessionToken), std::string::npos) << context << ": token on stderr";
}

// A dry run's or a trace's text with the parts that change per run (date,
// nonce, generated idempotency key, time taken) replaced by placeholders.
inline std::string stable(std::string out) {
  out = std::regex_replace(out, std::regex("X-Vorn-Date: \\d{8}T\\d{6}Z"), "X-Vorn-Date: DATE");
  out = std::regex_replace(out, std::regex("X-Vorn-Nonce: [0-9a-f]{32}"), "X-Vorn-Nonce: NONCE");
  out = std::regex_replace(out, std::regex("vorn-cli-[0-9a-f]{32}"), "vorn-cli-KEY");
  out = std::regex_replace(out, std::regex("\\(\\d+ ms\\)"), "(N ms)");
  return out;
}

}  // namespace vorn::e2e
