// The RFC 3339 reader: whatever it accepts, formatRFC3339 writes text that it
// reads back as the same instant with the same offset.
#include "common.h"
#include "text/instant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::text;
  std::string_view input = vorn::fuzz::asText(data, size);
  auto first = parseRFC3339(input);
  if (!first.ok()) return 0;
  std::string text = formatRFC3339(*first);
  auto second = parseRFC3339(text);
  if (!second.ok()) vorn::fuzz::fail("formatted instant does not parse", input, text);
  if (!(*second == *first) || second->OffsetSeconds != first->OffsetSeconds)
    vorn::fuzz::fail("instant changed on the way back", input, text);
  if (formatRFC3339(*second) != text) vorn::fuzz::fail("second format differs", text);
  // The UTC form of an instant read with an offset can leave the four-digit
  // years ("9999-12-31T23:00:00-23:59" is in year 10000 in UTC,
  // "0000-01-01T00:00:00+09:00" in year -1, written "-001"); it is written
  // like any other year then and only serves display. Within 0000-9999 it
  // reads back.
  std::string utc = formatRFC3339Seconds(*first);
  bool fourDigitYear = utc.size() == 20 && utc[0] >= '0' && utc[0] <= '9';
  if (fourDigitYear && !parseRFC3339(utc).ok())
    vorn::fuzz::fail("seconds form does not parse", input, utc);
  return 0;
}
