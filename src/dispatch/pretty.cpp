#include "dispatch/pretty.h"

#include <exception>
#include <sstream>

#include "json/print.h"

namespace vorn::dispatch {

bool WriteReindented(std::ostream& out, std::string_view bytes) {
  try {
    json::Document doc;
    std::optional<json::Node> root = doc.parse(bytes, kMaxAnswerDepth);
    if (!root) return false;
    // The printer takes all its memory before it writes the first byte.
    json::print(out, *root, {}, doc.members());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WritePrettyJSON(std::ostream& out, std::string_view bytes) {
  if (!WriteReindented(out, bytes))
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string PrettyJSON(std::string_view bytes) {
  std::ostringstream out;
  WritePrettyJSON(out, bytes);
  return std::move(out).str();
}

bool ValidJSON(std::string_view text) {
  json::Document doc;
  return doc.parse(text, kMaxJSONDepth).has_value();
}

std::optional<std::string> MergeStringMembers(
    std::string_view body, const std::vector<std::pair<std::string, std::string>>& members) {
  try {
    json::Document doc;
    std::vector<json::Node> all;
    if (!body.empty()) {
      std::optional<json::Node> root = doc.parse(body, kMaxJSONDepth);
      if (!root || root->kind != json::Kind::Object) return std::nullopt;
      all.assign(root->children, root->children + 2 * root->len);
    }
    for (const auto& [key, value] : members) {
      all.push_back(json::Node::textRef(json::Kind::String, key));
      all.push_back(json::Node::textRef(json::Kind::String, value));
    }
    std::string out;
    json::print(out, doc.object(all), {.indent = false});
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorn::dispatch
