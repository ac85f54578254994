/*
 * Checks how filterOps narrows a table of ops to one audience and when it refuses. Constant arrays
 * are copied into an OpTable, filtered, and judged by the verbs that survive or by the full error
 * text. The filter itself must be recognised or empty, and under a recognised one a single bad row
 * fails the whole table, even when good rows match.
 */
#include <gtest/gtest.h>

#include <span>

#include "dispatch/op.h"

namespace vorn::dispatch {
namespace {

const Op kMixed[] = {
    {.Verb = "a", .Method = "GET", .Path = "/a", .Audience = "tenant-external"},
    {.Verb = "b", .Method = "GET", .Path = "/b", .Audience = "platform-operator"},
    {.Verb = "c", .Method = "GET", .Path = "/c", .Audience = "tenant-external"},
    {.Verb = "d", .Method = "GET", .Path = "/d", .Audience = "platform-operator"},
};
const Op kOperatorOnly[] = {
    {.Verb = "x", .Method = "GET", .Path = "/x", .Audience = "platform-operator"},
};
// The valid row comes first, so the expected error shows that a good match does not hide a later
// bad row. Of the two bad rows, the earlier one, "shouty", is the one reported.
const Op kBadCase[] = {
    {.Verb = "ok", .Method = "GET", .Path = "/ok", .Audience = "tenant-external"},
    {.Verb = "shouty", .Method = "GET", .Path = "/s", .Audience = "Tenant-External"},
    {.Verb = "blank", .Method = "GET", .Path = "/b", .Audience = ""},
};
// No row here belongs to the audience that Refusals asks for, so the blank one has to be caught as
// bad and not just dropped as a non-match.
const Op kBlank[] = {
    {.Verb = "b", .Method = "GET", .Path = "/b", .Audience = "platform-operator"},
    {.Verb = "blank", .Method = "GET", .Path = "/x", .Audience = ""},
};

OpTable table(std::span<const Op> ops) {
  return OpTable(ops.begin(), ops.end());
}

std::vector<std::string> verbs(const OpTable& ops) {
  std::vector<std::string> v;
  for (const Op& op : ops) v.emplace_back(op.Verb);
  return v;
}

TEST(FilterOps, KeepsRowsOfTheAudienceInOrder) {
  auto t = filterOps(table(kMixed), "tenant-external");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(verbs(*t), (std::vector<std::string>{"a", "c"}));
  auto p = filterOps(table(kMixed), "platform-operator");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(verbs(*p), (std::vector<std::string>{"b", "d"}));
}

// These same rows are refused under "tenant-external", so passing here shows that an empty filter
// skips the audience check.
TEST(FilterOps, EmptyFilterKeepsEverythingUnexamined) {
  auto r = filterOps(table(kBadCase), "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(verbs(*r), (std::vector<std::string>{"ok", "shouty", "blank"}));
}

TEST(FilterOps, NoRowOfTheAudienceGivesEmptyTable) {
  auto r = filterOps(table(kOperatorOnly), "tenant-external");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

TEST(FilterOps, Refusals) {
  struct Case {
    std::span<const Op> ops;
    std::string audience;
    std::string want;
  } cases[] = {
      {kMixed, "Tenant-External",
       "audience filter \"Tenant-External\" is not a recognised CLI audience (recognised: "
       "tenant-external, platform-operator)"},
      {kBadCase, "tenant-external",
       "op \"shouty\": audience \"Tenant-External\" is empty or unrecognised (recognised: "
       "tenant-external, platform-operator); refusing to compose"},
      {kBlank, "tenant-external",
       "op \"blank\": audience \"\" is empty or unrecognised (recognised: tenant-external, "
       "platform-operator); refusing to compose"},
  };
  for (const auto& c : cases) {
    auto r = filterOps(table(c.ops), c.audience);
    // Fatal, so that the error is not read from a result that succeeded.
    ASSERT_FALSE(r.ok()) << c.audience;
    EXPECT_EQ(r.error().Message, c.want);
  }
  // An unrecognised filter fails before any row is looked at.
  EXPECT_EQ(filterOps({}, "everyone").error().Message,
            "audience filter \"everyone\" is not a recognised CLI audience (recognised: "
            "tenant-external, platform-operator)");
}

}  // namespace
}  // namespace vorn::dispatch
