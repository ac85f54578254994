// The foundation commands that keep and use credentials.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "auth/workforce/secret_store.h"
#include "credentials/store.h"
#include "net/http.h"

namespace vorn::auth {

using Words = std::vector<std::string>;

// The most one line of standard input read for a secret (--secret-access-key-stdin,
// --session-token-stdin) may hold.
inline constexpr size_t kStdinLineLimit = size_t{1} << 20;

// `in` is read only for the -stdin forms of the secret flags.
int runConfigure(const Words& args, std::istream& in, std::ostream& out, std::ostream& err,
                 bool json, const Store& store);
// `auth logout`; --help writes the usage text with `writeUsage` and never
// logs anything out.
int runAuthLogout(const Words& args, std::ostream& out, std::ostream& err, bool json,
                  net::HttpClient& http, const Store& store, workforce::RenewalSecretStore& secrets,
                  const std::function<void(std::ostream&)>& writeUsage);

// The verbs of `auth` and the output routines they share; `args` are the
// words after the verb.
int runAuthModes(std::ostream& out, bool json);
int runServiceUserConfigure(const Words& args, std::istream& in, std::ostream& out,
                            std::ostream& err, bool json, const Store& store);
int runAuthStatus(const Words& args, std::ostream& out, std::ostream& err, bool json,
                  const Store& store);

// Confirmation after a save: re-reads the record and prints its public view.
// A record that cannot be read back is reported behind `label`, status 1.
int writeCredentialSaved(std::ostream& out, std::ostream& err, const std::string& label, bool json,
                         const Store& store, const std::string& name);
// The text view of a credential; the expires line is relative to now (the
// system clock in the two-argument form).
void writePublicCredential(std::ostream& out, const PublicCredential& view);
void writePublicCredential(std::ostream& out, const PublicCredential& view,
                           const text::Instant& now);
// Text of the "expires:" line, or nothing when there is no line to print.
std::optional<std::string> describeExpiry(const text::Instant& expiration, bool hasSessionToken,
                                          const text::Instant& now);
// The --expiration flag: blank is no expiration, otherwise an RFC 3339
// instant converted to UTC.
Result<text::Instant> parseCredentialExpiration(const std::string& flag);
// A value stored as given, from `source` (a flag such as "--account-id", or a
// variable): it must be valid UTF-8, which the file's JSON keeps exactly, and
// an identifier or session token must hold no control character, since it is
// sent as a header value. The refusal names the source, never the value.
Status checkStoredValue(std::string_view source, std::string_view value, bool identifier);

}  // namespace vorn::auth
