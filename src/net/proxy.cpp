/*
 * Decides whether an outgoing request goes through a proxy and builds the credentials for it.
 * ProxyEnv copies the variables into strings; proxyFor picks one by the destination's scheme, lets
 * noProxyMatches overrule it, and parses what is left. An empty optional means a direct
 * connection, while an error means a proxy is configured but cannot be used. Nothing here keeps
 * state between calls.
 */
#include "net/proxy.h"

#include <openssl/evp.h>

#include <vector>

#include "text/encoding.h"
#include "text/text.h"

namespace vorn::net {

namespace {

std::string pick(const std::function<const char*(const char*)>& getenv, const char* upper,
                 const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = getenv(name);
    // A variable set to the empty string counts as unset, so an empty HTTP_PROXY still lets
    // http_proxy supply the value.
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

// Splits "host", "host:port", "[v6]" or "[v6]:port".
void splitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  host = entry;
  port = {};
  if (!entry.empty() && entry.front() == '[') {
    auto close = entry.find(']');
    if (close == std::string_view::npos) return;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    return;
  }
  auto colon = entry.find(':');
  // Exactly one colon marks a port. With two or more the entry is a bare IPv6 literal such as
  // "::1" and stays whole as the host.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
}

}  // namespace

ProxyEnv ProxyEnv::fromEnvironment(const std::function<const char*(const char*)>& getenv) {
  ProxyEnv e;
  e.HttpProxy = pick(getenv, "HTTP_PROXY", "http_proxy");
  e.HttpsProxy = pick(getenv, "HTTPS_PROXY", "https_proxy");
  e.NoProxy = pick(getenv, "NO_PROXY", "no_proxy");
  return e;
}

bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port) {
  std::string h = text::toLower(host);
  while (!h.empty() && h.back() == '.') h.pop_back();
  std::string_view list = noProxy;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string entry = text::toLower(text::trimSpace(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string_view eh, ep;
    splitHostPort(entry, eh, ep);
    // An entry without a port covers every port; "example.com:8443" is passed over when the
    // destination port is 443.
    if (!ep.empty() && ep != port) continue;
    bool subdomainsOnly = false;
    if (text::startsWith(eh, "*.")) {
      eh.remove_prefix(2);
      subdomainsOnly = true;
    } else if (text::startsWith(eh, ".")) {
      eh.remove_prefix(1);
      subdomainsOnly = true;
    }
    while (!eh.empty() && eh.back() == '.') eh.remove_suffix(1);
    if (eh.empty()) continue;
    if (!subdomainsOnly && h == eh) return true;
    // The character before the suffix must be a dot. For entry "example.com" (11 characters),
    // "api.example.com" (15) has '.' at index 3 and matches, while "badexample.com" (14) has 'd'
    // at index 2 and does not.
    if (h.size() > eh.size() && text::endsWith(h, eh) && h[h.size() - eh.size() - 1] == '.')
      return true;
  }
  return false;
}

util::Result<std::optional<URL>> proxyFor(const ProxyEnv& env, const URL& dest) {
  const std::string& raw = dest.Scheme == "https" ? env.HttpsProxy : env.HttpProxy;
  if (raw.empty()) return std::optional<URL>();
  if (noProxyMatches(env.NoProxy, dest.Host, dest.effectivePort())) return std::optional<URL>();
  std::string withScheme = raw.find("://") == std::string::npos ? "http://" + raw : raw;
  auto u = parseURL(withScheme);
  // The proxy URL may carry credentials: never echo it in an error.
  if (!u || u->Host.empty()) return util::Error("invalid proxy URL in the environment");
  // An unsupported scheme is an error, not a silent fall back to a direct connection.
  if (u->Scheme != "http")
    return util::Error("proxy scheme " + text::quote(u->Scheme) + " is not supported");
  return std::optional<URL>(std::move(*u));
}

std::string proxyAuthorization(const URL& proxy) {
  if (proxy.Userinfo.empty()) return {};
  std::string plain = text::percentDecodeLenient(proxy.Userinfo, false);
  auto colon = proxy.Userinfo.find(':');
  if (colon != std::string::npos) {
    plain = text::percentDecodeLenient(std::string_view(proxy.Userinfo).substr(0, colon), false) +
            ":" +
            text::percentDecodeLenient(std::string_view(proxy.Userinfo).substr(colon + 1), false);
  }
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a NUL
  // that n does not count: 5 bytes need 4 * 2 + 1 = 9, and n is 8.
  std::vector<unsigned char> out(4 * ((plain.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  return "Basic " + std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

}  // namespace vorn::net
