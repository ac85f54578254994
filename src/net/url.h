// A small URL reader for absolute URLs (scheme://[userinfo@]host[:port][/path][?query][#fragment]).
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace vorn::net {

struct URL {
  std::string Scheme;  // lower-cased
  std::string Userinfo;
  std::string Host;  // without brackets for IPv6 literals, lower-cased
  std::string Port;  // empty when not given
  std::string Path;  // as written (still percent-encoded)
  std::string RawQuery;
  std::string Fragment;
  // host in the case it was written in, for comparisons that must be exact
  std::string HostAsWritten;

  // host, or host:port when a port was given (IPv6 literals in brackets).
  std::string hostPort() const;
  // The explicit port, or 443/80 by scheme.
  std::string effectivePort() const;
};

// Parses an absolute or relative URL reference; a relative one has an empty
// scheme and host. Fails on control characters, spaces and malformed hosts.
util::Result<URL> parseURL(std::string_view s);

}  // namespace vorn::net
