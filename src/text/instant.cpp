/*
 * Converts between instants, held as UTC seconds plus nanoseconds, and text: RFC 3339 both ways,
 * HTTP dates in, rounded durations out. The readers check the place and range of the fields, turn
 * the civil date into a day count with daysFromCivil and store UTC seconds; the writer goes back
 * through floorDiv and civilFromDays. An offset changes only how an instant is written, so it is
 * subtracted on reading and added again on writing.
 */
#include "text/instant.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "text/text.h"

namespace vorn::text {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian civil date (H. Hinnant).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its shifted year and needs no special case. 1970-01-01 becomes y 1969, era 4, yoe 369, doy 306
  // and doe 135080, which ends as day 0.
  y -= m <= 2;
  // Taking 399 off a negative year makes the truncating division round down, which keeps yoe
  // within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts days from 1 March; (153 * mp + 2) / 5 yields the days before each month: 0, 31, 61, 92
  // and so on. The -3 wraps as unsigned, and the sum still comes out as m - 3.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same 400-year eras and years that start in March.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing, so the last day of a cycle stays in its year. For doe
  // 146096 this is (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the following civil year, undoing the shift.
  y += m <= 2;
}

// Rounds toward minus infinity, so times before 1970 get a second of the day from 0 up. Second -1
// falls on day -1 at 86399, where plain division would give day 0 and a negative remainder. b must
// not be zero.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// m must be 1 to 12, since it indexes the table; both readers refuse a bad month before they call
// this. By the century rule February has 28 days in 1900 and 29 in 2000.
unsigned daysInMonth(int64_t y, unsigned m) {
  static const unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDaysInMonth[m - 1];
}

std::string formatWith(const Instant& t, bool fraction, bool keepOffset) {
  int32_t off = keepOffset ? t.OffsetSeconds : 0;
  // Shifts to local time before the split into day and second, since the offset can move the date
  // itself.
  int64_t local = t.UnixSeconds + off;
  int64_t days = floorDiv(local, 86400);
  int64_t secOfDay = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y),
                m, d, static_cast<long long>(secOfDay / 3600),
                static_cast<long long>((secOfDay / 60) % 60), static_cast<long long>(secOfDay % 60));
  std::string out = buf;
  // The test for non-zero Nanos also ends the trimming loop at a digit: 120000000 gives
  // ".120000000", then ".12".
  if (fraction && t.Nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.Nanos);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  if (off == 0) {
    out += 'Z';
  } else {
    // Splits the magnitude, so the sign is written once: -19800 becomes "-05:30".
    int32_t a = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    out += buf;
  }
  return out;
}

// Reads exactly n ASCII digits, without sign or blank. A field running past the end gives false,
// and after false `out` may be partly filled or unset.
bool digits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

int64_t Instant::unixNanos() const {
  // Stops a second short of the largest count that fits, which leaves room to add Nanos.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000000000LL - 1;
  if (UnixSeconds > kMax) return std::numeric_limits<int64_t>::max();
  if (UnixSeconds < -kMax) return std::numeric_limits<int64_t>::min();
  return UnixSeconds * 1000000000LL + Nanos;
}

Instant Instant::fromUnixNanos(int64_t ns) {
  // Floor division keeps Nanos within 0..999999999 before the epoch: -1 ns becomes second -1 with
  // 999999999 ns.
  int64_t s = floorDiv(ns, 1000000000LL);
  return Instant{s, static_cast<int32_t>(ns - s * 1000000000LL), 0};
}

int64_t nanosBetween(const Instant& a, const Instant& b) {
  // Leaves a spare second, because the difference in Nanos can add nearly one in either direction.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000LL - 1;
  int64_t ds = b.UnixSeconds - a.UnixSeconds;
  if (ds > kLimit) return std::numeric_limits<int64_t>::max();
  if (ds < -kLimit) return std::numeric_limits<int64_t>::min();
  return ds * 1000000000LL + (b.Nanos - a.Nanos);
}

std::string formatDurationBetween(const Instant& a, const Instant& b) {
  int64_t ds = 0;
  // On overflow ds holds a wrapped value, so it is replaced by the limit on the side of the true
  // difference.
  if (__builtin_sub_overflow(b.UnixSeconds, a.UnixSeconds, &ds)) {
    ds = b.UnixSeconds > a.UnixSeconds ? std::numeric_limits<int64_t>::max()
                                       : std::numeric_limits<int64_t>::min();
  }
  int64_t dn = int64_t{b.Nanos} - a.Nanos;
  // Give both parts one sign.
  if (ds > 0 && dn < 0) {
    // Borrows a second: 2 s and -300000000 ns become 1 s and 700000000 ns. formatSecondsDuration
    // rounds by magnitude and would otherwise miscount.
    --ds;
    dn += 1000000000LL;
  } else if (ds < 0 && dn > 0) {
    ++ds;
    dn -= 1000000000LL;
  }
  return formatSecondsDuration(ds, dn);
}

std::string formatRFC3339(const Instant& t) { return formatWith(t, true, true); }
// Cuts the fraction off without rounding, so 59.9 seconds are written as 59.
std::string formatRFC3339Seconds(const Instant& t) { return formatWith(t, false, false); }

