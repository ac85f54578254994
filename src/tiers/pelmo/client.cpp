/*
 * Turns a failed call's JSON error body into one readable line and picks the service name for a
 * path. errorDetail calls renderErrorBody, where empty text means the body could not be rendered
 * and plainErrorDetail takes over. Otherwise the flag decides whether the raw body is appended, so
 * keys missing from the line stay visible.
 */
#include "tiers/pelmo/module.h"

#include <boost/json.hpp>

#include "text/text.h"

namespace vorn::tiers::pelmo {
namespace {

// A string member: absent or null leaves it empty; any other type fails.
bool readString(const boost::json::object& o, std::string_view key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return true;
  if (!it->value().is_string()) return false;
  out = std::string(it->value().get_string());
  return true;
}

}  // namespace

std::pair<std::string, bool> renderErrorBody(std::string_view body, int httpStatus) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return {"", true};
  const boost::json::object& o = v.get_object();

  std::string timestamp, error, message;
  int64_t status = 0;
  if (!readString(o, "timestamp", timestamp) || !readString(o, "error", error) ||
      !readString(o, "message", message))
    return {"", true};
  if (auto it = o.find("status"); it != o.end() && !it->value().is_null()) {
    // Only an integral number fits the status field.
    if (!it->value().is_int64()) return {"", true};
    status = it->value().get_int64();
  }
  std::string err(text::trimSpace(error));
  std::string msg(text::trimSpace(message));
  if (err.empty() && msg.empty()) return {"", true};

  // A zero or absent body status falls back to the HTTP status: status 0 on a 502 reply gives
  // "HTTP 502".
  std::string code = std::to_string(status != 0 ? status : static_cast<int64_t>(httpStatus));
  std::string out;
  if (err.empty())
    out = "HTTP " + code + ": " + msg;
  else if (msg.empty())
    out = "HTTP " + code + " " + err;
  else
    out = "HTTP " + code + " " + err + ": " + msg;

  bool known = true;
  // timestamp counts as known although the line leaves it out; one other key clears the flag.
  for (const auto& kv : o) {
    std::string_view k = kv.key();
    if (k != "timestamp" && k != "status" && k != "error" && k != "message") {
      known = false;
      break;
    }
  }
  return {out, known};
}

std::string errorDetail(int status, const std::string& body) {
  auto [rendered, known] = renderErrorBody(body, status);
  if (rendered.empty()) return plainErrorDetail(status, body);
  if (!known) {
    rendered += "\n  raw body: ";
    rendered += text::trimSpace(body);
  }
  return rendered;
}

std::string scopeServiceForPath(std::string_view path) {
  if (path == "/audit/v1") return "audit";
  // The first two prefixes end in a separator, so /audit/v1beta stays "identity"; the last two
  // have none, so longer names starting with them match too.
  for (std::string_view prefix :
       {"/audit/v1/", "/audit/v1?", "/identity/v1/platform-audit", "/iam/v1/platform/audit"}) {
    if (text::startsWith(path, prefix)) return "audit";
  }
  return "identity";
}

}  // namespace vorn::tiers::pelmo
