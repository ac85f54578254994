// `vorn-admin api METHOD PATH`: one signed call to any path of the platform,
// for operations the tables do not have yet. The tier whose client sends it
// (user agent, signature form, service, answer rules) follows from the
// path's first two segments, as the operation tables use them; --tier names
// it for a path the tables do not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "tiers/module.h"
#include "util/result.h"
#include "util/streams.h"

namespace vorn::app {

using Words = std::vector<std::string>;

// The call the words of `api` describe (framework flags taken out): method,
// path with its query, body and extra headers, and the tier that sends it.
struct ApiCall {
  const tiers::TierModule* Tier = nullptr;
  net::Request Request;  // url: the path with its query string
};

// Reads and checks the words; refusals are usage errors.
util::Result<ApiCall> readApiCall(const Words& args, std::istream& in);

// The tier whose operations live under the path's first two segments
// ("/provisioning/v1"); none when no table has the prefix, or when two
// tiers share it.
const tiers::TierModule* tierForPath(std::string_view path);

}  // namespace vorn::app
