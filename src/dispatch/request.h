// The one call a tier group makes per command, as the dispatcher sees it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/deadline.h"
#include "util/result.h"

namespace vorn::dispatch {

using Headers = std::map<std::string, std::string>;

// Performs one HTTP call: (deadline, method, path with query string, body or
// none, headers or none) -> response body.
using RequestFunc = std::function<Result<std::string>(
    Deadline, std::string_view method, const std::string& pathWithQuery,
    const std::optional<std::string>& body, const std::optional<Headers>& headers)>;

}  // namespace vorn::dispatch
