// What a tier command group receives: its own copies of the selected profile
// and credential, and the process-wide HTTP client.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "net/http.h"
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

}  // namespace vorn::frontend
