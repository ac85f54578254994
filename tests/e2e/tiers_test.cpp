// Every row of every operation table, run through the built binary against
// the in-process fake platform: the request that arrives must have the
// method, path, query, headers and body the row and the flags call for, and a
// signature of the tier's form for the right service and region.
//
// The expected request is computed here from the row's template and the
// encoding rules (path segments, query components), written independently of
// the dispatcher.
//
// These runs use a stored credential (--auth e2e), so they need runtime
// resolution to load credentials.json.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/op.h"
#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "support/run.h"
#include "tiers/emporo/module.h"
#include "tiers/pelmo/module.h"
#include "tiers/vellumark/module.h"

namespace vorn::e2e {
namespace {

using dispatch::Op;
using support::Cli;
using support::RunOptions;
using support::RunResult;

// Turns each row of the operation tables into a command line and the request it should cause, runs
// the line and compares the two. flatRows and identityRows flatten the tables into Row values, and
// TierRows::runAll takes these one at a time. callFor builds the arguments and the expectation
// together, the platform's record is cleared, the binary runs, and checkRow and expectNoSecrets
// examine what arrived. The row's index is passed to callFor, so a row's position decides whether
// it also gets a region flag or a scope override.
enum class Tier { Emporo, Vellumark, Pelmo };

struct Row {
  Tier tier;
  std::vector<std::string> words;  // the group (or group and resource)
  std::string label;               // "vorn licensing", "vorn identity self"
  // Points into the operation table and is not owned, so the table must outlive the row.
  const Op* op;
};

std::vector<Row> flatRows(Tier tier, std::span<const tiers::GroupDef> groups) {
  std::vector<Row> rows;
  for (const auto& g : groups) {
    // Has to be a reference: the address of op is kept in the row, and a copy would be gone after
    // each pass.
    for (const Op& op : g.Ops) {
      rows.push_back({tier, {std::string(g.Name)}, "vorn " + std::string(g.Name), &op});
    }
  }
  return rows;
}

std::vector<Row> identityRows() {
  std::vector<Row> rows;
  for (const auto& r : tiers::pelmo::identityResources()) {
    for (const Op& op : r.Ops) {
      rows.push_back({Tier::Pelmo,
                      {"identity", std::string(r.Name)},
                      "vorn identity " + std::string(r.Name),
                      &op});
    }
  }
  return rows;
}

// ---- the encodings, from their rules ----------------------------------------

std::string percent(unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  // The high four bits pick the first digit and the low four the second: '/' is 0x2F and gives
  // "%2F".
  return {'%', hex[c >> 4], hex[c & 15]};
}

// Keeps "$&+:=@" as they are, which queryComponent escapes, and turns a space into "%20". "v
// request/1" becomes "v%20request%2F1", so a slash inside a value cannot add a path segment.
std::string pathSegment(std::string_view s) {
  std::string out;
  // The bytes are read as unsigned char because isalnum is undefined for negative values, which
  // bytes above 127 could otherwise become.
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-_.~$&+:=@").find(c) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += percent(c);
    }
  }
  return out;
}

// A space becomes '+', so a literal plus has to become "%2B" to stay distinct. "q a+b" gives
// "q+a%2Bb".
std::string queryComponent(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || std::string_view("-_.~").find(c) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += percent(c);
    }
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view p) {
  // substr cuts at the end of s, so a string shorter than the prefix simply compares unequal.
  return s.substr(0, p.size()) == p;
}

// Expects the path with its query attached, hence the "/audit/v1?" test. That prefix is matched at
// a boundary, so "/audit/v10" stays with identity; the other two match whatever follows them.
std::string identityService(std::string_view path) {
  if (path == "/audit/v1" || startsWith(path, "/audit/v1/") || startsWith(path, "/audit/v1?") ||
      startsWith(path, "/identity/v1/platform-audit") || startsWith(path, "/iam/v1/platform/audit"))
    return "audit";
  return "identity";
}

