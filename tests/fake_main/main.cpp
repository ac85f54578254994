// vorn-fake-platform: the fake platform as a standalone process, for manual
// runs, demos and benchmarks. It listens on 127.0.0.1, prints
// "listening on http://127.0.0.1:PORT" and answers through the route table of
// fake::Platform: signed tier requests are verified against the keys given and
// echoed; /oauth2/token and the workload assume-role endpoint mint tokens and
// temporary keys. The workforce sign-in endpoints (realm discovery, STS
// session issue and revocation, and the issuer of realm "acme", which approves
// every device login at once) are served by fake::WorkforcePlatform, and
// each of those requests is logged on stdout as "workforce METHOD PATH STATUS"
// (benchmarks count renewals from it).
//
//   vorn-fake-platform [--port N] [--tls] [--key AKID:SECRET]... [--keys-file PATH]
//
// With --tls it speaks HTTPS with a certificate for 127.0.0.1 and localhost
// from a test CA made at start, and prints "ca bundle PATH" after the
// listening line: point VORN_CA_BUNDLE at that file (removed when the
// process ends).
//
// It runs until SIGINT or SIGTERM.
#include <boost/json.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake/platform.h"
#include "fake/workforce_platform.h"

namespace {

bool isWorkforcePath(const std::string& path) {
  return path == "/identity/v1/realm-discovery" || path == "/identity/v1/sts/get-session-token" ||
         path == "/identity/v1/sts/revoke-session" || path.rfind("/realms/", 0) == 0;
}

// An empty function list for a generic client's list call, unsigned.
const char* kUsage =
    "usage: vorn-fake-platform [--port N] [--tls] [--key AKID:SECRET]... [--keys-file PATH]\n";

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 0;
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<std::string> keyFiles;
  bool tls = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::string value;
    auto take = [&](std::string_view name) {
      if (a == name && i + 1 < argc) {
        value = argv[++i];
        return true;
      }
      if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=') {
        value = std::string(a.substr(name.size() + 1));
        return true;
      }
      return false;
    };
    if (take("--port")) {
      char* end = nullptr;
      port = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port > 65535) {
        std::cerr << "vorn-fake-platform: invalid port " << value << "\n";
        return 2;
      }
    } else if (take("--key")) {
      auto colon = value.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
        std::cerr << "vorn-fake-platform: --key wants AKID:SECRET\n";  // never echo the value
        return 2;
      }
      keys.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else if (a == "--tls") {
      tls = true;
    } else if (take("--keys-file")) {
      keyFiles.push_back(value);
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    std::mutex logMu;                                          // outlives the server
    std::unique_ptr<vorn::fake::WorkforcePlatform> workforce;  // outlives the server
    vorn::fake::Platform platform(static_cast<std::uint16_t>(port),
                                  tls ? vorn::fake::Tls::Trusted : vorn::fake::Tls::None);
    workforce = std::make_unique<vorn::fake::WorkforcePlatform>(platform.url());
    platform.setFront([&workforce, &platform, &logMu](
                          const vorn::fake::Recorded& req) -> std::optional<vorn::fake::Reply> {
      if (!isWorkforcePath(req.path())) return std::nullopt;
      vorn::fake::Reply reply = workforce->handle(req);
      {
        std::lock_guard lock(logMu);
        std::cout << "workforce " << req.method << " " << req.path() << " " << reply.status
                  << std::endl;
      }
      // A workforce STS session signs tier requests like any other key.
      if (req.path() == "/identity/v1/sts/get-session-token" && reply.status == 200) {
        boost::system::error_code ec;
        auto v = boost::json::parse(reply.body, ec);
        if (const auto* o = ec ? nullptr : v.if_object()) {
          auto text = [o](const char* k) {
            const auto* f = o->if_contains(k);
            return f && f->is_string() ? std::string(f->as_string()) : std::string();
          };
          platform.addKey(text("access_key_id"), text("secret_key"), text("session_token"));
        }
      }
      return reply;
    });
    for (const auto& [id, secret] : keys) platform.addKey(id, secret);
    for (const auto& f : keyFiles) {
      if (auto st = platform.addKeysFile(f); !st) {
        std::cerr << "vorn-fake-platform: " << st.error().Message << "\n";
        return 2;
      }
    }
    std::cout << "listening on " << platform.url() << std::endl;
    if (tls) std::cout << "ca bundle " << vorn::fake::testCAFile() << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
  } catch (const std::exception& e) {
    std::cerr << "vorn-fake-platform: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
