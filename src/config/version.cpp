/*
 * Splits the component setting compiled into the build into repo and commit pairs and prints them
 * after the program's name, version and commit. runVersion gets the pairs from componentList on
 * each run, then writes either one JSON document or plain text lines to the context's output
 * stream. No state is kept between runs.
 */
#include "config/version.h"

#include <boost/json.hpp>

#include "build_config.h"
#include "json/json.h"
#include "text/text.h"

namespace vorn::config {

std::vector<Component> parseComponents(const std::string& setting) {
  std::vector<Component> out;
  std::string_view all = text::trimSpace(setting);
  if (all.empty()) return out;
  size_t start = 0;
  // After a trailing comma start equals the size: "a@1," leaves an empty last piece, which has no
  // '@' and is dropped before the loop ends.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string_view piece =
        text::trimSpace(all.substr(start, comma == std::string_view::npos ? all.npos : comma - start));
    // The first '@' splits, so "a@b@c" gives repo "a" and commit "b@c".
    if (auto at = piece.find('@'); at != std::string_view::npos) {
      std::string_view repo = text::trimSpace(piece.substr(0, at));
      std::string_view commit = text::trimSpace(piece.substr(at + 1));
      if (!repo.empty() && !commit.empty()) out.push_back({std::string(repo), std::string(commit)});
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<Component> componentList() {
  return parseComponents(build::kComponents);
}

util::Status runVersion(const Words&, const VerbContext& ctx) {
  std::ostream& out = ctx.Streams.Out;
  auto components = componentList();
  if (ctx.Json) {
    // Members in ascending key order, as the object is a map.
    boost::json::object o;
    o["binary"] = kProgramName;
    o["commit"] = build::kCommit;
    if (!components.empty()) {
      boost::json::array arr;
      for (const auto& c : components) {
        boost::json::object e;
        e["repo"] = c.Repo;
        e["commit"] = c.Commit;
        arr.push_back(std::move(e));
      }
      o["components"] = std::move(arr);
    }
    o["version"] = build::kVersion;
    return json::writeDocument(out, o);
  }
  out << kProgramName << ' ' << build::kVersion << " (" << build::kCommit << ")\n";
  for (const auto& c : components) out << "  " << c.Repo << ' ' << c.Commit << '\n';
  out.flush();
  return {};
}

}  // namespace vorn::config
