/*
 * Trades a workload's token for credentials over HTTP in two ways: an OAuth token exchange that
 * yields an access token, and a role assumption that yields temporary keys. A verb reads its
 * flags, profile and base URL, then calls a public function with a deadline. That function wraps
 * an internal one, which validates the input, sends the request and parses the answer. The
 * internal one also hands the token back through a reference, so that the wrapper can redact it
 * from whatever error comes out. The verb then prints JSON, or a short text form.
 */
#include "auth/sts.h"

#include <boost/json/parse.hpp>
#include <charconv>
#include <cstdint>

#include "auth/commands.h"
#include "auth/context.h"
#include "config/flags.h"
#include "config/profile.h"
#include "json/json.h"
#include "signing/signer.h"
#include "text/encoding.h"
#include "text/text.h"
#include "util/files.h"
#include "util/redact.h"

namespace vorn::auth {
namespace {

namespace bj = boost::json;

constexpr const char* kUserAgent = "vorn-cli";
constexpr std::string_view kBearer = "Bearer ";
// Ties the two limits together at build time: a token that passes the size check in assumeRole
// fills the Authorization value exactly at most, with the prefix counted. Changing one limit alone
// stops the build.
static_assert(kWorkloadTokenLimit + kBearer.size() == net::kHeaderValueLimit);

std::string trimmed(std::string_view s) {
  return std::string(text::trimSpace(s));
}

// The flag's value trimmed; when that is empty and a file was named, the
// file's content trimmed. The flag wins and the file is then never opened.
util::Result<std::string> tokenFromFlagOrFile(const std::string& flag, const std::string& file) {
  // A flag of nothing but spaces counts as absent, so the file is still read. With neither given
  // the result is an empty string and not an error; the callers refuse it with their own wording.
  std::string tok = trimmed(flag);
  if (!tok.empty() || file.empty()) return tok;
  auto content = util::readUserFile(file, kTokenFileLimit);
  if (!content.ok()) return content.error();
  return trimmed(*content);
}

bool is2xx(int status) {
  return status >= 200 && status <= 299;
}

// A body of null reads as an empty object, so it fails later on the missing member rather than
// here on its type. The messages start with the given name of the answer and never quote the body.
util::Result<bj::object> parseObject(const std::string& body, const std::string& what) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec) return util::Error(what + " is not valid JSON: " + ec.message());
  if (v.is_null()) return bj::object();
  if (!v.is_object()) return util::Error(what + " is not a JSON object");
  return std::move(v.get_object());
}

// A text member; absent and null read as empty, any other type is an error.
util::Status readString(const bj::object& o, const char* key, const std::string& what,
                        std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) {
    return util::Error(what + ": \"" + key + "\" is not a string");
  }
  // Written only when a string was found; an absent or null member leaves the caller's value as it
  // was.
  out = std::string(it->value().get_string());
  return {};
}

// Follows readString for absent and null. A number written with a fraction or exponent parses as a
// double and is refused: 3600 passes, 3600.0 does not.
util::Status readInt(const bj::object& o, const char* key, const std::string& what, int64_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  const bj::value& v = it->value();
  if (v.is_int64()) {
    out = v.get_int64();
    return {};
  }
  // The range test comes before the cast, which would otherwise turn a large value negative:
  // 9223372036854775808 is one past the limit and falls through to the error.
  if (v.is_uint64() && v.get_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get_uint64());
    return {};
  }
  return util::Error(what + ": \"" + key + "\" is not an integer");
}

