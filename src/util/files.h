// Reading files the user names and files the program keeps for the user.
//
// Every read has a size limit: a path such as /dev/zero, or a file that grows
// without end, must end in an error and not in exhausted memory.
//
// Files the program keeps (the credentials file and its neighbours) must also
// be trustworthy before a byte of them is used, by the rule ssh applies to its
// own files: the file and the directory holding it are owned by the user who
// runs the program, or by root, and neither is writable by group or others.
// Anyone else who could write either of them could make the program send the
// user's secrets wherever they like.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>

#include "util/result.h"

namespace vorn::util {

inline constexpr size_t kMiB = size_t{1} << 20;

// "<op> <path>: <strerror(errnum)>", the form of every file-system error.
Error osError(const std::string& op, const std::string& path, int errnum);
// The directory part of a path: "." without a slash, "/" for a root entry.
std::string dirOf(const std::string& path);
// What follows the last slash of a path.
std::string baseOf(const std::string& path);
// dir + "/" + name, with one slash after "/"; name alone when dir is empty.
std::string joinPath(const std::string& dir, std::string_view name);
// Lexical clean-up of a path: repeated and trailing separators dropped, "."
// and ".." elements resolved.
std::string cleanPath(const std::string& path);

// Waits up to `timeout` for an exclusive flock on `fd` (`name` names it in
// errors). The lock lasts until the descriptor closes, also when the process
// dies, so it never goes stale.
Status lockExclusive(int fd, const std::string& name, std::chrono::milliseconds timeout);

// "64 MiB" for a whole number of MiB, otherwise "N bytes".
std::string formatLimit(size_t bytes);

// Reads fd to its end; more than `limit` bytes is an error naming `name`.
// `expected` (the size of a regular file, when known) sizes the buffer.
Result<std::string> readAll(int fd, const std::string& name, size_t limit, size_t expected = 0);
// The same for a stream (standard input as the commands receive it).
Result<std::string> readAll(std::istream& in, const std::string& name, size_t limit);

// One line of `in`: the bytes up to the first "\n", without it and without
// one "\r" before it; the last line may lack its "\n". Nothing
// (std::nullopt) when `in` ends before its first byte; a line longer than
// `limit` bytes is an error naming `name`.
Result<std::optional<std::string>> readLine(std::istream& in, const std::string& name,
                                            size_t limit);

// The whole content of a file the user named on the command line. Pipes,
// FIFOs and process substitution (/dev/fd/N) are read like files; a
// directory is refused before anything is read.
Result<std::string> readUserFile(const std::string& path, size_t limit);

// The checks of a kept file `file` (as named to the user), given the status
// of the file and of its directory `dir`, and the effective user id `self`:
// the trust rule for both, and a regular file. The error (kind ErrorKind::RefusedFile)
// names the path and, for the trust rule, the command that fixes it.
Status checkTrusted(const std::string& file, const struct stat& fileStat, const std::string& dir,
                    const struct stat& dirStat, uid_t self);

// The directory half of checkTrusted, for a file `file` that is to be kept in
// `dir` but need not exist yet.
Status checkTrustedDir(const std::string& file, const std::string& dir, const struct stat& dirStat,
                       uid_t self);

// "refusing <file>: <why>", of kind ErrorKind::RefusedFile.
Error refusal(const std::string& file, const std::string& why);
// The path as one word of a POSIX shell command line, for the fix a message
// suggests.
std::string shellWord(const std::string& s);

// A file descriptor closed on every exit path unless released.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class Dir;

// Opens a file the program keeps for the user, without blocking: nothing
// (std::nullopt) when it or its directory does not exist (a directory without
// the file is not checked: nothing of it is used, and the store's first write
// makes it private or fails); an error when it
// cannot be opened, fails checkTrusted, is not a regular file, or is larger
// than `limit`. The directory is reached by openDir (dir.h), or is `dir`
// when that is given (the directory of `path`, open already). A symbolic
// link in place of the file is followed by the same rules: the file it leads
// to must pass the file checks, the directory holding the link the directory
// checks. `size`, when given, receives the file's size.
Result<std::optional<UniqueFd>> openKeptFile(const std::string& path, size_t limit,
                                             size_t* size = nullptr, const Dir* dir = nullptr);

// openKeptFile and then the whole content; nothing when the file is missing.
Result<std::optional<std::string>> readKeptFile(const std::string& path, size_t limit,
                                                const Dir* dir = nullptr);

// Makes `dir` private (mode 0700, through its descriptor) before a file of
// secrets `file` is written into it. The directory must be this user's or
// root's, as for reading: one of another user is refused when this process
// could change it anyway (root), with the trust rule's message and fix, and
// otherwise fails as changing its mode does ("chmod <dir>: Operation not
// permitted").
Status makeDirPrivate(const Dir& dir, const std::string& file);

}  // namespace vorn::util