bool isWrite(std::string_view m) {
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

// ---- one row: the command line and what must arrive -------------------------

struct Call {
  std::vector<std::string> args;
  // path and query are held in encoded form, as they must appear in the request.
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // header flags given
  bool idempotencyKey = false;                 // a generated Idempotency-Key
  // When unset, checkRow demands an empty body and no Content-Type.
  std::optional<boost::json::value> body;      // none: no body sent
  std::string service, region;
  fake::Variant variant = fake::Variant::Plain;
  std::string userAgent;
  std::map<std::string, std::optional<std::string>> env;
};

bool isIdentifier(const Op& op, std::string_view flag) {
  for (auto id : dispatch::ids(op))
    if (id == flag) return true;
  return false;
}

// Every identifier, query, header and body-merge flag of the row gets a
// value; identifiers hold a space and a slash. `variantNo` varies the region
// flag and the scope override between rows.
Call callFor(const Row& row, const fake::Platform& p, std::size_t variantNo) {
  const Op& op = *row.op;
  Call c;
  c.args = row.words;
  c.args.emplace_back(op.Verb);
  c.method = std::string(op.Method);

  c.path = std::string(op.Path);
  for (auto id : dispatch::ids(op)) {
    std::string value = "v " + std::string(id) + "/1";
    c.args.push_back("--" + std::string(id));
    c.args.push_back(value);
    std::string placeholder = "{" + std::string(id) + "}";
    // Replaces every occurrence of the placeholder. "/requests/{request}" becomes
    // "/requests/v%20request%2F1"; pathSegment escapes braces, so the inserted text cannot match
    // again and the loop ends.
    for (auto at = c.path.find(placeholder); at != std::string::npos;
         at = c.path.find(placeholder, at)) {
      c.path.replace(at, placeholder.size(), pathSegment(value));
    }
  }

  // A map, so the expected query comes out sorted by parameter name and not in table order. Fixed
  // values go in first, and a flag for the same name overwrites them.
  std::map<std::string, std::string> params;
  for (const auto& [k, v] : op.Fixed) params[std::string(k)] = std::string(v);
  std::set<std::string> given;
  for (const auto& q : op.Queries) {
    if (isIdentifier(op, q.Flag)) continue;  // such a row defines no flag
    std::string value = "q " + std::string(q.Flag);
    // Several parameters may share one flag. It is put on the command line once, but each of the
    // parameters expects its value.
    if (given.insert(std::string(q.Flag)).second) {
      c.args.push_back("--" + std::string(q.Flag));
      c.args.push_back(value);
    }
    params[std::string(q.Name)] = value;
  }
  for (const auto& [k, v] : params) {
    if (!c.query.empty()) c.query += "&";
    c.query += queryComponent(k) + "=" + queryComponent(v);
  }

  for (const auto& h : op.Headers) {
    std::string value = "h-" + std::string(h.Flag);
    c.args.push_back("--" + std::string(h.Flag));
    c.args.push_back(value);
    c.headers[std::string(h.Name)] = value;
  }

  boost::json::object merged;
  if (op.Body) {
    c.args.push_back("--body");
    c.args.push_back(R"({"e2e":1})");
    merged["e2e"] = 1;
  }
  // Merged fields land beside the --body content: with a flag "name" stored under key "name" the
  // expected body is {"e2e":1,"name":"m name"}.
  for (const auto& m : op.BodyMerge) {
    std::string value = "m " + std::string(m.Flag);
    c.args.push_back("--" + std::string(m.Flag));
    c.args.push_back(value);
    merged[m.JSONKey] = value;
  }
  if (op.Body) c.body = merged;

  for (auto& w : target(p)) c.args.push_back(w);
  c.region = "ap-northeast-1";
  if (variantNo % 2 == 1) {
    // A framework flag at the very end still reaches resolution.
    c.region = "eu-e2e-1";
    c.args.push_back("--region");
    c.args.push_back(c.region);
  }
  // True only for odd indexes, so an override comes together with the region flag: rows 0 and 2
  // use the defaults, row 1 sets the region, row 3 sets both, and then the pattern repeats.
  bool scopeOverride = variantNo % 4 == 3;
  switch (row.tier) {
    case Tier::Emporo:
      c.variant = fake::Variant::Plain;
      c.userAgent = "vorn-emporo-cli";
      // Here the method decides whether a key is generated; for Vellumark below it is whether the
      // operation takes a body, and Pelmo expects none.
      c.idempotencyKey = isWrite(op.Method);
      c.service = scopeOverride ? "emporo-e2e" : "emporo";
      if (scopeOverride) c.env["VORN_EMPORO_SCOPE"] = c.service;
      break;
    case Tier::Vellumark:
      c.variant = fake::Variant::Nonce;
      c.userAgent = "vorn-vellumark-cli";
      c.idempotencyKey = op.Body;
      c.service = scopeOverride ? "fabrion-e2e" : "fabrion";
      if (scopeOverride) c.env["VORN_VELLUMARK_SCOPE"] = c.service;
      break;
    case Tier::Pelmo:
      c.variant = fake::Variant::Identity;
      c.userAgent = "vorn-cli";
      // The service follows from the request's path, so scopeOverride has no effect on this tier.
      c.service = identityService(c.path + (c.query.empty() ? "" : "?" + c.query));
      break;
  }
  // A key given through a header flag takes the place of the generated one, and checkRow then
  // compares it with the other given headers.
  if (c.headers.count("Idempotency-Key")) c.idempotencyKey = false;
  return c;
}

void checkRow(const Row& row, const Call& c, const RunResult& r,
              const std::vector<fake::PlatformSeen>& seen) {
  const std::string where = row.label + " " + std::string(row.op->Verb);
  SCOPED_TRACE(where);
  // An ASSERT leaves only checkRow, so runAll continues with its secret check after a failed run.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The variant is checked in what the command printed and, further down, in what the platform
  // recorded.
  EXPECT_NE(r.out.find("\"variant\": \"" + std::string(fake::variantName(c.variant)) + "\""),
            std::string::npos)
      << r.out;
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  EXPECT_TRUE(s.verified) << s.detail;
  EXPECT_EQ(s.variant, c.variant);
  EXPECT_EQ(s.scope.accessKeyID, kKeyID);
  EXPECT_EQ(s.scope.service, c.service);
  EXPECT_EQ(s.scope.region, c.region);

  const auto& req = s.request;
  EXPECT_EQ(req.method, c.method);
  EXPECT_EQ(req.path(), c.path);
  EXPECT_EQ(req.query(), c.query);
  EXPECT_EQ(req.header("User-Agent"), c.userAgent);
  EXPECT_EQ(req.header("Accept"), "application/json");
  for (const auto& [name, value] : c.headers) {
    EXPECT_EQ(req.header(name), value) << name;
  }
  // There are three outcomes: a generated key has the "vorn-cli-" prefix, a key from a flag was
  // compared in the loop above, and otherwise the header must be absent or empty.
  std::string key = req.header("Idempotency-Key");
  if (c.idempotencyKey) {
    EXPECT_TRUE(startsWith(key, "vorn-cli-")) << key;
  } else if (!c.headers.count("Idempotency-Key")) {
    EXPECT_EQ(key, "");
  }
  if (c.variant == fake::Variant::Identity) {
    // The account_id that writeCredentials stores for both credentials.
    EXPECT_EQ(req.header("X-Account-Id"), "123456789012");
  }
  if (c.body) {
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    boost::system::error_code ec;
    auto got = boost::json::parse(req.body, ec);
    EXPECT_FALSE(ec) << req.body;
    // Parsed values are compared, so key order and spacing in the sent text do not matter.
    EXPECT_EQ(got, *c.body) << req.body;
  } else {
    EXPECT_EQ(req.body, "");
    EXPECT_EQ(req.header("Content-Type"), "");
  }
}

class TierRows : public ::testing::Test {
 protected:
  // Runs before each test, so every table starts with a fresh platform and home.
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
  }

  void runAll(const std::vector<Row>& rows) {
    // An empty table would otherwise pass without running anything.
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Call c = callFor(rows[i], platform_, i);
      RunOptions opts;
      opts.env = c.env;
      opts.timeoutSeconds = 20;
      platform_.clear();
      RunResult r = cli_.run(c.args, opts);
      auto seen = platform_.seen();
      checkRow(rows[i], c, r, seen);
      expectNoSecrets(r, seen, rows[i].label);
      if (HasFailure() && ++failures_ > 5) FAIL() << "stopping after several failing rows";
    }
  }

  fake::Platform platform_;
  Cli cli_;
  int failures_ = 0;
};

TEST_F(TierRows, MarketplaceEveryRow) {
  auto rows = flatRows(Tier::Emporo, tiers::emporo::groups());
  // Pins the table size so that a lost row cannot go unnoticed; adding or removing an operation
  // means changing this number too. As an EXPECT, it still lets the rows run.
  EXPECT_EQ(rows.size(), 96u);
  runAll(rows);
}

TEST_F(TierRows, DevicePlatformEveryRow) {
  auto rows = flatRows(Tier::Vellumark, tiers::vellumark::groups());
  EXPECT_EQ(rows.size(), 219u);
  runAll(rows);
}

TEST_F(TierRows, IdentityFlatGroupsEveryRow) {
  auto rows = flatRows(Tier::Pelmo, tiers::pelmo::groups());
  EXPECT_EQ(rows.size(), 135u);
  runAll(rows);
}

TEST_F(TierRows, IdentityResourcesEveryRow) {
  auto rows = identityRows();
  EXPECT_EQ(rows.size(), 115u);
  runAll(rows);
}

}  // namespace
}  // namespace vorn::e2e