// Checks types only and stops at the first wrong one. Whether access_token is present at all is
// left to requestTokenExchange.
util::Result<TokenExchangeResponse> parseTokenExchangeResponse(const std::string& body) {
  const std::string what = "token exchange response";
  auto obj = parseObject(body, what);
  if (!obj.ok()) return obj.error();
  TokenExchangeResponse r;
  // Each pair joins a member's name to the address of its field in r, so one loop fills them. A
  // new text member needs only another pair, and r must outlive the loop.
  for (auto [key, dst] : {std::pair{"access_token", &r.AccessToken},
                          std::pair{"issued_token_type", &r.IssuedTokenType},
                          std::pair{"token_type", &r.TokenType}, std::pair{"scope", &r.Scope}}) {
    if (auto s = readString(*obj, key, what, *dst); !s.ok()) return s.error();
  }
  if (auto s = readInt(*obj, "expires_in", what, r.ExpiresIn); !s.ok()) return s.error();
  return r;
}

util::Result<AssumeRoleAsWorkloadResponse> parseAssumeRoleResponse(const std::string& body) {
  const std::string what = "assume-role response";
  auto obj = parseObject(body, what);
  if (!obj.ok()) return obj.error();
  AssumeRoleAsWorkloadResponse r;
  for (auto [key, dst] :
       {std::pair{"access_key_id", &r.AccessKeyID},
        std::pair{"secret_access_key", &r.SecretAccessKey},
        std::pair{"session_token", &r.SessionToken}, std::pair{"expiration", &r.Expiration},
        std::pair{"account_id", &r.AccountID}, std::pair{"assumed_role_vrn", &r.AssumedRoleVRN},
        std::pair{"role_session_name", &r.RoleSessionName}}) {
    if (auto s = readString(*obj, key, what, *dst); !s.ok()) return s.error();
  }
  return r;
}

}  // namespace

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  return text::formEncode(fields);
}

// Only access_token is written unconditionally. An expires_in of 0 is left out, so the output does
// not tell a lifetime of zero from one that was not sent.
bj::value TokenExchangeResponse::toJSON() const {
  bj::object o;
  o["access_token"] = AccessToken;
  if (!IssuedTokenType.empty()) o["issued_token_type"] = IssuedTokenType;
  if (!TokenType.empty()) o["token_type"] = TokenType;
  if (ExpiresIn != 0) o["expires_in"] = ExpiresIn;
  if (!Scope.empty()) o["scope"] = Scope;
  return o;
}

// Unlike the token exchange's form, every member is written even when empty, so a script reading
// the output finds the same seven keys each time.
bj::value AssumeRoleAsWorkloadResponse::toJSON() const {
  bj::object o;
  o["access_key_id"] = AccessKeyID;
  o["secret_access_key"] = SecretAccessKey;
  o["session_token"] = SessionToken;
  o["expiration"] = Expiration;
  o["account_id"] = AccountID;
  o["assumed_role_vrn"] = AssumedRoleVRN;
  o["role_session_name"] = RoleSessionName;
  return o;
}

// Status 400 with code invalid_grant and description expired gives "token exchange failed: HTTP
// 400 invalid_grant: expired". With neither, the text ends after the number; the raw body is not
// shown.
std::string TokenExchangeError::message() const {
  std::string m = "token exchange failed: HTTP " + std::to_string(StatusCode);
  if (!ErrorCode.empty()) m += " " + ErrorCode;
  if (!ErrorDescription.empty()) m += ": " + ErrorDescription;
  return m;
}

// Kind, status and code travel beside the text, so a caller can tell failures apart without
// parsing the message.
util::Error TokenExchangeError::toError() const {
  util::Error e(message(), util::ErrorKind::TokenExchange);
  e.Status = StatusCode;
  e.Code = ErrorCode;
  return e;
}

// 401 and 403 get their own advice because they fail at different stages: the first means the
// token was not accepted, the second that it was but the role's trust policy refused it. The
// remote body is quoted in all three forms, which is why assumeRoleAsWorkload redacts the result.
std::string WorkloadAssumeRoleError::message() const {
  std::string body = trimmed(Body);
  if (StatusCode == 401) {
    return "assume-role refused with 401 (" + body +
           "): the token was not accepted on the workload lane. Either it is not a "
           "platform-minted workload JWT, or it does not carry the workload-STS audience the "
           "identity service registered, or the deployed edge does not yet serve " +
           kAssumeRolePath + ". A 401 here is NOT a trust-policy refusal \u2014 that is a 403";
  }
  if (StatusCode == 403) {
    return "assume-role refused with 403 (" + body +
           "): the lane authenticated the workload and the TARGET ROLE's trust policy did not "
           "admit it. Check the role's Principal block names "
           "vrn:{accountId}:iam:workload-identity/{workloadIdentityId} and that any "
           "sts:ExternalId condition matches --external-id";
  }
  return "assume-role failed with HTTP " + std::to_string(StatusCode) + ": " + body;
}

