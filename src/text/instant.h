// Points in time with the UTC offset they were read with, RFC 3339 in and out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vorn::text {

struct Instant {
  // Seconds since 1970-01-01T00:00:00Z; the default is the zero instant
  // 0001-01-01T00:00:00Z, which stands for "not recorded".
  int64_t UnixSeconds = kZeroUnixSeconds;
  int32_t Nanos = 0;
  int32_t OffsetSeconds = 0;  // offset east of UTC the instant is written with

  static constexpr int64_t kZeroUnixSeconds = -62135596800LL;

  bool isZero() const { return UnixSeconds == kZeroUnixSeconds && Nanos == 0; }
  // Nanoseconds since the Unix epoch (saturating far outside 1678..2262).
  int64_t unixNanos() const;
  static Instant fromUnixNanos(int64_t ns);
  static Instant fromUnix(int64_t seconds) { return Instant{seconds, 0, 0}; }
  Instant utc() const { return Instant{UnixSeconds, Nanos, 0}; }
  Instant addSeconds(int64_t s) const { return Instant{UnixSeconds + s, Nanos, OffsetSeconds}; }

  // Same point in time, whatever the offset.
  friend bool operator==(const Instant& a, const Instant& b) {
    return a.UnixSeconds == b.UnixSeconds && a.Nanos == b.Nanos;
  }
  friend bool operator<(const Instant& a, const Instant& b) {
    return a.UnixSeconds != b.UnixSeconds ? a.UnixSeconds < b.UnixSeconds : a.Nanos < b.Nanos;
  }
};

// Nanoseconds from a to b (b - a), saturating.
int64_t nanosBetween(const Instant& a, const Instant& b);
// The time from a to b (b - a) as formatDuration writes it, however far
// apart the two are: rounded to whole seconds, never capped.
std::string formatDurationBetween(const Instant& a, const Instant& b);

// Current time from the system clock (UTC).
Instant now();

// RFC 3339 with the fraction only when non-zero (trailing zeros dropped),
// "Z" for a zero offset and "+hh:mm"/"-hh:mm" otherwise.
std::string formatRFC3339(const Instant& t);
// RFC 3339 in UTC with whole seconds: 2026-01-02T03:04:05Z.
std::string formatRFC3339Seconds(const Instant& t);
// Strict RFC 3339 reader; the offset is kept for writing the instant back.
util::Result<Instant> parseRFC3339(std::string_view s);
// An HTTP date, as Retry-After and Date carry it, in any of the three forms
// a recipient must read (RFC 9110, section 5.6.7): the IMF-fixdate
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete RFC 850 form
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994".
// The weekday is checked for form only. A two-digit year is the one of the
// century around `now` that is at most 50 years after it.
util::Result<Instant> parseHTTPDate(std::string_view s, const Instant& now);

}  // namespace vorn::text
