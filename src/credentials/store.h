// The credentials file: every stored Credential in one private JSON file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "credentials/credential.h"

#include "text/instant.h"
#include "util/result.h"

namespace vorn::credentials {

// The largest credentials file the store reads: about 140,000 records, far
// more than anyone keeps, and still a bound on the memory a read can take.
inline constexpr size_t kCredentialsFileLimit = size_t{64} << 20;

struct Store {
  std::string Path;                    // full path of credentials.json
  std::function<text::Instant()> Now;  // clock for timestamps; empty means the system clock

  text::Instant currentTime() const { return Now ? Now() : text::now(); }

  // Validates, stamps CreatedAt (kept from an existing record of the same
  // name) and UpdatedAt, then inserts or replaces the record by name. save()
  // and deleteRecord() wait for one another across processes, so no change is lost.
  util::Status save(Credential c) const;
  // The record whose Name equals name exactly.
  util::Result<Credential> get(const std::string& name) const;
  // Every record, sorted by Name.
  util::Result<std::vector<Credential>> list() const;
  // True when a record was removed.
  util::Result<bool> deleteRecord(const std::string& name) const;
  // Whether the file (when it exists) and its directory may be used at all:
  // the checks every read makes, without reading. A command that will touch
  // the secret store or the network before it reads the file checks first.
  util::Status check() const;
};

// The store at VORN_CLI_HOME, $XDG_CONFIG_HOME/vorn or $HOME/.config/vorn.
util::Result<Store> defaultStore();

}  // namespace vorn::credentials