// No code is set, since this error's body is kept as text and not parsed.
util::Error WorkloadAssumeRoleError::toError() const {
  util::Error e(message(), util::ErrorKind::WorkloadAssumeRole);
  e.Status = StatusCode;
  return e;
}

namespace {

util::Result<TokenExchangeResponse> requestTokenExchange(net::HttpClient& http,
                                                         util::Deadline deadline,
                                                         const ExchangeTokenInput& in,
                                                         std::string& subjectToken) {
  auto tok = tokenFromFlagOrFile(in.SubjectToken, in.SubjectTokenFile);
  if (!tok.ok()) return tok.error();
  // Handed out before the checks and the request, so the caller holds the token for redaction
  // whichever later step fails.
  subjectToken = *tok;
  if (subjectToken.empty()) return util::Error("subject token is required");
  // Blankness is only tested here; the audience is sent as given, without trimming.
  if (text::isBlank(in.Audience)) return util::Error("audience is required");

  net::Request req;
  req.Method = "POST";
  // Trailing slashes are dropped so that a base URL gives the same address with or without them.
  req.Url = std::string(text::trimTrailingSlashes(in.BaseURL)) + kTokenExchangePath;
  req.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", kUserAgent}};
  // The fields of an OAuth 2.0 token exchange (RFC 8693): a JWT is offered as the subject token
  // and an access token is asked for in return.
  req.Body = formEncode({{"audience", in.Audience},
                         {"grant_type", "urn:ietf:params:oauth:grant-type:token-exchange"},
                         {"requested_token_type", "urn:ietf:params:oauth:token-type:access_token"},
                         {"subject_token", subjectToken},
                         {"subject_token_type", "urn:ietf:params:oauth:token-type:jwt"}});
  req.HasBody = true;

  auto resp = http.send(req, deadline);
  if (!resp.ok()) return resp.error();

  if (is2xx(resp->Status)) {
    auto parsed = parseTokenExchangeResponse(resp->Body);
    if (!parsed.ok()) return parsed.error();
    // Catches an absent, null or empty member alike, as the parser leaves the field empty for
    // each.
    if (parsed->AccessToken.empty()) {
      return util::Error("token exchange response did not include access_token");
    }
    return parsed;
  }

  TokenExchangeError te;
  te.StatusCode = resp->Status;
  te.Body = resp->Body;
  // Reading the error body is best effort. A body that is not JSON, or members of another type,
  // leave code and description empty instead of raising a parse error that would hide the HTTP
  // status. The error_code form of parse reports bad syntax without throwing.
  boost::system::error_code ec;
  bj::value v = bj::parse(resp->Body, ec);
  if (!ec && v.is_object()) {
    const auto& o = v.get_object();
    if (auto it = o.find("error"); it != o.end() && it->value().is_string()) {
      te.ErrorCode = std::string(it->value().get_string());
    }
    if (auto it = o.find("error_description"); it != o.end() && it->value().is_string()) {
      te.ErrorDescription = std::string(it->value().get_string());
    }
  }
  return te.toError();
}

// Refuses bad input before anything is sent, in the order token, role, session name, so only the
// first problem is reported.
util::Result<AssumeRoleAsWorkloadResponse> assumeRole(net::HttpClient& http,
                                                      util::Deadline deadline,
                                                      const AssumeRoleInput& in,
                                                      std::string& token) {
  auto tok = tokenFromFlagOrFile(in.Token, in.TokenFile);
  if (!tok.ok()) return tok.error();
  token = *tok;
  if (token.empty()) return util::Error("a workload token is required (--token or --token-file)");
  if (token.size() > kWorkloadTokenLimit) {
    // Repeats the precedence of tokenFromFlagOrFile to name where the token came from: it is not
    // empty here, so a blank flag means it was read from the file.
    std::string source = trimmed(in.Token).empty() ? "read " + in.TokenFile : "--token";
    return util::Error(source + ": a workload token of more than " +
                       std::to_string(kWorkloadTokenLimit) +
                       " bytes, the limit of its Authorization header");
  }
  std::string roleVRN = trimmed(in.RoleVRN);
  if (roleVRN.empty()) return util::Error("--role-vrn is required");
  std::string sessionName = trimmed(in.RoleSessionName);
  if (sessionName.empty()) return util::Error("--role-session-name is required");

  bj::object body;
  // Zero stands for no duration given; the member is then left out of the request, as is a blank
  // external ID.
  if (in.DurationSeconds > 0) body["duration_seconds"] = in.DurationSeconds;
  if (std::string ext = trimmed(in.ExternalID); !ext.empty()) body["external_id"] = ext;
  body["role_session_name"] = sessionName;
  body["role_vrn"] = roleVRN;

  net::Request req;
  req.Method = "POST";
  req.Url = std::string(text::trimTrailingSlashes(in.BaseURL)) + kAssumeRolePath;
  req.Headers = {{"Content-Type", "application/json"},
                 {"User-Agent", kUserAgent},
                 {"Authorization", std::string(kBearer) + token}};
  // Sorted keys and no indentation give the same bytes for the same input, whatever order the
  // members were added in.
  req.Body = json::write(body, {.Indent = false, .SortKeys = true});
  req.HasBody = true;

  auto resp = http.send(req, deadline);
  if (!resp.ok()) return resp.error();
  if (!is2xx(resp->Status)) {
    return WorkloadAssumeRoleError{resp->Status, resp->Body}.toError();
  }

  auto parsed = parseAssumeRoleResponse(resp->Body);
  if (!parsed.ok()) return parsed.error();
  const auto& r = *parsed;
  // A success status alone is not enough: the key ID and session token must both be there, and the
  // ID must then read as a temporary key.
  if (!r.AccessKeyID.empty() && !r.SessionToken.empty()) {
    if (signing::isTemporaryKeyID(r.AccessKeyID, signing::KeyIDReading::Exact)) return parsed;
    return util::Error("assume-role returned " + text::quote(r.AccessKeyID) +
                       ", which is not a temporary ASIA credential");
  }
  // Reports only whether a session token came, never its value, so the secret stays out of the
  // message.
  return util::Error("assume-role returned 200 without a usable credential (access_key_id=" +
                     text::quote(r.AccessKeyID) + ", session_token present=" +
                     (r.SessionToken.empty() ? "false" : "true") + ")");
}

}  // namespace

