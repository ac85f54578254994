// The verification URL of a device login drawn as a QR code in text, so that
// a phone can open it from the terminal.
//
// libqrencode is opened with dlopen only when a code is drawn; when it is not
// installed nothing is drawn and nothing is said about it.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vorn::auth::workforce {

struct QrStyle {
  // Black on white through SGR colours, so the code reads the same on dark and
  // light terminal themes. Without colour the dark modules are drawn in the
  // terminal's text colour on its background.
  bool Color = true;
  // Width of the terminal in columns; 0 when unknown. A code that would not
  // fit is not drawn: a wrapped code cannot be scanned.
  int Columns = 0;
};

// Dark modules (one byte per module, 1 = dark, row by row) of a square code
// of `width` modules, rendered with a two-module light margin. Each text line
// holds two rows of modules in half blocks (U+2580, U+2584, U+2588, space).
std::string renderQrModules(const unsigned char* dark, int width, const QrStyle& style);

// Encodes text with the library named `library` and renders it. Empty when
// the library cannot be loaded, the text cannot be encoded or the code does
// not fit the terminal.
std::string qrCodeText(const std::string& text, const std::string& library, const QrStyle& style);

// The login's QR code on a terminal: the style follows TERM and NO_COLOR, the
// width the terminal of standard error, and VORN_QRENCODE_LIBRARY names the
// library when it is set. Writes nothing when no code can be drawn.
void drawVerificationQrCode(std::ostream& w, const std::string& url,
                            const std::function<const char*(const char*)>& getenv);

}  // namespace vorn::auth::workforce