util::Result<Instant> parseRFC3339(std::string_view s) {
  auto bad = [&]() {
    return util::Error("parsing time " + quote(s) + ": not an RFC 3339 timestamp");
  };
  int64_t y, mo, d, h, mi, se;
  // The shortest form is 19 characters of date and time plus "Z". Testing the length first keeps
  // the fixed indexes below in range.
  if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
      s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return bad();
  // The month is tested before daysInMonth uses it. Second 60 is refused here, though readHTTPDate
  // takes it.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, static_cast<unsigned>(mo)) || h > 23 ||
      mi > 59 || se > 59)
    return bad();
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    // The first digit counts 100000000 ns, so ".5" gives 500000000. Digits after the ninth are
    // read past and dropped.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (pos - start < 9) {
        nanos += static_cast<int32_t>((s[pos] - '0') * scale);
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return bad();
  }
  int32_t off = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int64_t oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return bad();
    // "+00:00" and "-00:00" both give 0, so such an instant is written back with "Z".
    off = static_cast<int32_t>(oh * 3600 + om * 60);
    if (s[pos] == '-') off = -off;
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  int64_t local = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                  h * 3600 + mi * 60 + se;
  // The fields are local time, so the offset comes off: 12:00 at +02:00 is stored as 10:00 UTC.
  return Instant{local - off, nanos, off};
}

namespace {

constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kLongDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N>
bool isOneOf(std::string_view s, const std::string_view (&names)[N]) {
  for (std::string_view n : names) {
    if (s == n) return true;
  }
  return false;
}

// 1 to 12 for a month's three letters, 0 otherwise.
unsigned monthNamed(std::string_view s) {
  for (unsigned i = 0; i < 12; ++i) {
    if (s == kMonths[i]) return i + 1;
  }
  return 0;
}

util::Error notAnHTTPDate(std::string_view s) {
  return util::Error("parsing time " + quote(s) + ": not an HTTP date");
}

// Where the parts of one form of HTTP date stand in its text.
struct HTTPDateParts {
  // Byte positions in the text, except YearDigits, which is a length; 2 there selects the century
  // rule in readHTTPDate.
  size_t Day, Month, Year, YearDigits, Time;
  bool BlankPaddedDay = false;  // asctime: " 6" for the 6th
};

// The date and time at the places `at` gives, as an instant in UTC.
util::Result<Instant> readHTTPDate(std::string_view s, const HTTPDateParts& at,
                                   const Instant& now) {
  auto bad = [&]() { return notAnHTTPDate(s); };
  // The caller has already matched the length of the form, which keeps these positions in range.
  unsigned mo = monthNamed(s.substr(at.Month, 3));
  int64_t d, y, h, mi, se;
  bool day =
      at.BlankPaddedDay && s[at.Day] == ' ' ? digits(s, at.Day + 1, 1, d) : digits(s, at.Day, 2, d);
  if (mo == 0 || !day || !digits(s, at.Year, at.YearDigits, y) || s[at.Time + 2] != ':' ||
      s[at.Time + 5] != ':' || !digits(s, at.Time, 2, h) || !digits(s, at.Time + 3, 2, mi) ||
      !digits(s, at.Time + 6, 2, se))
    return bad();
  // With now in 2026, "30" becomes 2030, while "94" becomes 2094, passes 2076 and drops to 1994.
  if (at.YearDigits == 2) {
    int64_t nowYear;
    unsigned nowMonth, nowDay;
    civilFromDays(floorDiv(now.UnixSeconds, 86400), nowYear, nowMonth, nowDay);
    y += nowYear - nowYear % 100;
    if (y > nowYear + 50) y -= 100;
  }
  // Second 60 is accepted for a leap second and counts as the first second of the next minute.
  if (d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || se > 60) return bad();
  return Instant::fromUnix(daysFromCivil(y, mo, static_cast<unsigned>(d)) * 86400 + h * 3600 +
                           mi * 60 + se);
}

}  // namespace

// Chooses the form by length, separators and weekday name, then gives readHTTPDate the positions
// for that form. `now` matters only to the two-digit year.
util::Result<Instant> parseHTTPDate(std::string_view s, const Instant& now) {
  // IMF-fixdate, the one form HTTP/1.1 senders generate:
  // "Sun, 06 Nov 1994 08:49:37 GMT".
  if (s.size() == 29 && s.substr(3, 2) == ", " && s[7] == ' ' && s[11] == ' ' && s[16] == ' ' &&
      s.substr(25) == " GMT" && isOneOf(s.substr(0, 3), kDays))
    return readHTTPDate(s, {5, 8, 12, 4, 17}, now);
  // asctime: "Sun Nov  6 08:49:37 1994".
  if (s.size() == 24 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[19] == ' ' &&
      isOneOf(s.substr(0, 3), kDays))
    return readHTTPDate(s, {8, 4, 20, 4, 11, true}, now);
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT", the long day name first.
  size_t comma = s.find(", ");
  if (comma != std::string_view::npos && isOneOf(s.substr(0, comma), kLongDays)) {
    std::string_view rest = s.substr(comma + 2);
    if (rest.size() == 22 && rest[2] == '-' && rest[6] == '-' && rest[9] == ' ' &&
        rest.substr(18) == " GMT") {
      // Long day names differ in length, so positions count from the day of the month: after
      // "Sunday, " b is 8.
      const size_t b = comma + 2;
      return readHTTPDate(s, {b, b + 3, b + 7, 2, b + 10}, now);
    }
  }
  return notAnHTTPDate(s);
}

Instant now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return Instant::fromUnixNanos(ns);
}

}  // namespace vorn::text
