/*
 * Looks a verb up in the app's foundation command table and runs it against string streams, so a
 * test gets status and output without starting a process. findVerb turns the word path into a
 * command and verb. runVerb builds a context from that pair, lets the test complete it, and
 * renders the verb's result into the same error stream that its notes go to.
 */
#include "support/verb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/router.h"
#include "text/report.h"

namespace vorn::support {
namespace {

using Words = std::vector<std::string>;

struct Found {
  const app::FoundationCommand* command = nullptr;
  const app::FoundationVerb* verb = nullptr;
};

// The four-iterator std::equal compares lengths too, so a node with more or fewer words than count
// does not match. path must hold at least count words.
bool wordsAre(const app::FoundationNode& n, const Words& path, size_t count) {
  return std::equal(n.Words.begin(), n.Words.end(), path.begin(), path.begin() + count);
}

Found findVerb(const Words& path) {
  for (const auto& c : app::foundationCommands()) {
    if (c.Name != path.at(0)) continue;
    for (const auto& n : c.Nodes) {
      // The node of the whole path runs its unnamed verb; the node of all
      // but the last word, the verb of that name.
      std::string_view name;
      // Node words begin with the command's name. {"auth", "workforce", "login"} matches either a
      // node of those three words, through its unnamed verb, or the node {"auth", "workforce"},
      // through its verb "login".
      if (n.Words.size() == path.size() && wordsAre(n, path, path.size())) {
        name = "";
      } else if (n.Words.size() + 1 == path.size() && wordsAre(n, path, n.Words.size())) {
        name = path.back();
      } else {
        continue;
      }
      for (const auto& v : n.Verbs) {
        if (v.Name == name && v.Run != nullptr) return {&c, &v};
      }
    }
  }
  return {};
}

}  // namespace

VerbOutcome runVerb(const Words& path, const Words& args, bool json,
                    const std::function<void(auth::CommandContext&)>& prepare,
                    const std::string& input) {
  const Found found = findVerb(path);
  if (found.verb == nullptr) {
    // ADD_FAILURE does not stop the test, so the caller goes on with status -1 and empty output.
    ADD_FAILURE() << "no foundation verb at " << ::testing::PrintToString(path);
    return {};
  }
  std::string label = "vorn";
  for (const auto& w : path) label += " " + w;
  std::istringstream in(input);
  std::ostringstream out, err;
  auth::CommandContext ctx(config::VerbContext{
      .Streams = {in, out, err},
      .Json = json,
      .Flags = found.verb->Flags,
      .Note = [&err, &label](std::string_view line) { text::writeNote(err, label, line); },
  });
  ctx.WriteUsage = [&found](std::ostream& o) { app::writeUsage(o, found.command->Usage); };
  if (prepare) prepare(ctx);
  VerbOutcome o;
  o.status = text::render(err, label, found.verb->Run(args, ctx));
  o.out = out.str();
  o.err = err.str();
  return o;
}

}  // namespace vorn::support
