// The framework flags a tier command takes wherever they stand, and the
// refusals of a session credential that has expired.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credential.h"
#include "credentials/runtime.h"
#include "dispatch/answer.h"
#include "text/instant.h"
#include "util/result.h"

namespace vorn::frontend {

using Words = std::vector<std::string>;

struct FrameworkFlags {
  std::map<std::string, std::string> flags;
  std::vector<std::string> remaining;
  std::string missing;
};

// Takes "--auth", "--profile", "--api-base-url", "--context-id", "--region",
// "--output" and "--query" (with their values) and the switch "--paginate"
// out of the words, wherever they stand.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args);

// The runtime credential made from a stored (or environment) record.
ext::Credential runtimeCredential(const auth::Credential& c);

// These read the record the runtime credential was made from, which also
// knows its name and expiry. The refusal of an expired session is a usage
// error whose remedy lines follow its message.
Status refuseExpiredSession(const std::string& name, const text::Instant& now,
                            const auth::Credential& cred);
void writeSessionExpiryHint(std::ostream& err, const auth::Credential& cred);
// The same two rules for the credential from VORN_ACCESS_KEY_ID, whose
// remedies are the variables rather than the credential commands.
Status refuseExpiredEnvironmentSession(const text::Instant& now, const auth::Credential& cred);
void writeEnvironmentSessionExpiryHint(std::ostream& err, const auth::Credential& cred);

// A tier command ready to run: its runtime, the words left after the
// framework flags, and the record its credential was made from.
struct ResolvedCall {
  ext::Runtime Runtime;
  Words Args;
  auth::Credential Record;
  dispatch::OutputOptions Output;  // --query, --output, --paginate
};

// Resolves the runtime of a tier command from its words (after the command
// word): framework flags, the output options (a query is compiled before
// anything else happens), the credential, the profile (defaultProfile when
// neither the flags nor the credential name one), renewal, the expiry
// refusal and the overrides. Notices go to err; a refusal (kind Usage or
// Config) or a failed renewal comes back as an error, without the "vorn: "
// its line starts with.
Result<ResolvedCall> resolveRuntime(const Words& args, std::string_view defaultProfile,
                                    std::ostream& err);

}  // namespace vorn::frontend
