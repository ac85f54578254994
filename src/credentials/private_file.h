// Replacing a private file (the credentials file, the renewal secrets file)
// in one step, relative to its directory held open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/instant.h"
#include "util/dir.h"
#include "util/result.h"

namespace vorn::credentials {

// A replacement made ready before its content is known. prepare makes the
// directory private (mode 0700: "tighten credential directory permissions:
// %w" when that fails, a refusal when the directory is another user's and
// this process is root), follows a symbolic link in place of the file to
// the file it leads to, makes that file's directory private too, and creates
// the temporary file "." + stem + "-<digits>.json" beside that file, mode
// 0600 set through its descriptor. With `room`, it also allocates as many
// bytes more than the file holds now, so that a content up to that much
// larger cannot fail to be written for lack of space.
//
// commit writes, flushes and renames the temporary file over the file,
// sweeps temporary files of the same stem left behind by killed writers,
// and flushes the directory. A replacement that is never committed removes
// its temporary file.
class PendingReplace {
 public:
  static util::Result<PendingReplace> prepare(const util::Dir& dir, const std::string& name,
                                              std::string_view stem, const std::string& file,
                                              size_t room = 0);
  util::Status commit(std::string_view data, const text::Instant& now);

  PendingReplace(PendingReplace&& o) noexcept;
  PendingReplace& operator=(PendingReplace&&) = delete;
  PendingReplace(const PendingReplace&) = delete;
  PendingReplace& operator=(const PendingReplace&) = delete;
  ~PendingReplace();

 private:
  PendingReplace(util::Dir dir, std::string name, std::string stem, std::string tmp,
                 util::UniqueFd fd, size_t allocated);

  util::Dir dir_;     // the directory of the file the content goes to
  std::string name_;  // its name there
  std::string stem_;
  std::string tmp_;  // the temporary file's name in dir_; empty once renamed
  util::UniqueFd fd_;
  size_t allocated_;
};

// Makes `dir` private before a private file `file` is written into it (the
// first step of prepare): util::makeDirPrivate, its failure wrapped as
// "tighten credential directory permissions: %w" unless it is a refusal.
util::Status tightenDirectory(const util::Dir& dir, const std::string& file);

// prepare and commit in one: replaces the entry `name` of `dir` (named `file`
// in messages) with data.
util::Status replacePrivateFile(const util::Dir& dir, const std::string& name,
                                std::string_view data, std::string_view stem,
                                const std::string& file, const text::Instant& now);

}  // namespace vorn::credentials
