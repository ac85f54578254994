/*
 * Splits a URL into its parts by cutting pieces off a string_view, and gives the host and port
 * back in joined or defaulted form. parseURL takes off the fragment, scheme and query in that
 * order, reads an authority only after "//", and leaves what remains as the path. Nothing is
 * percent-decoded, and the first broken rule ends the parse with an error that quotes the whole
 * input.
 */
#include "net/url.h"

#include "text/text.h"

namespace vorn::net {

std::string URL::hostPort() const {
  // A host with a colon gets brackets so that its own colons stay apart from the port's: Host
  // "::1" with Port "80" gives "[::1]:80".
  std::string h = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  return Port.empty() ? h : h + ":" + Port;
}

std::string URL::effectivePort() const {
  if (!Port.empty()) return Port;
  return Scheme == "https" ? "443" : "80";
}

util::Result<URL> parseURL(std::string_view s) {
  auto bad = [&](const std::string& why) {
    return util::Error("parse " + text::quote(s) + ": " + why);
  };
  for (unsigned char c : s) {
    // The bytes are compared unsigned, so those from 0x80 up, as in UTF-8 text, pass.
    if (c < 0x21 || c == 0x7F) return bad("invalid character in URL");
  }
  URL u;
  std::string_view rest = s;
  // The fragment goes first, so a "?" or "/" inside it is not taken for a query or a path.
  if (auto h = rest.find('#'); h != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(h + 1));
    rest = rest.substr(0, h);
  }
  // Scheme: a letter followed by letters, digits, "+", "-" or ".", then ":".
  size_t i = 0;
  if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    i = 1;
    while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) ||
                               rest[i] == '+' || rest[i] == '-' || rest[i] == '.'))
      ++i;
    // Without a ":" straight after the run, rest stays untouched and the input counts as relative,
    // as "a/b" does.
    if (i < rest.size() && rest[i] == ':') {
      u.Scheme = text::toLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
  } else if (!rest.empty() && rest[0] == ':') {
    return bad("missing protocol scheme");
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (text::startsWith(rest, "//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" splits, so "a@b@c" gives Userinfo "a@b" and Host "c".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.Userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    if (!host.empty() && host[0] == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return bad("missing ']' in host");
      u.HostAsWritten = std::string(host.substr(1, close - 1));
      u.Host = text::toLower(u.HostAsWritten);
      std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return bad("invalid port after host");
        u.Port = std::string(after.substr(1));
      }
    } else {
      auto colon = host.rfind(':');
      if (colon != std::string_view::npos) {
        u.Port = std::string(host.substr(colon + 1));
        host = host.substr(0, colon);
      }
      u.HostAsWritten = std::string(host);
      u.Host = text::toLower(host);
    }
    for (char c : u.Port) {
      if (c < '0' || c > '9')
        return bad("invalid port " + text::quote(":" + u.Port) + " after host");
    }
    for (char c : u.Host) {
      if (c == '%' || c == '{' || c == '}' || c == '|' || c == '\\' || c == '^' || c == '`' ||
          c == '"' || c == '<' || c == '>')
        return bad("invalid character in host name");
    }
  }
  u.Path = std::string(rest);
  return u;
}

}  // namespace vorn::net