// Owns the token variable that the inner function fills, because the error may carry text from the
// remote side that repeats the token.
util::Result<TokenExchangeResponse> exchangeToken(net::HttpClient& http, util::Deadline deadline,
                                                  const ExchangeTokenInput& in) {
  std::string subjectToken;
  auto r = requestTokenExchange(http, deadline, in, subjectToken);
  if (!r.ok()) return util::redactError(r.error(), subjectToken);
  return r;
}

util::Result<AssumeRoleAsWorkloadResponse> assumeRoleAsWorkload(net::HttpClient& http,
                                                                util::Deadline deadline,
                                                                const AssumeRoleInput& in) {
  std::string token;
  auto r = assumeRole(http, deadline, in, token);
  if (!r.ok()) return util::redactError(r.error(), token);
  return r;
}

namespace {

// What every verb reads from its words first: the flags, refused words,
// the profile and the base URL.
struct VerbWords {
  config::ParsedFlags Flags;
  std::string BaseURL;
};

// Stops at the first refusal: flag words, then the profile, then the base URL, which depends on
// both. No request is made here.
util::Result<VerbWords> readVerbWords(const Words& args, const CommandContext& ctx) {
  VerbWords w{ctx.readFlags(args), {}};
  if (util::Status s = config::checkFlagWords(w.Flags); !s.ok()) return s.error();
  auto profile = config::lookupAvailableProfile(
      config::trimmedOr(w.Flags, "profile", std::string(config::kDefaultProfile)));
  if (!profile.ok()) return profile.error();
  auto baseURL = config::apiBaseURLOf(w.Flags, *profile);
  if (!baseURL.ok()) return baseURL.error();
  w.BaseURL = std::move(*baseURL);
  return w;
}

// Text from the answer as the text output prints it: unchanged, or with its
// control characters escaped on a terminal.
std::string asReceived(const std::string& s, const CommandContext& ctx) {
  // Control characters in a remote answer would act on a terminal, while a pipe or file needs the
  // exact bytes.
  return ctx.OutputIsTerminal ? text::escapeControls(s) : s;
}

// A decimal integer with an optional sign, at least 1.
bool parsePositive(std::string_view s, int64_t& out) {
  // from_chars takes no leading plus, so it is removed first: "+900" gives 900, and a lone "+"
  // becomes empty and is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.front() != '-' && (s.front() < '0' || s.front() > '9'))) return false;
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, which refuses "15m"; a number too large for 64
  // bits sets ec, and 0 or "-5" fails the last test. The output is untouched on refusal.
  if (ec != std::errc() || ptr != s.data() + s.size() || v < 1) return false;
  out = v;
  return true;
}

// The text output's end: a stream that failed has nothing further to say.
util::Status written(const std::ostream& out) {
  if (!out) return util::silentFailure();
  return {};
}

}  // namespace

