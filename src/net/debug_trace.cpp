#include "net/debug_trace.h"

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "text/text.h"

namespace vorn::net {

namespace {

constexpr std::string_view kPrefix = "vorn debug: ";

bool containsAny(const std::string& lower, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (lower.find(p) != std::string::npos) return true;
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form and query decoding of a key: "+" is a blank, %XX a byte.
std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "k=v&k2=v2" with the values of secret keys redacted; the rest unchanged.
std::string redactForm(std::string_view form) {
  std::string out;
  size_t start = 0;
  while (start <= form.size()) {
    size_t end = form.find('&', start);
    if (end == std::string_view::npos) end = form.size();
    std::string_view pair = form.substr(start, end - start);
    size_t eq = pair.find('=');
    std::string_view key = eq == std::string_view::npos ? pair : pair.substr(0, eq);
    if (eq != std::string_view::npos && isSecretField(formDecode(key))) {
      out.append(key);
      out += '=';
      out.append(kRedacted);
    } else {
      out.append(pair);
    }
    if (end == form.size()) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

void redactJSON(boost::json::value& v) {
  if (auto* obj = v.if_object()) {
    for (auto& member : *obj) {
      if (isSecretField(std::string_view(member.key().data(), member.key().size()))) {
        member.value() = boost::json::string(kRedacted);
      } else {
        redactJSON(member.value());
      }
    }
  } else if (auto* arr = v.if_array()) {
    for (auto& item : *arr) redactJSON(item);
  }
}

// Control bytes other than newline and tab are shown as \xHH so the trace
// cannot move the terminal's cursor or hide text.
std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string headerValue(const Headers& headers, std::string_view name) {
  std::string want = text::toLower(name);
  for (const auto& [k, v] : headers) {
    if (text::toLower(k) == want) return v;
  }
  return {};
}

void writeHeaders(std::ostream& w, std::string_view dir, const Headers& headers) {
  for (const auto& [k, v] : headers) {
    w << kPrefix << dir << ' ' << printable(k) << ": " << redactHeader(k, v) << '\n';
  }
}

void writeBody(std::ostream& w, std::string_view dir, std::string_view contentType,
               std::string_view body) {
  if (body.empty()) return;
  w << kPrefix << dir << " body (" << body.size() << " bytes):\n";
  std::string shown = redactBody(contentType, body);
  size_t start = 0;
  while (start < shown.size()) {
    size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    w << kPrefix << dir << "   " << std::string_view(shown).substr(start, end - start) << '\n';
    start = end + 1;
  }
}

}  // namespace

bool isSecretHeader(std::string_view name) {
  std::string lower = text::toLower(name);
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
         lower == "set-cookie" || lower == "x-vorn-security-token" || isSecretField(lower);
}

std::string redactHeader(std::string_view name, std::string_view value) {
  if (isSecretHeader(name)) return std::string(kRedacted);
  return printable(value);
}

bool isSecretField(std::string_view name) {
  std::string lower = text::toLower(name);
  // Descriptions of a secret are not secrets: token_type, subject_token_type,
  // refresh_expires_in.
  if (lower.ends_with("type") || lower.find("expires") != std::string::npos) return false;
  return containsAny(lower,
                     {"token", "secret", "password", "refresh", "assertion", "private_key"}) ||
         lower == "code" || lower == "device_code";
}

std::string redactURL(std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return printable(url);
  size_t hash = url.find('#', q);
  if (hash == std::string_view::npos) hash = url.size();
  std::string out(url.substr(0, q + 1));
  out += redactForm(url.substr(q + 1, hash - q - 1));
  out.append(url.substr(hash));
  return printable(out);
}

std::string redactBody(std::string_view contentType, std::string_view body) {
  std::string type = text::toLower(contentType);
  std::string shown;
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    shown = redactForm(body);
  } else {
    boost::json::parse_options opts;
    opts.max_depth = 512;
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec, {}, opts);
    if (!ec) {
      redactJSON(v);
      shown = boost::json::serialize(v);
    } else if (type.find("json") != std::string::npos) {
      return "[body withheld: not valid JSON]";
    } else {
      shown = std::string(body);
    }
  }
  if (shown.size() > kTraceBodyLimit) {
    size_t total = shown.size();
    shown.resize(kTraceBodyLimit);
    shown += "\n[... cut at " + std::to_string(kTraceBodyLimit) + " of " + std::to_string(total) +
             " bytes]";
  }
  return printable(shown);
}

bool debugTraceEnabled(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

Result<Response> TracingClient::send(const Request& req, Deadline deadline) {
  // The whole block is built first and written at once, so a trace is never
  // interleaved within one exchange.
  std::ostringstream w;
  w << kPrefix << "> " << printable(req.method) << ' ' << redactURL(req.url) << '\n';
  writeHeaders(w, ">", req.headers);
  writeBody(w, ">", headerValue(req.headers, "Content-Type"), req.body);
  auto start = std::chrono::steady_clock::now();
  Result<Response> res = inner_.send(req, deadline);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  if (!res) {
    w << kPrefix << "< transport error after " << ms << " ms: " << printable(res.error().message)
      << '\n';
  } else {
    w << kPrefix << "< HTTP " << res->status << " (" << ms << " ms)\n";
    writeHeaders(w, "<", res->headers);
    writeBody(w, "<", res->header("Content-Type"), res->body);
  }
  trace_ << w.str() << std::flush;
  return res;
}

}  // namespace vorn::net
