// Errors as values: every fallible step returns Result<T>; context is added by
// wrapping, which keeps the error's kind, HTTP status and code recognisable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorn::util {

// The process exit status of a command. Scripts branch on these, so the
// numbers are fixed: 1 for a failed operation, 2 for a command line or
// setting that is refused before anything is done.
enum class ExitStatus : int {
  Success = 0,
  Failure = 1,
  Usage = 2,
};

constexpr int exitCode(ExitStatus s) {
  return static_cast<int>(s);
}

// What a caller may branch on; the message is for people.
enum class ErrorKind {
  Plain,               // nothing to branch on
  API,                 // a platform answer outside 2xx: status, code = the tier's word
  OAuth,               // an OAuth error answer: status, code = the OAuth error code
  TokenExchange,       // a refused token exchange: status
  WorkloadAssumeRole,  // a refused workload role assumption: status
  NotFound,            // a named credential or renewal secret that does not exist
  SecretStore,         // the secret store failed or did not answer in time
  Config,              // a setting from the environment has a value that is refused
  Deadline,            // the operation's deadline passed
  NoAnswer,            // a request failed before any byte of an answer arrived
  RefusedFile,         // a file the program keeps is not one it may trust or read
  Usage,               // a command line or value refused before anything was sent or stored
};

// The exit status a command ends with when it fails with an error of this
// kind: a refusal before anything was done is a usage error, everything else
// a failed command. Applied once, where a command's result is rendered.
constexpr ExitStatus exitStatusOf(ErrorKind k) {
  return k == ErrorKind::Usage || k == ErrorKind::Config ? ExitStatus::Usage : ExitStatus::Failure;
}

struct Error {
  std::string Message;  // the full text as printed with %v; empty: already reported
  ErrorKind Kind = ErrorKind::Plain;
  int Status = 0;     // HTTP status of API, OAuth and STS errors
  std::string Code;   // OAuth error code, or the tier of an API error
  std::string After;  // text shown after the message, such as the usage it refers to

  Error() = default;
  explicit Error(std::string msg) : Message(std::move(msg)) {}
  Error(std::string msg, ErrorKind k) : Message(std::move(msg)), Kind(k) {}

  bool is(ErrorKind k) const { return Kind == k; }
  // The same error, ending its command as one of kind k ends it.
  Error as(ErrorKind k) const {
    Error e = *this;
    e.Kind = k;
    return e;
  }
};

// A refusal of the command line or of a value (ErrorKind::Usage).
inline Error usageError(std::string message) {
  return Error(std::move(message), ErrorKind::Usage);
}

// A failed command with nothing further to say: what there was to say was
// written already (or the stream that would carry it failed). It ends the
// command with status 1 and prints nothing more.
inline Error silentFailure() {
  return Error();
}

// "context: " + cause, keeping the cause's kind, status and code. An error
// that was reported already (empty message) stays so.
inline Error wrap(std::string_view context, const Error& cause) {
  Error e = cause;
  if (!cause.Message.empty()) e.Message = std::string(context) + ": " + cause.Message;
  return e;
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : v_(std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result of a step that yields nothing but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error err) : err_(std::move(err)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

}  // namespace vorn::util
