// Workload tokens: the RFC 8693 token exchange and the workload role
// assumption behind `vorn sts`. Results are printed, never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "auth/context.h"
#include "net/http.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::auth {

inline constexpr const char* kTokenExchangePath = "/oauth2/token";
inline constexpr const char* kAssumeRolePath = "/identity/v1/workload/sts/assume-role";
// The most a token file (--subject-token-file, --token-file) may hold; a
// token is a few kilobytes.
inline constexpr size_t kTokenFileLimit = size_t{1} << 20;
// The longest workload token assume-role sends: it travels in the
// Authorization header ("Bearer " and the token), whose value is at most
// net::kHeaderValueLimit bytes.
inline constexpr size_t kWorkloadTokenLimit = 65526;

struct TokenExchangeResponse {
  std::string AccessToken;
  std::string IssuedTokenType;
  std::string TokenType;
  int64_t ExpiresIn = 0;
  std::string Scope;

  // "access_token" always; the others only when set.
  boost::json::value toJSON() const;
};

struct AssumeRoleAsWorkloadResponse {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Expiration;  // passed through as the server wrote it
  std::string AccountID;
  std::string AssumedRoleVRN;
  std::string RoleSessionName;

  // Every key, also the empty ones.
  boost::json::value toJSON() const;
};

// A token exchange refused by the server (any status outside 2xx).
struct TokenExchangeError {
  int StatusCode = 0;
  std::string ErrorCode;
  std::string ErrorDescription;
  std::string Body;  // the raw answer; never part of the message

  std::string message() const;
  // As an error value: kind token_exchange, status and OAuth code kept.
  util::Error toError() const;
};

// A role assumption refused by the server (any status outside 2xx).
struct WorkloadAssumeRoleError {
  int StatusCode = 0;
  std::string Body;

  std::string message() const;
  util::Error toError() const;
};

struct ExchangeTokenInput {
  std::string BaseURL;
  std::string SubjectToken;      // as given; trimmed before use
  std::string SubjectTokenFile;  // read only when the token flag is blank
  std::string Audience;          // sent exactly as given
};

struct AssumeRoleInput {
  std::string BaseURL;
  std::string Token;      // as given; trimmed before use
  std::string TokenFile;  // read only when the token flag is blank
  std::string RoleVRN;
  std::string RoleSessionName;
  std::string ExternalID;
  int64_t DurationSeconds = 0;  // 0: not requested
};

util::Result<TokenExchangeResponse> exchangeToken(net::HttpClient& http, util::Deadline deadline,
                                                  const ExchangeTokenInput& in);
util::Result<AssumeRoleAsWorkloadResponse> assumeRoleAsWorkload(net::HttpClient& http,
                                                                util::Deadline deadline,
                                                                const AssumeRoleInput& in);

// application/x-www-form-urlencoded with the pairs in the order given.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// `sts exchange-token` and `sts assume-role` on the words after the verb.
// Each call may take ctx.stsTimeout (connecting, sending and reading the
// whole answer); on a terminal, the text output, printed as the server sent
// it, has its control characters escaped.
util::Status runExchangeToken(const Words& args, const CommandContext& ctx);
util::Status runAssumeRole(const Words& args, const CommandContext& ctx);

}  // namespace vorn::auth
