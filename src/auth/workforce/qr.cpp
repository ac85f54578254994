#include "auth/workforce/qr.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "auth/workforce/countdown.h"

namespace vorn::auth::workforce {

namespace {

// The parts of libqrencode's public interface that are used (qrencode.h of
// libqrencode 3 and 4): the symbol, and encoding a string into one.
struct QRcode {
  int Version;
  int Width;
  unsigned char* Data;  // width * width modules; bit 0 set = dark
};
constexpr int kEcLevelL = 0;  // QR_ECLEVEL_L
constexpr int kMode8 = 2;     // QR_MODE_8
using EncodeString = QRcode* (*)(const char*, int, int, int, int);
using FreeCode = void (*)(QRcode*);

constexpr const char* kDefaultLibrary = "libqrencode.so.4";
constexpr int kMargin = 2;  // light modules around the code
constexpr const char* kBlackOnWhite = "\033[30;47m";
constexpr const char* kReset = "\033[0m";

// Closes the library when the drawing is done; the symbol is copied out before.
struct Library {
  void* Handle;
  explicit Library(const std::string& name) : Handle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (Handle) dlclose(Handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

}  // namespace

std::string renderQrModules(const unsigned char* dark, int width, const QrStyle& style) {
  const int side = width + 2 * kMargin;
  auto at = [&](int row, int col) {
    row -= kMargin;
    col -= kMargin;
    return row >= 0 && row < width && col >= 0 && col < width && dark[row * width + col] != 0;
  };
  std::string out;
  for (int row = 0; row < side; row += 2) {
    if (style.Color) out += kBlackOnWhite;
    for (int col = 0; col < side; ++col) {
      const bool top = at(row, col), bottom = at(row + 1, col);
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    if (style.Color) out += kReset;
    out += '\n';
  }
  return out;
}

std::string qrCodeText(const std::string& text, const std::string& library, const QrStyle& style) {
  Library lib(library);
  if (!lib.Handle) return {};
  auto encode = reinterpret_cast<EncodeString>(dlsym(lib.Handle, "QRcode_encodeString"));
  auto release = reinterpret_cast<FreeCode>(dlsym(lib.Handle, "QRcode_free"));
  if (!encode || !release) return {};
  QRcode* code = encode(text.c_str(), 0, kEcLevelL, kMode8, 1);
  if (!code) return {};
  std::string out;
  const int width = code->Width;
  if (width > 0 && code->Data && (style.Columns <= 0 || width + 2 * kMargin <= style.Columns)) {
    std::vector<unsigned char> dark(static_cast<size_t>(width) * width);
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = code->Data[i] & 1;
    out = renderQrModules(dark.data(), width, style);
  }
  release(code);
  return out;
}

void drawVerificationQrCode(std::ostream& w, const std::string& url,
                            const std::function<const char*(const char*)>& getenv) {
  auto env = [&](const char* name) -> std::string {
    const char* v = getenv ? getenv(name) : std::getenv(name);
    return v ? v : "";
  };
  QrStyle style;
  // NO_COLOR asks for output without colour; a dumb terminal shows escape
  // sequences as text.
  style.Color = !isDumbTerminal(getenv) && env("NO_COLOR").empty();
  struct winsize ws {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0) style.Columns = ws.ws_col;
  std::string library = env("VORN_QRENCODE_LIBRARY");
  std::string code = qrCodeText(url, library.empty() ? kDefaultLibrary : library, style);
  if (!code.empty()) w << code << std::flush;
}

}  // namespace vorn::auth::workforce
