// The device login's QR code: half-block rendering of a module matrix, and
// encoding through the real libqrencode when it can be loaded.
#include "auth/workforce/qr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "auth/workforce/countdown.h"

namespace vorn::auth::workforce {
namespace {

const std::string kTop = "\u2580", kBottom = "\u2584", kFull = "\u2588";

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(QrCode, HalfBlocksPairRowsInsideALightMargin) {
  // 3x3: row 0 = 1 0 1, row 1 = 1 1 0, row 2 = 0 0 1.
  const unsigned char m[] = {1, 0, 1, 1, 1, 0, 0, 0, 1};
  // With the two-module margin (m) the lines pair the rows (m, m), (0, 1),
  // (2, m), (m, m): 7 rows in 4 lines of 7 columns.
  std::string plain = renderQrModules(m, 3, {false, 0});
  EXPECT_EQ(lines(plain), (std::vector<std::string>{
                              "       ",
                              "  " + kFull + kBottom + kTop + "  ",
                              "    " + kTop + "  ",
                              "       ",
                          }));
  std::string color = renderQrModules(m, 3, {true, 0});
  for (const auto& l : lines(color)) {
    EXPECT_TRUE(l.starts_with("\033[30;47m")) << l;
    EXPECT_TRUE(l.ends_with("\033[0m")) << l;
  }
  const unsigned char full[] = {1, 1, 1, 1};
  EXPECT_EQ(lines(renderQrModules(full, 2, {false, 0}))[1], "  " + kFull + kFull + "  ");
}

TEST(QrCode, EncodesThroughLibqrencode) {
  const std::string url = "https://signin.example/realms/acme/device?user_code=WXYZ-1234";
  std::string text = qrCodeText(url, "libqrencode.so.4", {false, 0});
  ASSERT_FALSE(text.empty()) << "libqrencode4 is not installed (make setup)";
  auto ls = lines(text);
  // A version-4 symbol (33 modules) plus the margin: 37 columns, 19 lines.
  ASSERT_EQ(ls.size(), 19u);
  for (const auto& l : ls) {
    size_t chars = 0;
    for (unsigned char c : l) chars += (c & 0xc0) != 0x80;
    EXPECT_EQ(chars, 37u) << l;
  }
  // The top-left finder pattern: its dark top edge over its light inner ring.
  EXPECT_EQ(ls[1].substr(2, 7 * kTop.size()), kFull + kTop + kTop + kTop + kTop + kTop + kFull);
  // Too narrow a terminal gets no code; exactly wide enough gets it.
  EXPECT_EQ(qrCodeText(url, "libqrencode.so.4", {false, 36}), "");
  EXPECT_EQ(qrCodeText(url, "libqrencode.so.4", {false, 37}), text);
}

TEST(QrCode, NothingWithoutTheLibrary) {
  EXPECT_EQ(qrCodeText("https://x.example/device", "libqrencode-missing.so", {true, 0}), "");
  EXPECT_EQ(qrCodeText("https://x.example/device", "libc.so.6", {true, 0}), "");
}

TEST(QrCode, DumbTerminals) {
  struct Case {
    const char* term;
    bool dumb;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"dumb", true},
                        Case{"xterm-256color", false}, Case{"linux", false}}) {
    auto getenv = [&](const char* name) -> const char* {
      return std::string(name) == "TERM" ? c.term : nullptr;
    };
    EXPECT_EQ(isDumbTerminal(getenv), c.dumb) << (c.term ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace vorn::auth::workforce
