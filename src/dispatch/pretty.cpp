/*
 * Parses JSON into a document tree and prints it again, either indented for reading or compact for
 * a request body. The answer functions build on writeReindented, whose false result makes
 * writePrettyJSON write the received bytes instead.
 */
#include "dispatch/pretty.h"

#include <exception>
#include <sstream>

#include "json/print.h"

namespace vorn::dispatch {

bool writeReindented(std::ostream& out, std::string_view bytes) {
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

void writePrettyJSON(std::ostream& out, std::string_view bytes) {
  // The fallback relies on false meaning that nothing was written; otherwise the answer would
  // follow a partial copy of itself.
  if (!writeReindented(out, bytes))
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string prettyJSON(std::string_view bytes) {
  std::ostringstream out;
  writePrettyJSON(out, bytes);
  return std::move(out).str();
}

bool validJSON(std::string_view text) {
  json::Document doc;
  return doc.parse(text, kMaxJSONDepth).has_value();
}

std::optional<std::string> mergeStringMembers(
    std::string_view body, const std::vector<std::pair<std::string, std::string>>& members) {
  try {
    json::Document doc;
    std::vector<json::Node> all;
    if (!body.empty()) {
      std::optional<json::Node> root = doc.parse(body, kMaxJSONDepth);
      if (!root || root->Kind != json::Kind::Object) return std::nullopt;
      // Children alternates key and value, so an object of 3 members has 6 nodes.
      all.assign(root->Children, root->Children + 2 * root->Len);
    }
    // Appended after the body's own members because the later entry wins: {"a":1} with a set to 2
    // gives {"a":"2"}.
    for (const auto& [key, value] : members) {
      all.push_back(json::Node::textRef(json::Kind::String, key));
      all.push_back(json::Node::textRef(json::Kind::String, value));
    }
    std::string out;
    json::print(out, doc.object(all), {.Indent = false});
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorn::dispatch
