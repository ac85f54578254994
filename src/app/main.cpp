#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/registry.h"
#include "text/text.h"
#include "tiers/module.h"
#include "util/result.h"

namespace {

// Standard output that keeps the reason of its first failed write: the
// stream state only says that something failed, and errno is long gone by
// the time the program ends. Buffered like C's stdout: by line on a
// terminal, in blocks otherwise.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() : lineBuffered_(::isatty(STDOUT_FILENO) == 1) { setp(buf_, buf_ + sizeof buf_); }
  StdoutBuffer(const StdoutBuffer&) = delete;
  StdoutBuffer& operator=(const StdoutBuffer&) = delete;

  // errno of the first failed write; 0 while every write succeeded.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (drain() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lineBuffered_ && c == '\n' && drain() != 0) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    auto size = static_cast<size_t>(n);
    if (size <= static_cast<size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), s, size);
      pbump(static_cast<int>(n));
    } else if (drain() != 0 || writeAll(s, size) != 0) {
      return 0;
    }
    if (lineBuffered_ && std::memchr(s, '\n', size) != nullptr && drain() != 0) return 0;
    return n;
  }

  int sync() override { return drain(); }

 private:
  int drain() {
    size_t n = static_cast<size_t>(pptr() - pbase());
    setp(buf_, buf_ + sizeof buf_);
    return writeAll(buf_, n);
  }

  int writeAll(const char* p, size_t n) {
    if (error_ != 0) return -1;
    while (n > 0) {
      ssize_t w = ::write(STDOUT_FILENO, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        return -1;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  }

  char buf_[8192];
  int error_ = 0;
  bool lineBuffered_;
};

// The exit status once standard output is flushed: a write that failed
// (a full disk, /dev/full) makes a successful command fail with one line on
// standard error. A reader that went away (EPIPE; SIGPIPE when it is not
// ignored ends the process first) is no failure to report: the reader chose
// to stop, as with `| head`.
int finishOutput(std::ostream& out, const StdoutBuffer& buf, int status) {
  out.flush();
  if (buf.error() == 0 || buf.error() == EPIPE) return status;
  std::cerr << "vorn: cannot write standard output: " << std::strerror(buf.error()) << "\n";
  return status == 0 ? vorn::util::exitCode(vorn::util::ExitStatus::Failure) : status;
}

}  // namespace

int main(int argc, char** argv) {
  // Neither a core dump nor a debugger attached by another process of the
  // same user may read the credentials this process holds in memory. This
  // also makes /proc/<pid>/ of the process owned by root.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  // The tier modules are constant data. Two groups claiming one name, or a
  // table the audience filter refuses, stop the build: the generator of the
  // completions and manual page refuses them, so a built program has
  // neither and its start does no table work.
  vorn::app::Registry reg;
  reg.setAudienceFilter(VORN_AUDIENCE_FILTER);
  reg.setOutputIsTerminal(::isatty(STDOUT_FILENO) == 1);
  // A status line needs a terminal that can rewrite a line: not a dumb one.
  const char* term = std::getenv("TERM");
  reg.setProgressOnStderr(::isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
                          std::strcmp(term, "dumb") != 0);
  reg.useModules(vorn::tiers::modules());
  std::vector<std::string> args(argv + 1, argv + argc);
  StdoutBuffer buf;
  std::ostream out(&buf);
  // As with std::cout: what was written to standard output comes before
  // anything on standard error, and before a read of standard input.
  std::ostream* errTie = std::cerr.tie(&out);
  std::ostream* inTie = std::cin.tie(&out);
  int status = reg.run(args, out, std::cerr);
  status = finishOutput(out, buf, status);
  std::cerr.tie(errTie);
  std::cin.tie(inTie);
  std::cerr.flush();
  return status;
}
