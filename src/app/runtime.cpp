/*
 * Separates the framework flags from a command's words, copies a credential record into the form
 * the runtime takes, and words the messages about session expiry. A session with a recorded expiry
 * that has passed yields an error, while one with no recorded expiry can only yield a hint on the
 * error stream. The two tests exclude each other, so one record never gets both. No state is kept
 * here: the caller passes in the record, the time and the stream.
 */
#include "app/runtime.h"

#include <optional>

#include "app/registry.h"
#include "config/flags.h"
#include "config/profile.h"
#include "text/text.h"

namespace vorn::app {

// Makes one pass from left to right; a repeated flag overwrites its earlier value, and words that
// are not global flags keep their order in Remaining.
FrameworkFlags extractFrameworkFlags(const std::vector<std::string>& args) {
  FrameworkFlags f;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (text::startsWith(w, "--")) {
      std::string body = w.substr(2);
      auto eq = body.find('=');
      std::string name = body.substr(0, eq);
      if (config::isGlobalFlag(name)) {
        // Splits at the first '=', so a value may itself contain '=' or begin with "--". An empty
        // value is stored as given, and a switch written this way keeps its text instead of
        // "true".
        if (eq != std::string::npos) {
          f.Flags[name] = body.substr(eq + 1);
          continue;
        }
        if (config::isValuelessGlobalFlag(name)) {  // a switch takes no word after it
          f.Flags[name] = "true";
          continue;
        }
        // A following word that starts with "--" counts as the next flag, not as a value; one
        // starting with a single "-" is accepted. The scan stops here, leaving later words in
        // neither Flags nor Remaining, so check Missing before using the rest.
        if (i + 1 >= args.size() || text::startsWith(args[i + 1], "--")) {
          f.Missing = name;
          return f;
        }
        f.Flags[name] = args[++i];
        continue;
      }
    }
    f.Remaining.push_back(w);
  }
  return f;
}

credentials::RuntimeCredential runtimeCredential(const credentials::Credential& c) {
  credentials::RuntimeCredential r;
  r.AccessKeyID = c.AccessKeyID;
  r.SecretAccessKey = c.SecretAccessKey;
  r.SessionToken = c.SessionToken;
  r.BearerToken = c.BearerToken;
  r.AccountID = c.AccountID;
  r.SessionContextID = c.SessionContextID;
  return r;
}

namespace {

// True once the session token of cred has expired; false while it is valid,
// and for a credential without a session token or a recorded expiry.
bool hasExpired(const credentials::Credential& cred, const text::Instant& now) {
  // The expiry instant itself counts as expired: with an expiry of 12:00:00, a session passes at
  // 11:59:59 and is refused at 12:00:00.
  return !text::isBlank(cred.SessionToken) && !cred.Expiration.isZero() && !(now < cred.Expiration);
}

// The refusal of an expired session, naming `subject` and followed by the
// remedy lines; nothing while the session is valid.
util::Status refuseExpired(const std::string& subject, const text::Instant& now,
                           const credentials::Credential& cred, std::string_view remedy) {
  // Past this line the expiry is not later than now, so the "ago" duration below cannot run
  // backwards.
  if (!hasExpired(cred, now)) return {};
  util::Error e =
      util::usageError(subject + " expired at " + text::formatRFC3339Seconds(cred.Expiration) +
                       " (" + text::formatDurationBetween(cred.Expiration, now) +
                       " ago); its session token is no longer valid.");
  e.After = std::string(remedy);
  return e;
}

bool hasUnrecordedExpiry(const credentials::Credential& cred) {
  return !text::isBlank(cred.SessionToken) && cred.Expiration.isZero();
}

}  // namespace

util::Status refuseExpiredSession(const std::string& name, const text::Instant& now,
                                  const credentials::Credential& cred) {
  return refuseExpired(
      "credential " + text::quote(name), now, cred,
      "      Re-run `vorn auth workforce login`, or re-paste a fresh session with\n"
      "      `vorn configure --session-token … --expiration <RFC3339>`.\n");
}

void writeSessionExpiryHint(std::ostream& err, const credentials::Credential& cred) {
  // Stays silent for a credential without a session token and for one whose expiry is recorded.
  if (!hasUnrecordedExpiry(cred)) return;
  err << "vorn: note — credential " << text::quote(cred.Name)
      << " carries a session token with no recorded expiry.\n"
      << "      If this failed with 401/403, the session has most likely expired. Re-run\n"
      << "      `vorn auth workforce login`, or re-paste with `--session-token … "
         "--expiration <RFC3339>`\n"
      << "      so `vorn auth status` can tell you next time.\n";
}

util::Status refuseExpiredEnvironmentSession(const text::Instant& now,
                                             const credentials::Credential& cred) {
  return refuseExpired(
      "the credential from VORN_ACCESS_KEY_ID", now, cred,
      "      Mint a fresh session (for example with `vorn sts assume-role`) and export it\n"
      "      again with its VORN_EXPIRATION.\n");
}

void writeEnvironmentSessionExpiryHint(std::ostream& err, const credentials::Credential& cred) {
  if (!hasUnrecordedExpiry(cred)) return;
  err << "vorn: note — the credential from VORN_ACCESS_KEY_ID carries a session token with no\n"
      << "      recorded expiry. If this failed with 401/403, the session has most likely\n"
      << "      expired. Export VORN_EXPIRATION (RFC 3339) with the session so the next run\n"
      << "      can tell you.\n";
}

}  // namespace vorn::app
