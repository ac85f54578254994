// Directories reached without trusting anyone else's symbolic links.
//
// A file the program keeps is read and written through its directory held
// open, never by path: a path is resolved again by every call that takes
// one, and whoever can replace one of its entries in between (the owner of a
// parent directory, or of a symbolic link on the way) decides where the next
// call lands. So the directory is reached once, one component at a time from
// "/" (or from the working directory, for a relative path), following a
// symbolic link only when this user or root owns it, and everything else
// happens relative to the descriptor that walk ends with.
//
// The rule for links is the kernel's own for sticky directories, made
// general: a link someone else owns says where that someone wants the
// program to go. Directories on the way are not judged by their mode (group
// writable parents, as on a volume shared by a group, stay usable); the
// directory reached is checked by its user (files.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/files.h"
#include "util/result.h"

namespace vorn::util {

// What a walk is for, which decides how missing and unreadable directories
// end and how its errors read.
enum class Reach {
  Read,    // missing: nothing; an unreadable directory is still opened (by O_PATH)
  Change,  // missing: nothing; the directory must be readable (flock, fsync)
  Create,  // missing directories are made with mode 0700; it must be readable
};

// A directory held open, with the path that named it for messages.
class Dir {
 public:
  Dir(UniqueFd fd, std::string path, bool readable)
      : fd_(std::move(fd)), path_(std::move(path)), readable_(readable) {}
  Dir(Dir&&) noexcept = default;
  Dir& operator=(Dir&&) noexcept = default;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Opened for reading: flock, fchmod, fsync and listing need that; a
  // directory that may only be searched is held by O_PATH.
  bool readable() const { return readable_; }
  // "<path>/<name>", for messages.
  std::string pathOf(std::string_view name) const;
  // A second descriptor of the same open directory.
  Result<Dir> duplicate() const;

 private:
  UniqueFd fd_;
  std::string path_;
  bool readable_;
};

// Opens the directory `path`. `file` is the file wanted there, which
// refusals name ("refusing <file>: <link> is a symbolic link owned by uid N,
// not by you (uid M) or root; ..."). Nothing (std::nullopt) when a component
// is missing and `reach` is not Create. Errors read like those of the calls
// the walk replaces: "open <file>: ..." for Read, "open <path>: ..." for
// Change, "mkdir <path or the component made>: ..." for Create.
Result<std::optional<Dir>> openDir(const std::string& path, const std::string& file, Reach reach);

// The entry `name` of `dir` with any symbolic links in its place followed:
// the directory that holds the file it finally leads to (reached by the same
// rules, at most 40 links) and the name there. `Linked` tells whether a link
// was followed; without one, `Dir` is a second descriptor of the one given.
// With `open`, the file is also opened for reading (without blocking, and
// without following a link that appears meanwhile), or left unset when it
// does not exist. Nothing when a link leads into a missing directory and
// `reach` is not Create.
struct Entry {
  util::Dir Dir;
  std::string Name;
  bool Linked = false;
  std::optional<UniqueFd> File;
};
Result<std::optional<Entry>> followEntry(const Dir& dir, const std::string& name,
                                         const std::string& file, Reach reach, bool open);

}  // namespace vorn::util
