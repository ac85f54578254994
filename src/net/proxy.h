// Proxy selection from the environment: HTTPS_PROXY / HTTP_PROXY (upper case
// wins over lower case) and the NO_PROXY exemption list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/url.h"
#include "util/result.h"

namespace vorn::net {

struct ProxyEnv {
  std::string HttpProxy;   // for http:// destinations
  std::string HttpsProxy;  // for https:// destinations
  std::string NoProxy;     // comma-separated exemptions

  // Reads the variables through getenv (injectable for tests).
  static ProxyEnv fromEnvironment(const std::function<const char*(const char*)>& getenv);
};

// True when NO_PROXY exempts host (lower-case, no brackets) on port. Entries
// are host names (matching the name and its subdomains), ".suffix" or
// "*.suffix" (subdomains only), IP literals, each optionally with ":port";
// "*" exempts everything.
bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port);

// The proxy to use for the destination, or none. A proxy given without a
// scheme is taken as http://; only http proxies are supported.
util::Result<std::optional<URL>> proxyFor(const ProxyEnv& env, const URL& dest);

// "user:password" from a URL's userinfo, percent-decoded, as the Basic
// credentials of a Proxy-Authorization header ("Basic base64"); empty when
// the proxy URL carries no userinfo.
std::string proxyAuthorization(const URL& proxy);

}  // namespace vorn::net
