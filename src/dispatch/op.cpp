/*
 * Classifies methods, words the help of table rows and narrows a table to one audience. filterOps
 * copies the rows it keeps, but their strings remain views of the original table's text.
 */
#include "dispatch/op.h"

#include "text/text.h"

namespace vorn::dispatch {

bool isWrite(std::string_view method) {
  std::string m = text::toUpper(method);
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

std::string helpOf(const Op& op) {
  std::string help;
  appendHelp(help, op);
  return help;
}

void appendHelp(std::string& help, const Op& op) {
  if (!op.Help.empty()) {
    help.append(op.Help);
    return;
  }
  help.append(op.Method);
  help += ' ';
  std::string_view path = op.Path;
  // Each round drops the text already copied from path, so "/a/{thing}/b/{key}" becomes
  // "/a/{thing_id}/b/{key}". An unclosed brace ends the loop and the rest is appended unchanged.
  for (size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{')) {
    size_t close = path.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view name = path.substr(open + 1, close - open - 1);
    help.append(path.substr(0, close));
    if (name != "id" && name != "bucket" && name != "key") help += "_id";
    help += '}';
    path.remove_prefix(close + 1);
  }
  help.append(path);
}

util::Result<OpTable> filterOps(std::span<const Op> ops, std::string_view audience) {
  if (audience.empty()) return OpTable(ops.begin(), ops.end());
  auto recognised = [&] {
    return std::string(kTenantExternal) + ", " + std::string(kPlatformOperator);
  };
  const Audience filter(audience);
  // Has to come before the loop: audiences compare by kind alone, so an unrecognised filter would
  // match every unrecognised row.
  if (!filter.recognised()) {
    return util::Error("audience filter " + text::quote(audience) +
                       " is not a recognised CLI audience (recognised: " + recognised() + ")");
  }
  OpTable kept;
  for (const Op& op : ops) {
    if (op.Audience == filter) {
      // Rows of the other recognised audience are dropped silently, while one unrecognised row
      // fails the whole table.
      kept.push_back(op);
    } else if (!op.Audience.recognised()) {
      return util::Error(
          "op " + text::quote(op.Verb) + ": audience " + text::quote(op.Audience.text()) +
          " is empty or unrecognised (recognised: " + recognised() + "); refusing to compose");
    }
  }
  return kept;
}

}  // namespace vorn::dispatch
