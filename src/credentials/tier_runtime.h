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
#include "signing/signer.h"
#include "text/instant.h"
#include "util/deadline.h"

namespace vorn::credentials {

// The part of the selected environment profile a tier client uses: where to
// send, and the region it signs for (both after the global overrides).
struct Profile {
  std::string Name;
  std::string APIBaseURL;
  std::string Region;
};

// What tier clients sign with: the signing key, which the signer receives as
// it is, and what else a request may carry. The session context id is
// carried for the global --context-id flag, which overrides it.
struct RuntimeCredential : signing::Credentials {
  std::string BearerToken;
  std::string AccountID;
  std::string SessionContextID;
};

struct Runtime {
  credentials::Profile Profile;
  RuntimeCredential Credential;
  net::HttpClient* HTTP = nullptr;
  // How tier calls are made; the defaults are one attempt within 30 seconds
  // (VORN_TIMEOUT and VORN_MAX_ATTEMPTS change them).
  std::chrono::milliseconds CallTimeout = util::kTierCallTimeout;
  net::RetryPolicy Retry;
  bool DryRun = false;  // VORN_DRY_RUN=1: show the request instead of sending it
  // The credential came from VORN_ACCESS_KEY_ID and VORN_SECRET_ACCESS_KEY.
  bool CredentialFromEnvironment = false;
  // Standard output is a terminal, where an answer that is not JSON is
  // printed with its control characters escaped.
  bool OutputIsTerminal = false;
};

}  // namespace vorn::credentials
