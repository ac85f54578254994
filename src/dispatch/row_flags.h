// The one rule that turns an operation row and its tier's settings into the
// flags of its command. The dispatcher defines and reads exactly these; the
// group help, the completions, the manual page, the reference and the table
// tests list exactly these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/op.h"

namespace vorn::dispatch {

// Which rows offer --idempotency-key.
enum class IdempotencyMode : uint8_t {
  None,     // no row
  BodyOps,  // every row that takes a body
  Writes,   // every row whose method is POST, PUT, PATCH or DELETE
};

inline constexpr std::string_view kDefaultBodyFileHelp =
    "path to a file with the raw JSON body ('-' for stdin)";

// What a tier sets once for all its rows.
struct TierSettings {
  IdempotencyMode Idempotency = IdempotencyMode::None;
  std::string_view IdempotencyHelp;
  bool StatusFlag = false;  // GET rows get --status
  std::string_view StatusHelp;
  std::string_view BodyFileHelp;  // empty: kDefaultBodyFileHelp
  int VerbWidth = 0;              // width of the subcommand column of the group help
  // The flag synopsis appended to a row's line in the group help; may be null.
  std::string (*HelpFlags)(const Op&) = nullptr;
};

// Where a flag's value goes.
enum class RowFlagKind : uint8_t {
  Identifier,      // substituted into the path
  Body,            // --body
  BodyFile,        // --body-file
  IdempotencyKey,  // the Idempotency-Key header
  Status,          // the "status" query parameter
  Query,           // Op::Queries[Index]
  Header,          // Op::Headers[Index]
  BodyMerge,       // Op::BodyMerge[Index]
};

struct RowFlag {
  std::string_view Name;  // without dashes
  std::string Help;
  RowFlagKind Kind;
  size_t Index = 0;
  // Not defined, and so never read or sent: an earlier flag of the row has
  // the name. Tables keep every name distinct, so none is shadowed.
  bool Shadowed = false;
};

// The flags of one row, in the order they are defined: identifiers, the
// body flags, --idempotency-key, --status, then the row's query, header and
// body-merge flags.
std::vector<RowFlag> rowFlags(const Op& op, const TierSettings& settings);

// Whether the row offers --idempotency-key and --status.
bool offersIdempotencyKey(const Op& op, const TierSettings& settings);
bool offersStatus(const Op& op, const TierSettings& settings);
// Whether the row's answers come in pages (it offers the "cursor" query
// parameter), which --paginate follows; `flags` are rowFlags(op, ...).
bool pagesByCursor(const Op& op, const TierSettings& settings);
bool pagesByCursor(const Op& op, std::span<const RowFlag> flags);

}  // namespace vorn::dispatch
