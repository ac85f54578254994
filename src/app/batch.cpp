/*
 * Runs a stream of command lines on a pool of worker threads and writes one result object per
 * command, in input order. The main thread, in Batch::run, reads and parses the input, puts the
 * lines in a fixed ring of slots and writes results out as the oldest slot becomes done; workers
 * claim slots in order, run them and wake the main thread through a pipe. The ring limits
 * read-ahead, so input stays unread while a slow line holds up those behind it. Argument checks, a
 * session shared under a lock and a SIGINT pipe support that loop.
 */
#include "app/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iomanip>
#include <sstream>
#include <thread>

#include "config/flags.h"
#include "json/document.h"
#include "json/json.h"
#include "json/print.h"
#include "text/report.h"
#include "text/text.h"

namespace vorn::app {

// ---- the batch's own words ----------------------------------------------------

util::Result<BatchWords> readBatchWords(const config::Words& args) {
  BatchWords w;
  w.Flags = extractFrameworkFlags(args);
  if (!w.Flags.Missing.empty())
    return util::usageError("--" + w.Flags.Missing + " requires a value");
  for (const config::GlobalFlag& g : config::globalFlags()) {
    if (g.ShapesAnswer && w.Flags.Flags.count(std::string(g.Flag.Name)) != 0) {
      return util::usageError("--" + std::string(g.Flag.Name) +
                              " belongs to the command of a line, not to the batch");
    }
  }
  const config::Words& rest = w.Flags.Remaining;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    // The loop goes on after a help word, so a bad word further along is still refused.
    if (config::isHelpWord(word)) {
      w.Help = true;
      continue;
    }
    std::string value;
    if (word == "--parallel") {
      if (i + 1 >= rest.size()) return util::usageError("--parallel requires a value");
      value = rest[++i];
    } else if (word.starts_with("--parallel=")) {
      value = word.substr(std::string_view("--parallel=").size());
    } else {
      return util::usageError("unexpected argument " + text::quote(word));
    }
    std::optional<int> n = text::countAtMost(value, kMaxParallel);
    if (!n) {
      return util::usageError("--parallel must be a whole number from 1 to " +
                              std::to_string(kMaxParallel) + ", got " + text::quote(value));
    }
    w.Parallel = *n;
  }
  return w;
}

// ---- lines and results ------------------------------------------------------

util::Result<config::Words> parseLine(std::string_view line) {
  json::Document doc;
  std::optional<json::Node> root = doc.parse(line);
  if (!root) return util::Error("not a JSON array of strings (not valid JSON)");
  if (root->Kind != json::Kind::Array) return util::Error("not a JSON array of strings");
  config::Words words;
  words.reserve(root->size());
  for (size_t i = 0; i < root->size(); ++i) {
    const json::Node& n = root->at(i);
    if (n.Kind != json::Kind::String) {
      return util::Error("not a JSON array of strings (word " + std::to_string(i + 1) +
                         " is not a string)");
    }
    std::string_view word = n.str();
    if (word.find('\0') != std::string_view::npos) {
      return util::Error("word " + std::to_string(i + 1) +
                         " holds a NUL character, which no command-line word can");
    }
    words.emplace_back(word);
  }
  return words;
}

// A JSON answer is embedded as a value, not as an escaped string: {"a":1} stays an object, while
// text that does not parse becomes a JSON string. Text that happens to be valid JSON, such as 12,
// therefore comes out as a number.
std::string resultObject(size_t line, int exit, std::string_view out, std::string_view err) {
  std::string r =
      "{\"line\":" + std::to_string(line) + ",\"exit\":" + std::to_string(exit) + ",\"stdout\":";
  json::Document doc;
  std::optional<json::Node> value = out.empty() ? std::nullopt : doc.parse(out);
  if (value) {
    json::print(r, *value, {.Indent = false});
  } else {
    json::appendString(r, out);
  }
  r += ",\"stderr\":";
  json::appendString(r, err);
  r += '}';
  return r;
}

// ---- the shared session -------------------------------------------------------