util::Status runExchangeToken(const Words& args, const CommandContext& ctx) {
  auto words = readVerbWords(args, ctx);
  if (!words.ok()) return words.error();
  const config::ParsedFlags& flags = words->Flags;

  // The deadline starts only now, after the words are read. The braces fill ExchangeTokenInput by
  // position, so their order must follow its members; swapped strings would still compile.
  auto r = exchangeToken(*ctx.Http, util::Deadline::in(ctx.StsTimeout),
                         {words->BaseURL, flags.get("subject-token"),
                          flags.get("subject-token-file"), flags.get("audience")});
  if (!r.ok()) return r.error();
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) return json::writeDocument(out, r->toJSON());
  out << asReceived(r->AccessToken, ctx) << "\n";
  return written(out);
}

// The text form shows just the key ID and expiry; the secret key and session token are printed
// only with JSON output.
util::Status runAssumeRole(const Words& args, const CommandContext& ctx) {
  auto words = readVerbWords(args, ctx);
  if (!words.ok()) return words.error();
  const config::ParsedFlags& flags = words->Flags;

  // Stays 0 when the flag is blank, which assumeRole takes as no duration. A typed 0 is refused
  // below, so it cannot be mistaken for that.
  int64_t duration = 0;
  std::string rawDuration = trimmed(flags.get("duration-seconds"));
  if (!rawDuration.empty() && !parsePositive(rawDuration, duration)) {
    return util::usageError("--duration-seconds must be a positive integer, got " +
                            text::quote(rawDuration));
  }

  auto r = assumeRoleAsWorkload(
      *ctx.Http, util::Deadline::in(ctx.StsTimeout),
      {words->BaseURL, flags.get("token"), flags.get("token-file"), flags.get("role-vrn"),
       flags.get("role-session-name"), flags.get("external-id"), duration});
  if (!r.ok()) return r.error();
  std::ostream& out = ctx.Streams.Out;
  if (ctx.Json) return json::writeDocument(out, r->toJSON());
  out << asReceived(r->AccessKeyID, ctx) << "\n"
      << "expires " << asReceived(r->Expiration, ctx) << "\n";
  return written(out);
}

}  // namespace vorn::auth
