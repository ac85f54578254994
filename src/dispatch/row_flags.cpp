/*
 * Builds the flag list of a command by appending to one vector in a fixed order, where an earlier
 * flag beats a later one of the same name. The small predicates decide which optional flags a row
 * gets, and rowFlags calls them while building. Cursor paging is then read off the finished list,
 * so it respects shadowing.
 */
#include "dispatch/row_flags.h"

#include <algorithm>

namespace vorn::dispatch {

namespace {

std::string withRequired(bool required, std::string help) {
  return required ? "required: " + help : help;
}

}  // namespace

bool offersIdempotencyKey(const Op& op, const TierSettings& s) {
  switch (s.Idempotency) {
    case IdempotencyMode::None:
      return false;
    case IdempotencyMode::BodyOps:
      return op.Body;
    case IdempotencyMode::Writes:
      return isWrite(op.Method);
  }
  // Reached only if the setting holds a value outside the enumerators; such a tier offers no key.
  return false;
}

bool offersStatus(const Op& op, const TierSettings& s) {
  return s.StatusFlag && op.Method == "GET";
}

bool pagesByCursor(const Op& op, std::span<const RowFlag> flags) {
  return std::any_of(flags.begin(), flags.end(), [&](const RowFlag& f) {
    // Index points into a different table for each kind, so the kind is tested before Queries is
    // indexed. The parameter's name counts, not the flag's spelling.
    return f.Kind == RowFlagKind::Query && !f.Shadowed && op.Queries[f.Index].Name == "cursor";
  });
}

bool pagesByCursor(const Op& op, const TierSettings& s) {
  return pagesByCursor(op, rowFlags(op, s));
}

std::vector<RowFlag> rowFlags(const Op& op, const TierSettings& s) {
  std::vector<RowFlag> out;
  auto add = [&out](std::string_view name, std::string help, RowFlagKind kind, size_t index = 0) {
    bool taken =
        std::any_of(out.begin(), out.end(), [&](const RowFlag& f) { return f.Name == name; });
    // A duplicate is kept but marked: on a GET row with StatusFlag set, a query flag "status"
    // comes after the built-in one and gets Shadowed = true. Name stays a view, so its text must
    // outlive the list.
    out.push_back(RowFlag{name, std::move(help), kind, index, taken});
  };
  for (std::string_view id : ids(op)) {
    add(id, "required: " + std::string(id) + " identifier", RowFlagKind::Identifier);
  }
  if (op.Body) {
    add("body", "raw JSON request body", RowFlagKind::Body);
    add("body-file", std::string(s.BodyFileHelp.empty() ? kDefaultBodyFileHelp : s.BodyFileHelp),
        RowFlagKind::BodyFile);
  }
  if (offersIdempotencyKey(op, s)) {
    add("idempotency-key", std::string(s.IdempotencyHelp), RowFlagKind::IdempotencyKey);
  }
  if (offersStatus(op, s)) add("status", std::string(s.StatusHelp), RowFlagKind::Status);
  for (size_t i = 0; i < op.Queries.size(); ++i) {
    const QueryFlag& q = op.Queries[i];
    std::string help = q.Help.empty() ? std::string(q.Name) + " query filter" : std::string(q.Help);
    // i is the position in op.Queries, not in out, so a reader can get back to the table entry.
    add(q.Flag, withRequired(q.Required, std::move(help)), RowFlagKind::Query, i);
  }
  for (size_t i = 0; i < op.Headers.size(); ++i) {
    const HeaderFlag& h = op.Headers[i];
    add(h.Flag, withRequired(h.Required, std::string(h.Name) + " request header"),
        RowFlagKind::Header, i);
  }
  for (size_t i = 0; i < op.BodyMerge.size(); ++i) {
    const BodyField& b = op.BodyMerge[i];
    add(b.Flag, withRequired(b.Required, "sets body." + std::string(b.JSONKey)),
        RowFlagKind::BodyMerge, i);
  }
  return out;
}

}  // namespace vorn::dispatch