util::Result<std::shared_ptr<const Session>> SharedSession::current(net::HttpClient& http) {
  // Held through the renewal itself, so workers that arrive meanwhile wait and then find the new
  // session instead of renewing it again.
  std::lock_guard<std::mutex> lock(mu_);
  if (failed_) return *failed_;
  const text::Instant now = text::now();
  if (sessionDue(*session_, now)) {
    // Renewal works on a copy; session_ changes only on success, and lines still holding the old
    // pointer keep an unchanged session.
    Session renewed = *session_;
    if (util::Status st = renewSession(renewed, http); !st) {
      // Kept for good: later calls return this error at once, without another renewal attempt.
      failed_ = st.error();
      return *failed_;
    }
    session_ = std::make_shared<const Session>(std::move(renewed));
  }
  if (util::Status st = refuseEndedSession(*session_, now); !st) return st.error();
  return session_;
}

// ---- SIGINT -------------------------------------------------------------------

namespace {

// The write end of the pipe of the InterruptPipe that lives, for its signal
// handler, which has nothing else to go by; -1 while none does.
std::atomic<int> gInterruptFd{-1};
// A lock taken inside the handler could deadlock with the code it interrupted, so the atomic has
// to be lock-free.
static_assert(std::atomic<int>::is_always_lock_free);

// Can interrupt code anywhere, hence just an atomic load and write(2); errno is put back because
// the interrupted code may be about to read it.
void onInterrupt(int) {
  const int saved = errno;
  if (int fd = gInterruptFd.load(); fd >= 0) {
    const char byte = 'i';
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

InterruptPipe::InterruptPipe() {
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  // Non-blocking, so that the handler cannot hang on a full pipe; close-on-exec keeps the pipe out
  // of programs the process starts.
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Stored before the handler goes in, or a SIGINT arriving in between would be caught and lost.
  gInterruptFd.store(fds_[1]);
  struct sigaction ours {};
  ours.sa_handler = onInterrupt;
  sigemptyset(&ours.sa_mask);
  // The first SIGINT restores the default, so a second one ends the batch.
  ours.sa_flags = SA_RESTART | SA_RESETHAND;
  if (sigaction(SIGINT, &ours, &previous_) != 0) {
    gInterruptFd.store(-1);
    return;
  }
  installed_ = true;
}

// The handler goes first, then the descriptor it uses, and only then are the pipe's ends closed;
// in the reverse order a SIGINT could make the handler write to a closed or reused descriptor.
InterruptPipe::~InterruptPipe() {
  if (installed_) sigaction(SIGINT, &previous_, nullptr);
  gInterruptFd.store(-1);
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

// ---- running the lines --------------------------------------------------------

namespace {

using std::chrono::steady_clock;

// What the batch's own messages stand behind.
constexpr std::string_view kLabel = "vorn batch";

// A line taken from the input: waiting for a worker, running, or done and
// waiting for the lines before it to be written.
struct Slot {
  size_t Line = 0;
  config::Words Args;
  bool Done = false;
  int Exit = 0;
  std::string Out;
  std::string Err;
};

// Lines are numbered from 0 as they are taken, with written_ <= started_ <= read_, and each keeps
// its slot until its result is moved out. Only the main thread changes read_ and written_, so it
// may read them without mu_; workers advance started_ under the lock.
class Batch {
 public:
  Batch(const BatchSetup& setup, std::ostream& out, std::ostream& err)
      : setup_(setup),
        out_(out),
        err_(err),
        slots_(static_cast<size_t>(setup.Parallel) * kLinesPerWorker) {}

  int run();

 private:
  void work(net::HttpClient& http);
  // Lines read so far that are complete, as far as the window has room.
  void takeLines();
  void take(std::string_view line);
  void readInput();
  // Stops taking lines; those read but not started are dropped.
  void stop();
  // Writes the results that are next in order; false when out failed.
  bool writeReady();
  void showProgress(bool force);
  // With 4 workers there are 16 slots: at read_ 20 and written_ 5, 15 are in use and one more line
  // fits, in slot 20 % 16 = 4, vacated by sequence 4.
  bool room() const { return read_ - written_ < slots_.size(); }
  bool inputLeft() const { return !eof_ || bufferedLine() || pos_ < buf_.size(); }
  bool bufferedLine() const { return buf_.find('\n', pos_) != std::string::npos; }

  const BatchSetup& setup_;
  std::ostream& out_;
  std::ostream& err_;

  std::mutex mu_;  // guards slots_, read_, started_, closing_
  std::condition_variable work_;
  std::vector<Slot> slots_;  // slot of line number n of the window: n % size
  size_t read_ = 0;          // lines taken (the window's end)
  size_t started_ = 0;       // lines given to a worker
  size_t lastStarted_ = 0;   // input line number of the last of them
  bool closing_ = false;
  int wake_[2] = {-1, -1};  // a worker writes a byte when a line is done

  // The main thread's own.
  size_t written_ = 0;  // results written (the window's start)
  std::string buf_;     // input not yet taken, from pos_
  size_t pos_ = 0;
  size_t lineNumber_ = 0;  // of the last line read
  bool eof_ = false;
  bool stopped_ = false;
  bool interrupted_ = false;
  // What ended the batch itself (bad input, a failed read), rendered behind
  // the batch's label once the workers are gone.
  std::optional<util::Error> refusal_;
  size_t failed_ = 0;
  steady_clock::time_point startedAt_ = steady_clock::now();
  steady_clock::time_point shownAt_{};
  bool shown_ = false;
};

// Each worker loops over claim, run and publish. The lock covers only the claim and the
// publishing, so lines run in parallel; in between, the slot belongs to this worker, because it is
// not written out or reused until Done is set.
void Batch::work(net::HttpClient& http) {
  for (;;) {
    size_t seq;
    Slot* slot;
    config::Words words;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_.wait(lock, [&] { return closing_ || started_ < read_; });
      if (started_ >= read_) return;
      seq = started_++;
      slot = &slots_[seq % slots_.size()];
      words = std::move(slot->Args);
      lastStarted_ = slot->Line;
    }
    std::ostringstream out, err;
    int exit;
    // An exception that left the thread would end the whole process; here it fails this line
    // alone, and what the line had already written stays in its result.
    try {
      exit = setup_.Run(LineCall{slot->Line, words, http, out, err});
    } catch (const std::exception& e) {
      exit = text::render(err, kLabel,
                          util::Error("line " + std::to_string(slot->Line) + ": " + e.what()));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      slot->Exit = exit;
      slot->Out = std::move(out).str();
      slot->Err = std::move(err).str();
      slot->Done = true;
    }
    // Sent after Done is set, so when the main thread wakes, its next look at the slots finds the
    // result.
    const char byte = 'd';
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);  // a full pipe wakes all the same
  }
}

void Batch::take(std::string_view line) {
  ++lineNumber_;
  if (text::isBlank(line)) return;
  auto words = parseLine(line);
  if (!words) {
    refusal_ =
        util::usageError("line " + std::to_string(lineNumber_) + ": " + words.error().Message);
    // Ends the reading but leaves read_ alone, so lines already taken still run and are written
    // before the refusal is shown.
    stopped_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    Slot& slot = slots_[read_ % slots_.size()];
    slot.Line = lineNumber_;
    slot.Args = std::move(*words);
    ++read_;
  }
  work_.notify_one();
}

void Batch::takeLines() {
  while (!stopped_ && room()) {
    size_t nl = buf_.find('\n', pos_);
    size_t end = nl == std::string::npos ? buf_.size() : nl;
    const bool complete = nl != std::string::npos || (eof_ && pos_ < buf_.size());
    // An unfinished line waits for more input only while it is within the limit; past that it is
    // refused at once, so input without newlines cannot grow buf_ without bound.
    if (!complete && end - pos_ <= kBatchLineLimit) break;
    if (end - pos_ > kBatchLineLimit) {
      refusal_ = util::usageError("line " + std::to_string(lineNumber_ + 1) + ": longer than " +
                                  std::to_string(kBatchLineLimit >> 20) + " MiB, the limit");
      stopped_ = true;
      break;
    }
    std::string_view line(buf_.data() + pos_, end - pos_);
    pos_ = nl == std::string::npos ? buf_.size() : nl + 1;
    take(line);
  }
  // Erasing moves the rest of the buffer to the front, so it waits until at least half is used;
  // doing it for each line would copy a long buffer repeatedly.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
}

void Batch::readInput() {
  char chunk[65536];
  ssize_t n = ::read(setup_.InputFd, chunk, sizeof chunk);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    refusal_ = util::Error(std::string("read standard input: ") + std::strerror(errno));
    stopped_ = true;
    return;
  }
  if (n == 0) {
    eof_ = true;
    return;
  }
  buf_.append(chunk, static_cast<size_t>(n));
}

// Pulling read_ back to started_ drops the unclaimed lines: with read_ 10 and started_ 6, four
// never run and the loop ends once six are written. stopped_ keeps the freed sequence numbers from
// being given out again.
void Batch::stop() {
  if (stopped_) return;
  stopped_ = true;
  std::lock_guard<std::mutex> lock(mu_);
  // Tested before read_ is cut back: a stop that comes when the input has ended and its last line
  // has started is no interruption.
  if (started_ < read_ || inputLeft()) interrupted_ = true;
  read_ = started_;
}

bool Batch::writeReady() {
  for (;;) {
    Slot done;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (written_ >= read_) break;
      Slot& next = slots_[written_ % slots_.size()];
      if (!next.Done) break;
      done = std::move(next);
      // Clears Done, or the next line put in this slot would look finished before it ran.
      next = Slot();
    }
    ++written_;
    if (done.Exit != 0) ++failed_;
    out_ << resultObject(done.Line, done.Exit, done.Out, done.Err) << '\n';
  }
  out_.flush();
  return static_cast<bool>(out_);
}

void Batch::showProgress(bool force) {
  if (!setup_.Progress) return;
  const steady_clock::time_point now = steady_clock::now();
  if (!force && shown_ && now - shownAt_ < std::chrono::milliseconds(100)) return;
  const double seconds = std::chrono::duration<double>(now - startedAt_).count();
  std::ostringstream line;
  line << "\r\033[2K  " << written_ << " done, " << failed_ << " failed, " << std::fixed
       << std::setprecision(1) << (seconds > 0 ? static_cast<double>(written_) / seconds : 0.0)
       << " calls/s";
  err_ << line.str() << std::flush;
  shown_ = true;
  shownAt_ = now;
}

int Batch::run() {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return text::render(err_, kLabel, util::Error(std::strerror(errno)));
  }
  std::vector<std::thread> workers;
  for (int i = 0; i < setup_.Parallel; ++i) {
    std::shared_ptr<net::HttpClient> http(setup_.NewClient());
    workers.emplace_back([this, http] { work(*http); });
  }
  bool outputOk = true;
  for (;;) {
    if (!writeReady()) {
      outputOk = false;
      stop();
    }
    takeLines();
    showProgress(false);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if ((stopped_ || !inputLeft()) && written_ >= read_) break;
    }
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    // The stop descriptor is not read from here, so it stays readable; polling it after the stop
    // would make the loop spin.
    if (!stopped_ && setup_.StopFd >= 0) fds.push_back({setup_.StopFd, POLLIN, 0});
    // Input is polled only when a read could be put to use; with the window full, readable input
    // would make poll return at once, again and again, without progress.
    if (!stopped_ && !eof_ && room() && !bufferedLine()) fds.push_back({setup_.InputFd, POLLIN, 0});
    // The 250 ms timeout keeps the progress figures moving while no line finishes.
    int ready = ::poll(fds.data(), fds.size(), setup_.Progress ? 250 : -1);
    if (ready < 0 && errno != EINTR) {
      refusal_ = util::Error(std::string("poll: ") + std::strerror(errno));
      stop();
      continue;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == wake_[0]) {
        char sink[256];
        while (::read(wake_[0], sink, sizeof sink) > 0) {
        }
      } else if (p.fd == setup_.StopFd) {
        stop();
      } else {
        readInput();
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, so a worker between testing its condition and going to sleep cannot miss
    // it.
    closing_ = true;
  }
  work_.notify_all();
  for (auto& t : workers) t.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  if (shown_) err_ << "\r\033[2K" << std::flush;

  if (refusal_) return text::render(err_, kLabel, *refusal_);
  if (interrupted_ && outputOk) {
    // Every line started has been written; the workers are gone.
    return text::render(
        err_, kLabel,
        util::Error(lastStarted_ == 0 ? std::string("interrupted before the first line")
                                      : "interrupted after line " + std::to_string(lastStarted_)));
  }
  return util::exitCode(failed_ == 0 && !interrupted_ ? util::ExitStatus::Success
                                                      : util::ExitStatus::Failure);
}

}  // namespace

int runLines(const BatchSetup& setup, std::ostream& out, std::ostream& err) {
  Batch batch(setup, out, err);
  return batch.run();
}

}  // namespace vorn::app
