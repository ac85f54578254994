/*
 * Separates framework flags from a command's own words and applies the expiry rules for session
 * credentials. The refusal acts before a command when an expiry is recorded; the hint covers the
 * opposite case, a session token without one.
 */
#include "frontend/runtime.h"

#include "frontend/flags.h"
#include "frontend/profile.h"
#include "frontend/registry.h"
#include "text/text.h"

namespace vorn::frontend {

// Accepts --name=value, split at the first equals sign, and --name value; a repeated flag keeps
// its last value. For example --region=a=b stores a=b under region. Other words keep their order
// in remaining.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args) {
  FrameworkFlags f;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (text::startsWith(w, "--")) {
      std::string body = w.substr(2);
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      if (isGlobalFlag(name)) {
        if (eq != std::string::npos) {
          f.flags[name] = body.substr(eq + 1);
          continue;
        }
        // A following word that starts with -- is not taken as the value. The result is incomplete
        // from here on, so callers check missing first.
        if (i + 1 >= args.size() || text::startsWith(args[i + 1], "--")) {
          f.missing = name;
          return f;
        }
        f.flags[name] = args[++i];
        continue;
      }
    }
    f.remaining.push_back(w);
  }
  return f;
}

int refuseExpiredSession(const std::string& name, std::ostream& err, const text::Instant& now,
                         const ext::Credential& cred) {
  // The expiry instant itself already counts as expired.
  if (text::isBlank(cred.SessionToken) || cred.Expiration.isZero() || now < cred.Expiration) {
    return 0;
  }
  err << "vorn: credential " << text::quote(name) << " expired at "
      << text::formatRFC3339Seconds(cred.Expiration) << " ("
      << text::formatDurationBetween(cred.Expiration, now)
      << " ago); its session token is no longer valid.\n"
      << "      Re-run `vorn auth workforce login`, or re-paste a fresh session with\n"
      << "      `vorn configure --session-token … --expiration <RFC3339>`.\n";
  return 2;
}

void writeSessionExpiryHint(std::ostream& err, const ext::Credential& cred) {
  if (text::isBlank(cred.SessionToken) || !cred.Expiration.isZero()) return;
  err << "vorn: note — credential " << text::quote(cred.Name)
      << " carries a session token with no recorded expiry.\n"
      << "      If this failed with 401/403, the session has most likely expired. Re-run\n"
      << "      `vorn auth workforce login`, or re-paste with `--session-token … "
         "--expiration <RFC3339>`\n"
      << "      so `vorn auth status` can tell you next time.\n";
}

}  // namespace vorn::frontend
