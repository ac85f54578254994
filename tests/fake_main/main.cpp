// vorn-fake-platform: the fake platform as a standalone process, for manual
// runs and demos. It listens on 127.0.0.1, prints
// "listening on http://127.0.0.1:PORT" and answers through a route table;
// requests no route claims get a JSON echo of method, path and query.
//
//   vorn-fake-platform [--port N]
//
// It runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "fake/server.h"
#include "fake/workforce_platform.h"
#include "json/json.h"

namespace {

using vorn::fake::Recorded;
using vorn::fake::Reply;

struct Route {
  const char* method;  // "" matches any method
  const char* path;    // exact path, or a prefix when it ends in "*"
  std::function<Reply(const Recorded&)> handle;
};

bool matches(const Route& r, const Recorded& req) {
  if (*r.method != '\0' && req.method != r.method) return false;
  std::string_view pattern = r.path;
  std::string path = req.path();
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return std::string_view(path).substr(0, pattern.size()) == pattern;
  }
  return path == pattern;
}

Reply echo(const Recorded& req) {
  std::string body = "{\"method\":";
  vorn::json::appendString(body, req.method);
  body += ",\"path\":";
  vorn::json::appendString(body, req.path());
  body += ",\"query\":";
  vorn::json::appendString(body, req.query());
  body += "}";
  return Reply::json(200, body);
}

// Endpoints with their own behaviour; the first match wins.
std::vector<Route> routes() {
  return {
      {"", "*", echo},
  };
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--port" || a == "-port") && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) {
        std::cerr << "vorn-fake-platform: invalid port " << argv[i] << "\n";
        return 2;
      }
    } else {
      std::cerr << "usage: vorn-fake-platform [--port N]\n";
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const std::vector<Route> table = routes();
  try {
    vorn::fake::Server server(vorn::fake::Tls::None, static_cast<std::uint16_t>(port));
    // Workforce sign-in: realm discovery, STS issue/revoke and the issuer of
    // realm "acme", which approves every device login at once.
    vorn::fake::WorkforcePlatform workforce(server.url());
    server.setHandler([&table, &workforce](const Recorded& req) {
      const std::string path = req.path();
      if (path == "/identity/v1/realm-discovery" || path == "/identity/v1/sts/get-session-token" ||
          path == "/identity/v1/sts/revoke-session" || path.rfind("/realms/", 0) == 0) {
        return workforce.handle(req);
      }
      for (const auto& r : table) {
        if (matches(r, req)) return r.handle(req);
      }
      return Reply::json(404, "{\"error\":\"not found\"}");
    });
    std::cout << "listening on " << server.url() << std::endl;
    int sig = 0;
    sigwait(&stopSignals, &sig);
  } catch (const std::exception& e) {
    std::cerr << "vorn-fake-platform: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
