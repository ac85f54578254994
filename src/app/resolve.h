// Runtime resolution of a tier command: the framework flags it takes wherever
// they stand, the session and the call it runs with, and the refusals of a
// session credential that has expired.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "app/ci_role.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "credentials/tier_runtime.h"
#include "dispatch/answer.h"
#include "net/http.h"
#include "text/instant.h"
#include "util/result.h"

namespace vorn::app {

using Words = std::vector<std::string>;

struct FrameworkFlags {
  std::map<std::string, std::string> Flags;
  std::vector<std::string> Remaining;
  std::string Missing;
};

// Takes "--auth", "--profile", "--api-base-url", "--context-id", "--region",
// "--output" and "--query" (with their values) and the switch "--paginate"
// out of the words, wherever they stand.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args);

// The runtime credential made from a stored (or environment) record.
credentials::RuntimeCredential runtimeCredential(const credentials::Credential& c);

// These read the record the runtime credential was made from, which also
// knows its name and expiry. The refusal of an expired session is a usage
// error whose remedy lines follow its message.
util::Status refuseExpiredSession(const std::string& name, const text::Instant& now,
                                  const credentials::Credential& cred);
void writeSessionExpiryHint(std::ostream& err, const credentials::Credential& cred);
// The same two rules for the credential from VORN_ACCESS_KEY_ID, whose
// remedies are the variables rather than the credential commands.
util::Status refuseExpiredEnvironmentSession(const text::Instant& now,
                                             const credentials::Credential& cred);
void writeEnvironmentSessionExpiryHint(std::ostream& err, const credentials::Credential& cred);

// A tier command ready to run: its runtime, the words left after the
// framework flags, and the record its credential was made from.
struct ResolvedCall {
  credentials::Runtime Runtime;
  Words Args;
  credentials::Credential Record;
  dispatch::OutputOptions Output;  // --query, --output, --paginate
};

// Resolves the runtime of a tier command from its words (after the command
// word): framework flags, the output options (a query is compiled before
// anything else happens), the credential, the profile (defaultProfile when
// neither the flags nor the credential name one), renewal, the expiry
// refusal and the overrides. Notices go to err; a refusal (kind Usage or
// Config) or a failed renewal comes back as an error, without the "vorn: "
// its line starts with. It is readCallFlags, resolveSession with the
// process-wide client and callWith, in that order.
util::Result<ResolvedCall> resolveRuntime(const Words& args, std::string_view defaultProfile,
                                          std::ostream& err);

// The words of a tier command as resolution reads them first: the framework
// flags (one lacking its value refused) and the output options (a query
// compiled), with the path of --api-base-url checked.
struct CallFlags {
  FrameworkFlags Flags;
  dispatch::OutputOptions Output;
};
util::Result<CallFlags> readCallFlags(const Words& args);

// What resolution settles once for a command, and a batch once for all its
// lines: the call settings, the credential and the profile, and what renews
// the session. The overrides (--api-base-url, --context-id, --region) are
// each command's own: callWith applies them.
struct Session {
  credentials::Runtime Runtime;
  credentials::Credential Record;  // what Runtime.Credential was made from
  std::string CredentialName;      // as messages name it ("default" when none was named)
  std::string ProfileName;         // of the selected profile
  // Renewal: a stored workforce session renews against the profile's base
  // URL; the role of the environment is assumed again where it was first.
  std::optional<credentials::Store> Store;  // none: the credential came from the environment
  std::optional<EnvironmentRole> Role;
  std::string RenewalBaseURL;
};

// The credential, profile and settings that the framework flags select;
// requests go through http (renewal and role assumption too, and Runtime.HTTP
// is set to it).
util::Result<Session> resolveSession(const FrameworkFlags& flags, std::string_view defaultProfile,
                                     net::HttpClient& http, std::ostream& err);
// True when the session comes within its renewal window at `now`: a stored
// workforce session, or the role's (never in a dry run).
bool sessionDue(const Session& s, const text::Instant& now);
// Renews a stored workforce session (under the renewal lock shared with other
// processes) or assumes the role again, replacing the credential.
util::Status renewSession(Session& s, net::HttpClient& http);
// The refusal of a session that has ended and that nothing renews, as
// resolution makes it (a stored or environment session token past its
// expiry); nothing in a dry run or for the role, which is renewed ahead.
util::Status refuseEndedSession(const Session& s, const text::Instant& now);
// The call of one command on the session: its overrides applied to a copy of
// the session's runtime, and the words its flags left.
ResolvedCall callWith(const Session& s, CallFlags flags);

}  // namespace vorn::app
