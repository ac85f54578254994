// What a tier command group receives: its own copies of the selected profile
// and credential, and the process-wide HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/retry.h"
#include "text/instant.h"

namespace vorn::ext {

struct Profile {
  std::string Name;
  std::string Description;
  std::string APIBaseURL;
  std::string AuthBaseURL;
  std::string DocsURL;
  std::string Region;
  bool Production = false;
};

struct Credential {
  std::string Name;
  std::string Kind;
  std::string Profile;
  std::string BearerToken;
  std::string SessionContextID;
  std::string AccountID;
  std::string PermissionSetID;
  int64_t DurationSeconds = 0;
  std::string Realm;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  text::Instant Expiration;  // zero: none recorded
  std::string SubjectTokenFile;
  std::string Audience;
  bool NoConsoleAccess = false;
};

struct Runtime {
  ext::Profile Profile;
  ext::Credential Credential;
  net::HttpClient* HTTP = nullptr;
  // How tier calls are made; the defaults are one attempt within 30 seconds
  // (VORN_TIMEOUT and VORN_MAX_ATTEMPTS change them).
  std::chrono::milliseconds CallTimeout = std::chrono::seconds(30);
  net::RetryPolicy Retry;
  bool DryRun = false;  // VORN_DRY_RUN=1: show the request instead of sending it
  // The credential came from VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY.
  bool CredentialFromEnvironment = false;
};

}  // namespace vorn::ext

namespace vorn::frontend {

struct FrameworkFlags {
  std::map<std::string, std::string> flags;
  std::vector<std::string> remaining;
  std::string missing;
};

// Takes "--auth", "--profile", "--api-base-url", "--context-id" and
// "--region" (with their values) out of the words, wherever they stand.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args);

int refuseExpiredSession(const std::string& name, std::ostream& err, const text::Instant& now,
                         const ext::Credential& cred);
void writeSessionExpiryHint(std::ostream& err, const ext::Credential& cred);
// The same two rules for the credential from VORN_ACCESS_KEY_ID, whose
// remedies are the variables rather than the credential commands.
int refuseExpiredEnvironmentSession(std::ostream& err, const text::Instant& now,
                                    const ext::Credential& cred);
void writeEnvironmentSessionExpiryHint(std::ostream& err, const ext::Credential& cred);

}  // namespace vorn::frontend
