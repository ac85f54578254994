// A small URL reader for absolute URLs (scheme://[userinfo@]host[:port][/path][?query][#fragment]).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace vorn::net {

struct URL {
  std::string scheme;  // lower-cased
  std::string userinfo;
  std::string host;  // without brackets for IPv6 literals, lower-cased
  std::string port;  // empty when not given
  std::string path;  // as written (still percent-encoded)
  std::string rawQuery;
  std::string fragment;
  // host in the case it was written in, for comparisons that must be exact
  std::string hostAsWritten;

  // host, or host:port when a port was given (IPv6 literals in brackets).
  std::string hostPort() const;
  // The explicit port, or 443/80 by scheme.
  std::string effectivePort() const;
};

// Parses an absolute or relative URL reference; a relative one has an empty
// scheme and host. Fails on control characters, spaces and malformed hosts.
util::Result<URL> parseURL(std::string_view s);

}  // namespace vorn::net
