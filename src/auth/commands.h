// The foundation commands that keep and use credentials.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "auth/context.h"
#include "credentials/store.h"

namespace vorn::auth {

// The most one line of standard input read for a secret (--secret-access-key-stdin,
// --session-token-stdin) may hold.
inline constexpr size_t kStdinLineLimit = size_t{1} << 20;

// The verbs of `configure` and `auth` on the words after the verb. Each
// returns its result for the router to render: a refusal of the command
// line, the profile or the record to store is a usage error (status 2).
// configure and `auth service-user configure` read standard input only for
// the -stdin forms of the secret flags.
util::Status runConfigure(const Words& args, const CommandContext& ctx);
util::Status runAuthModes(const Words& args, const CommandContext& ctx);
util::Status runServiceUserConfigure(const Words& args, const CommandContext& ctx);
util::Status runAuthStatus(const Words& args, const CommandContext& ctx);
// `auth logout`; --help writes the usage text (ctx.writeUsage) and never
// logs anything out.
util::Status runAuthLogout(const Words& args, const CommandContext& ctx);

// Confirmation after a save: re-reads the record and prints its public view.
// A record that cannot be read back fails the command (status 1).
util::Status writeCredentialSaved(const CommandContext& ctx, const std::string& name);
// The text view of a credential; the expires line is relative to now (the
// system clock in the two-argument form).
void writePublicCredential(std::ostream& out, const credentials::PublicCredential& view);
void writePublicCredential(std::ostream& out, const credentials::PublicCredential& view,
                           const text::Instant& now);
// Text of the "expires:" line, or nothing when there is no line to print.
std::optional<std::string> describeExpiry(const text::Instant& expiration, bool hasSessionToken,
                                          const text::Instant& now);
// The --expiration flag: blank is no expiration, otherwise an RFC 3339
// instant converted to UTC.
util::Result<text::Instant> parseCredentialExpiration(const std::string& flag);
// A value stored as given, from `source` (a flag such as "--account-id", or a
// variable): it must be valid UTF-8, which the file's JSON keeps exactly, and
// an identifier or session token must hold no control character, since it is
// sent as a header value. The refusal names the source, never the value.
util::Status checkStoredValue(std::string_view source, std::string_view value, bool identifier);

}  // namespace vorn::auth
