#include "tiers/client_common.h"

#include "signing/canonical.h"
#include "text/text.h"

namespace vorn::tiers {

std::string joinURL(std::string_view base, std::string_view path) {
  std::string url(text::trimTrailingSlashes(base));
  url += path;
  return url;
}

Result<JSONRequest> newJSONRequest(std::string_view baseURL, std::string_view method,
                                   const std::string& pathWithQuery,
                                   const std::optional<std::string>& body,
                                   std::string_view userAgent) {
  net::Request req;
  req.method = std::string(method);
  req.url = joinURL(baseURL, pathWithQuery);
  auto target = signing::parseTarget(req.url);
  if (!target) return target.error();
  if (body && !body->empty()) {
    req.body = *body;
    req.hasBody = true;
  }
  signing::setHeader(req.headers, "Accept", "application/json");
  signing::setHeader(req.headers, "User-Agent", std::string(userAgent));
  if (req.hasBody) signing::setHeader(req.headers, "Content-Type", "application/json");
  return JSONRequest{std::move(req), std::move(*target)};
}

}  // namespace vorn::tiers
