// Pieces shared by the three tier clients: the request URL and the JSON
// request every tier sends before its own headers and signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "signing/signer.h"
#include "util/result.h"

namespace vorn::tiers {

// base without trailing "/" followed by path.
std::string joinURL(std::string_view base, std::string_view path);

struct JSONRequest {
  net::Request req;
  signing::Target target;
};

// Method and URL, the body when non-empty, Accept and User-Agent, and
// Content-Type when a body is sent; fails when the URL cannot be read.
Result<JSONRequest> newJSONRequest(std::string_view baseURL, std::string_view method,
                                   const std::string& pathWithQuery,
                                   const std::optional<std::string>& body,
                                   std::string_view userAgent);

}  // namespace vorn::tiers
