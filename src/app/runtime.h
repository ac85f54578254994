// The framework flags a tier command takes wherever they stand, and the
// refusals of a session credential that has expired.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "credentials/credential.h"
#include "credentials/runtime.h"
#include "text/instant.h"

namespace vorn::frontend {

struct FrameworkFlags {
  std::map<std::string, std::string> flags;
  std::vector<std::string> remaining;
  std::string missing;
};

// Takes "--auth", "--profile", "--api-base-url", "--context-id" and
// "--region" (with their values) out of the words, wherever they stand.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args);

// The runtime credential made from a stored (or environment) record.
ext::Credential runtimeCredential(const auth::Credential& c);

// These read the record the runtime credential was made from, which also
// knows its name and expiry.
int refuseExpiredSession(const std::string& name, std::ostream& err, const text::Instant& now,
                         const auth::Credential& cred);
void writeSessionExpiryHint(std::ostream& err, const auth::Credential& cred);
// The same two rules for the credential from VORN_ACCESS_KEY_ID, whose
// remedies are the variables rather than the credential commands.
int refuseExpiredEnvironmentSession(std::ostream& err, const text::Instant& now,
                                    const auth::Credential& cred);
void writeEnvironmentSessionExpiryHint(std::ostream& err, const auth::Credential& cred);

}  // namespace vorn::frontend
