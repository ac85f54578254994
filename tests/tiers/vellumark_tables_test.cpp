// Checks the device-platform tables against an independent listing of the
// groups and of sample rows, against the pattern every row of this tier
// follows, and the group names of both flat tiers against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/router.h"
#include "dispatch/row_flags.h"
#include "tiers/emporo/module.h"
#include "tiers/reserved_flags.h"
#include "tiers/vellumark/module.h"

namespace vorn::tiers::vellumark {
namespace {

using Strings = std::vector<std::string>;

// A row in comparable form. Flags are written "flag>key", with a trailing
// "!" when required.
struct Row {
  // toRow fills these four by position and the sample rows below list theirs in the same order, so
  // reordering the members would silently shift both. A row may stop early: members left out keep
  // their defaults, which means no ids, no body, no queries and no headers are expected.
  std::string verb, method, path, audience;
  // Placeholder names in the order of the path, without braces.
  Strings ids;
  bool body = false;
  std::string help;
  Strings queries, headers;
  // Compares member by member, and the vectors element by element, so two query flags in swapped
  // order make the rows differ even though the same flags are present.
  bool operator==(const Row&) const = default;
};

// Elements are parted by one blank: {"a", "b"} gives "[a b]" and an empty list gives "[]". An
// element holding a blank could not be told from two elements, which is harmless because the
// result goes into failure messages and is not compared.
std::string join(const Strings& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

// GoogleTest finds this by argument-dependent lookup and uses it to print both rows when EXPECT_EQ
// fails, so it has to stay in the namespace of Row. The body flag prints as 1 or 0.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.verb << " " << r.method << " " << r.path << " audience=" << r.audience
            << " ids=" << join(r.ids) << " body=" << r.body << " help=\"" << r.help
            << "\" queries=" << join(r.queries) << " headers=" << join(r.headers);
}

// Puts flag, wire name and necessity into one string, so that a single comparison covers the
// three. ("if-match", "If-Match", false) gives "if-match>If-Match", and ("expected-version",
// "X-Expected-Version", true) gives "expected-version>X-Expected-Version!".
std::string flag(std::string_view f, std::string_view key, bool required) {
  return std::string(f) + ">" + std::string(key) + (required ? "!" : "");
}

Row toRow(const dispatch::Op& op) {
  Row r{std::string(op.Verb), std::string(op.Method), std::string(op.Path),
        std::string(op.Audience.text())};
  for (auto id : dispatch::ids(op)) r.ids.emplace_back(id);
  r.body = op.Body;
  r.help = dispatch::helpOf(op);
  for (const auto& q : op.Queries) r.queries.push_back(flag(q.Flag, q.Name, q.Required));
  for (const auto& h : op.Headers) r.headers.push_back(flag(h.Flag, h.Name, h.Required));
  return r;
}

const GroupDef* findGroup(std::string_view name) {
  for (const auto& g : groups()) {
    if (g.Name == name) return &g;
  }
  return nullptr;
}

const dispatch::Op* findOp(const GroupDef& g, std::string_view verb) {
  auto it = std::find_if(g.Ops.begin(), g.Ops.end(),
                         [&](const dispatch::Op& o) { return o.Verb == verb; });
  return it == g.Ops.end() ? nullptr : &*it;
}

// Expected audience of a row unless its group is one of the operatorGroups in the pattern test.
constexpr const char* kTE = "tenant-external";
// Expected audience of the rows in factory-registration, governance and internal-model.
constexpr const char* kPO = "platform-operator";

TEST(VellumarkTables, GroupsInOrderWithShortHelpRowCountsAndEndRows) {
  struct Want {
    std::string name, shortHelp;
    size_t rows;
    std::string first, last;
  } want[] = {
      {"provisioning", "Fabrion: device provisioning, registrars, enrollment & identity", 76,
       "access-requests-approve", "things-state"},
      {"registry", "Fabrion: vendor / device-model / software registry", 15, "models-create",
       "vendors-list"},
      {"access", "Stowan: repositories, scopes & access grants", 22, "grants-create",
       "things-owner"},
      {"attributes", "Telvix: device attribute buckets \u2014 server/shared/client (ADR-0031)", 7,
       "things-audit", "things-update-key"},
      {"telemetry", "Telvix: device telemetry query", 2, "list", "usage-list"},
      {"twins", "Telvix: device twin read + desired-state set", 4, "desired", "versions"},
      {"attribute-pushes",
       "Telvix: shared-attribute dispatch status (push log) \u2014 observed dispatch state; ack "
       "\u2260 applied",
       1, "things-get", "things-get"},
      {"rules", "Ruleweft: rule authoring (flat threshold/windowed rules)", 5, "create", "update"},
      {"pipelines", "Ruleweft: pipeline DAG authoring & lifecycle", 8, "create", "validate"},
      {"alarms", "Ruleweft: alarm lifecycle (open/ack/resolve)", 3, "get", "transition"},
      {"sinks", "Sinkora: data-sink registry (persistence/notification/forward/visualization)", 5,
       "create", "update"},
      {"connect", "Ingesto: ingest connect adapters + data streams", 9, "adapters-create",
       "streams-schema"},
      {"simulation",
       "Simbrook: device simulation \u2014 templates (publishing & sharing), instances, rigs & "
       "runs",
       50, "actuator-profiles-create", "templates-update"},
      {"pki", "(public discovery): public PKI discovery \u2014 JWKS, CA chain", 2, "ca", "jwks"},
      {"factory-registration", "Fabrion: factory-registration operations (platform operator)", 4,
       "factory-registrations-approve", "factory-registrations-revoke"},
      {"governance", "Govrin: governance operations (platform operator)", 5, "audit",
       "grants-update"},
      {"internal-model", "Fabrion: internal-model operations (platform operator)", 1,
       "internal-models-create", "internal-models-create"},
  };
  auto all = groups();
  ASSERT_EQ(all.size(), std::size(want));
  size_t total = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    const auto& g = all[i];
    EXPECT_EQ(g.Name, want[i].name);
    EXPECT_EQ(g.Aliases.size(), 0u) << "no device-platform group has an alias";
    EXPECT_EQ(g.Short, want[i].shortHelp);
    ASSERT_EQ(g.Ops.size(), want[i].rows);
    EXPECT_EQ(g.Ops.front().Verb, want[i].first);
    EXPECT_EQ(g.Ops.back().Verb, want[i].last);
    total += g.Ops.size();
  }
  EXPECT_EQ(total, 219u);
}

TEST(VellumarkTables, SampleRowsMatchInEveryField) {
  struct Want {
    std::string group;
    Row row;
  } want[] = {
      {"provisioning",
       {"things-list",
        "GET",
        "/provisioning/v1/things",
        kTE,
        {},
        false,
        "GET /provisioning/v1/things",
        {"state>state", "registrar-id>registrar_id", "limit>limit", "offset>offset"}}},
      {"provisioning",
       {"things-annihilate",
        "POST",
        "/provisioning/v1/things/{thing}/annihilate",
        kTE,
        {"thing"},
        true,
        "POST /provisioning/v1/things/{thing_id}/annihilate"}},
      {"provisioning",
       {"device-deeplinks-delete",
        "DELETE",
        "/provisioning/v1/device-deeplinks/{deeplink}",
        kTE,
        {"deeplink"},
        false,
        "DELETE /provisioning/v1/device-deeplinks/{deeplink_id}"}},
      {"provisioning",
       {"registrars-canonical-model",
        "PUT",
        "/provisioning/v1/registrars/{id}/canonical-model",
        kTE,
        {"id"},
        true,
        "PUT /provisioning/v1/registrars/{id}/canonical-model"}},
      {"provisioning",
       {"identity-blacklist-snapshot.signed-list",
        "GET",
        "/provisioning/v1/identity-blacklist/snapshot.signed",
        kTE,
        {},
        false,
        "GET /provisioning/v1/identity-blacklist/snapshot.signed"}},
      {"registry",
       {"models-get",
        "GET",
        "/registry/v1/models/{id}",
        kTE,
        {"id"},
        false,
        "GET /registry/v1/models/{id}"}},
      {"registry",
       {"models-update",
        "PATCH",
        "/registry/v1/models/{id}",
        kTE,
        {"id"},
        true,
        "PATCH /registry/v1/models/{id}"}},
      {"access",
       {"repositories-things-delete",
        "DELETE",
        "/access/v1/repositories/{repository}/things/{thing}",
        kTE,
        {"repository", "thing"},
        false,
        "DELETE /access/v1/repositories/{repository_id}/things/{thing_id}"}},
      {"access",
       {"scopes-update",
        "PUT",
        "/access/v1/scopes/{scope}",
        kTE,
        {"scope"},
        true,
        "PUT /access/v1/scopes/{scope_id}"}},
      {"attributes",
       {"things-update-key",
        "PUT",
        "/attributes/v1/things/{thing}/{bucket}/{key}",
        kTE,
        {"thing", "bucket", "key"},
        true,
        "PUT /attributes/v1/things/{thing_id}/{bucket}/{key}",
        {},
        {"if-match>If-Match"}}},
      {"attributes",
       {"things-query",
        "POST",
        "/attributes/v1/things/query",
        kTE,
        {},
        true,
        "POST /attributes/v1/things/query"}},
      {"telemetry",
       {"list",
        "GET",
        "/telemetry/v1",
        kTE,
        {},
        false,
        "GET /telemetry/v1",
        {"thing-id>thing_id", "scope-id>scope_id", "app-namespace>app_namespace", "from>from",
         "to>to", "limit>limit", "cursor>cursor"}}},
      {"telemetry",
       {"usage-list",
        "GET",
        "/telemetry/v1/usage",
        kTE,
        {},
        false,
        "GET /telemetry/v1/usage",
        {"scope-id>scope_id", "thing-id>thing_id", "bucket>bucket", "from>from", "to>to",
         "max-buckets>max_buckets"}}},
      {"twins",
       {"desired",
        "PATCH",
        "/twins/v1/{thing}/desired",
        kTE,
        {"thing"},
        true,
        "PATCH /twins/v1/{thing_id}/desired",
        {"scope-id>scope_id"},
        {"expected-version>X-Expected-Version!"}}},
      {"twins",
       {"versions",
        "GET",
        "/twins/v1/{thing}/versions",
        kTE,
        {"thing"},
        false,
        "GET /twins/v1/{thing_id}/versions"}},
      {"attribute-pushes",
       {"things-get",
        "GET",
        "/attribute-pushes/v1/things/{thing}",
        kTE,
        {"thing"},
        false,
        "GET /attribute-pushes/v1/things/{thing_id}"}},
      {"rules", {"create", "POST", "/rules/v1", kTE, {}, true, "POST /rules/v1"}},
      {"rules",
       {"delete",
        "DELETE",
        "/rules/v1/{rule}",
        kTE,
        {"rule"},
        false,
        "DELETE /rules/v1/{rule_id}"}},
      {"pipelines",
       {"deploy",
        "POST",
        "/pipelines/v1/{pipeline}/deploy",
        kTE,
        {"pipeline"},
        true,
        "POST /pipelines/v1/{pipeline_id}/deploy"}},
      {"pipelines", {"list", "GET", "/pipelines/v1", kTE, {}, false, "GET /pipelines/v1"}},
      {"alarms",
       {"get", "GET", "/alarms/v1/{alarm}", kTE, {"alarm"}, false, "GET /alarms/v1/{alarm_id}"}},
      {"alarms",
       {"transition",
        "POST",
        "/alarms/v1/{alarm}/transition",
        kTE,
        {"alarm"},
        true,
        "POST /alarms/v1/{alarm_id}/transition"}},
      {"sinks",
       {"update", "PUT", "/sinks/v1/{sink}", kTE, {"sink"}, true, "PUT /sinks/v1/{sink_id}"}},
      {"sinks", {"list", "GET", "/sinks/v1", kTE, {}, false, "GET /sinks/v1"}},
      {"connect",
       {"adapters-create",
        "POST",
        "/connect/v1/adapters",
        kTE,
        {},
        true,
        "POST /connect/v1/adapters"}},
      {"connect",
       {"streams-consumers",
        "GET",
        "/connect/v1/streams/{stream}/consumers",
        kTE,
        {"stream"},
        false,
        "GET /connect/v1/streams/{stream_id}/consumers"}},
      {"simulation",
       {"templates-audiences-delete",
        "DELETE",
        "/simulation/v1/templates/{id}/audiences/{audience_grant}",
        kTE,
        {"id", "audience_grant"},
        false,
        "DELETE /simulation/v1/templates/{id}/audiences/{audience_grant_id}"}},
      {"simulation",
       {"templates-publications-update",
        "PATCH",
        "/simulation/v1/templates/{id}/publications/{publication}",
        kTE,
        {"id", "publication"},
        true,
        "PATCH /simulation/v1/templates/{id}/publications/{publication_id}"}},
      {"simulation",
       {"runs-stop",
        "POST",
        "/simulation/v1/runs/{id}/stop",
        kTE,
        {"id"},
        true,
        "POST /simulation/v1/runs/{id}/stop"}},
      {"pki", {"ca", "GET", "/pki/v1/ca", kTE, {}, false, "GET /pki/v1/ca"}},
      {"pki", {"jwks", "GET", "/pki/v1/jwks", kTE, {}, false, "GET /pki/v1/jwks"}},
      {"factory-registration",
       {"factory-registrations-approve",
        "POST",
        "/provisioning/v1/factory-registrations/{account}/approve",
        kPO,
        {"account"},
        true,
        "POST /provisioning/v1/factory-registrations/{account_id}/approve"}},
      {"factory-registration",
       {"factory-registrations-pending",
        "GET",
        "/provisioning/v1/factory-registrations/pending",
        kPO,
        {},
        false,
        "GET /provisioning/v1/factory-registrations/pending"}},
      {"governance",
       {"grants-delete",
        "DELETE",
        "/governance/v1/grants/{id}",
        kPO,
        {"id"},
        false,
        "DELETE /governance/v1/grants/{id}",
        {"target-account>target_account!"}}},
      {"governance",
       {"audit",
        "GET",
        "/governance/v1/audit",
        kPO,
        {},
        false,
        "GET /governance/v1/audit",
        {"cursor>cursor"}}},
      {"governance",
       {"grants-force-create",
        "POST",
        "/governance/v1/grants/force-create",
        kPO,
        {},
        true,
        "POST /governance/v1/grants/force-create"}},
      {"internal-model",
       {"internal-models-create",
        "POST",
        "/registry/v1/internal-models",
        kPO,
        {},
        true,
        "POST /registry/v1/internal-models"}},
  };
  std::set<std::string> covered;
  for (const auto& w : want) {
    SCOPED_TRACE(w.group + " " + w.row.verb);
    const GroupDef* g = findGroup(w.group);
    ASSERT_NE(g, nullptr);
    const dispatch::Op* op = findOp(*g, w.row.verb);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(toRow(*op), w.row);
    covered.insert(w.group);
  }
  EXPECT_EQ(covered.size(), groups().size()) << "every group has sample rows";
}

// The help a row must carry: method, blank, path with "_id" appended to
// every placeholder except id, bucket and key.
std::string derivedHelp(std::string_view method, std::string_view path) {
  // Copies the path piece by piece and rewrites the placeholders on the way: "DELETE" with
  // "/access/v1/repositories/{repository}/things/{thing}" gives "DELETE
  // /access/v1/repositories/{repository_id}/things/{thing_id}".
  std::string out = std::string(method) + " ";
  std::string p(path);
  // Start of the part not yet copied. At the top of each round, out holds the method, the blank
  // and the finished form of everything before i.
  size_t i = 0;
  while (i < p.size()) {
    size_t open = p.find('{', i);
    // No placeholder is left, so the rest is copied as it stands. A path ending in "}" does not
    // get here: i then equals p.size() and the loop condition ends the work.
    if (open == std::string::npos) {
      out += p.substr(i);
      break;
    }
    // The path must close each brace it opens, since both the name and the next starting point are
    // taken from this position.
    size_t close = p.find('}', open);
    // In "/a/{thing}/x" open is 3 and close is 9, so the name has 9 - 3 - 1 = 5 characters,
    // "thing", and the next round starts at 10.
    std::string name = p.substr(open + 1, close - open - 1);
    out += p.substr(i, open - i) + "{" + name;
    // {id}, {bucket} and {key} stay as they are; {audience_grant} becomes {audience_grant_id}. The
    // comparison is with the whole name, so a longer name that merely ends in "key" still gets the
    // suffix.
    if (name != "id" && name != "bucket" && name != "key") out += "_id";
    out += "}";
    i = close + 1;
  }
  return out;
}

TEST(VellumarkTables, EveryRowFollowsTheTierPatternAndTheTableRules) {
  const std::set<std::string> operatorGroups = {"factory-registration", "governance",
                                                "internal-model"};
  const std::set<std::string> reserved = vorn::tests::reservedFlagNames();
  const std::set<std::string> methods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  const std::regex placeholder(R"(\{([^{}]*)\})");
  for (const auto& g : groups()) {
    const std::string wantAudience = operatorGroups.count(std::string(g.Name)) ? kPO : kTE;
    std::string_view previous;
    for (const auto& op : g.Ops) {
      SCOPED_TRACE(std::string(g.Name) + " " + std::string(op.Verb));
      EXPECT_FALSE(op.Verb.empty());
      EXPECT_LT(previous, op.Verb) << "verbs ascend and are unique";
      previous = op.Verb;
      EXPECT_TRUE(methods.count(std::string(op.Method))) << op.Method;
      EXPECT_EQ(op.Audience.text(), wantAudience);
      ASSERT_TRUE(op.Path.starts_with("/"));
      EXPECT_EQ(op.Body, op.Method == "POST" || op.Method == "PUT" || op.Method == "PATCH");
      EXPECT_TRUE(op.Help.empty()) << "the help of a row follows from its method and path";
      EXPECT_EQ(dispatch::helpOf(op), derivedHelp(op.Method, op.Path));

      Strings inPath;
      std::string path(op.Path);
      for (std::sregex_iterator it(path.begin(), path.end(), placeholder), end; it != end; ++it) {
        inPath.push_back((*it)[1]);
      }
      const auto idList = dispatch::ids(op);
      EXPECT_EQ(inPath, Strings(idList.begin(), idList.end()));

      EXPECT_EQ(op.Fixed.size(), 0u);
      EXPECT_EQ(op.BodyMerge.size(), 0u);
      for (const auto& q : op.Queries) {
        EXPECT_FALSE(q.Name.empty());
        EXPECT_TRUE(q.Help.empty()) << "the dispatcher builds query help";
      }
      for (const auto& h : op.Headers) EXPECT_FALSE(h.Name.empty());

      // Every flag the dispatcher defines for the row has its own name.
      for (const auto& f : dispatch::rowFlags(op, kSettings)) {
        EXPECT_FALSE(f.Name.empty());
        EXPECT_FALSE(f.Shadowed) << "flag repeated: " << f.Name;
        EXPECT_FALSE(reserved.count(std::string(f.Name))) << "reserved flag " << f.Name;
      }
    }
  }
}

TEST(VellumarkTables, DerivedHelpFollowsThePlaceholderRule) {
  EXPECT_EQ(derivedHelp("GET", "/provisioning/v1/things/{thing}"),
            "GET /provisioning/v1/things/{thing_id}");
  EXPECT_EQ(derivedHelp("GET", "/registry/v1/models/{id}"), "GET /registry/v1/models/{id}");
  EXPECT_EQ(derivedHelp("PUT", "/a/{thing}/{bucket}/{key}/x"),
            "PUT /a/{thing_id}/{bucket}/{key}/x");
  const dispatch::Op row = deviceRow("v", "PUT", "/a/{thing}/{bucket}/{key}/x", "tenant-external");
  EXPECT_EQ(dispatch::helpOf(row), "PUT /a/{thing_id}/{bucket}/{key}/x");
  EXPECT_TRUE(row.Body);
}

TEST(VellumarkHelpFlags, ListsBodyFlagsThenQueryThenHeaderFlags) {
  struct Case {
    std::string group, verb, want;
  } cases[] = {
      {"twins", "desired",
       " [--body <json> | --body-file <path>] [--idempotency-key <key>] [--scope-id <v>]"
       " --expected-version <v>"},
      {"attributes", "things-update-key",
       " [--body <json> | --body-file <path>] [--idempotency-key <key>] [--if-match <v>]"},
      {"governance", "grants-delete", " --target-account <v>"},
      {"governance", "grants-update",
       " [--body <json> | --body-file <path>] [--idempotency-key <key>] --target-account <v>"},
      {"provisioning", "things-list",
       " [--state <v>] [--registrar-id <v>] [--limit <v>] [--offset <v>]"},
      {"rules", "delete", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group + " " + c.verb);
    const GroupDef* g = findGroup(c.group);
    ASSERT_NE(g, nullptr);
    const dispatch::Op* op = findOp(*g, c.verb);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(helpFlags(*op), c.want);
  }
}

TEST(FlatTierGroups, NamesAndAliasesAreDistinctAndLeaveFoundationWordsAlone) {
  // Every word of the foundation table (a foundation command wins over a
  // group of the same name), and the help word.
  std::set<std::string> foundation = {"help"};
  for (const auto& c : app::foundationCommands()) {
    foundation.emplace(c.Name);
    for (auto alias : c.Aliases) foundation.emplace(alias);
  }
  std::set<std::string> claimed;
  auto claim = [&](std::span<const GroupDef> groups) {
    for (const auto& g : groups) {
      Strings names{std::string(g.Name)};
      for (auto a : g.Aliases) names.emplace_back(a);
      for (const auto& n : names) {
        EXPECT_FALSE(n.empty());
        EXPECT_TRUE(claimed.insert(n).second) << n << " claimed twice";
        EXPECT_FALSE(foundation.count(n)) << n << " is a foundation command";
      }
    }
  };
  claim(groups());
  claim(emporo::groups());
  EXPECT_EQ(claimed.size(), 17u + 10u + 8u);  // 8 marketplace aliases
}

}  // namespace
}  // namespace vorn::tiers::vellumark
