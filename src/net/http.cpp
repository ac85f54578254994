/*
 * Looks up a response header by scanning the list in order, ignoring case.
 */
#include "net/http.h"

#include "text/text.h"

namespace vorn::net {

std::string Response::header(std::string_view name) const {
  std::string want = text::toLower(name);
  for (const auto& [k, v] : Headers) {
    if (text::toLower(k) == want) return v;
  }
  return {};
}

}  // namespace vorn::net
