#include "support/proxy_peers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "signing/canonical.h"

namespace vorn::support {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kBasicAuthHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kOpenssl = "/usr/bin/openssl";

// A peer that lost the race for its free port is started again on others.
constexpr int kStartAttempts = 3;

// The account squid drops to when started as root; it must be able to write
// the logs and read the password file.
constexpr const char* kSquidUser = "nobody";

// Gives the tree to user (when the test runs as root), so that a peer that
// drops its privileges can still use its directory.
void giveTo(const std::string& dir, const char* user) {
  if (::geteuid() != 0) return;
  const passwd* pw = ::getpwnam(user);
  if (pw == nullptr) throw std::runtime_error(std::string("no user ") + user);
  std::error_code ec;
  ::chown(dir.c_str(), pw->pw_uid, pw->pw_gid);
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    ::chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
}

// Starts a peer whose configuration names its ports, on fresh free ports
// until one attempt is not beaten to a port by another process.
void startOnFreePorts(
    PeerProcess& process, size_t portCount,
    const std::function<std::vector<std::string>(const std::vector<std::uint16_t>&)>& configure,
    const std::string& logPath, std::vector<std::uint16_t>& ports) {
  std::string why;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    ports.clear();
    for (size_t i = 0; i < portCount; ++i) ports.push_back(freeLoopbackPort());
    why = process.start(configure(ports), logPath, ports);
    if (why.empty()) return;
    if (why.find("in use") == std::string::npos) break;
  }
  throw std::runtime_error(why);
}

}  // namespace

std::string missingProxyPeers() {
  std::string missing;
  for (const char* p : {kSquid, kBasicAuthHelper, kNginx, kOpenssl}) {
    if (::access(p, X_OK) != 0) missing += std::string(missing.empty() ? "" : ", ") + p;
  }
  return missing.empty() ? "" : "not installed: " + missing + " (run `make setup`)";
}

Squid::Squid(const std::string& user, const std::string& password) {
  // basic_ncsa_auth reads "user:crypt-hash" lines; MD5-crypt keeps the whole
  // password significant (classic crypt stops after 8 characters).
  RunOptions o;
  o.stdinData = password + "\n";
  o.timeoutSeconds = 15;
  RunResult hash = runBinary(kOpenssl, {"passwd", "-1", "-stdin"}, dir_.path(), o);
  if (hash.status != 0 || hash.out.empty())
    throw std::runtime_error("openssl passwd failed: " + hash.err);
  writeFile(dir_.file("passwd"), user + ":" + hash.out);
  giveTo(dir_.path(), kSquidUser);
  const std::string& d = dir_.path();
  std::vector<std::uint16_t> ports;
  startOnFreePorts(
      process_, 1,
      [&](const std::vector<std::uint16_t>& p) -> std::vector<std::string> {
        std::string conf = "http_port 127.0.0.1:" + std::to_string(p[0]) +
                           "\n"
                           "visible_hostname vorn-test-proxy\n"
                           "pid_filename " +
                           d + "/squid.pid\ncache_log " + d + "/cache.log\naccess_log stdio:" + d +
                           "/access.log squid\nlog_mime_hdrs off\ncoredump_dir " + d +
                           "\n"
                           // No cache, no ICMP pinger, no netdb file, and a resolver
                           // that never leaves the machine (the tests use IP literals).
                           "cache deny all\ncache_mem 8 MB\npinger_enable off\n"
                           "netdb_filename none\ndns_nameservers 127.0.0.1\n"
                           "shutdown_lifetime 0 seconds\n"
                           "auth_param basic program " +
                           kBasicAuthHelper + " " + d +
                           "/passwd\n"
                           "auth_param basic children 1 startup=1 idle=1\n"
                           "auth_param basic realm vorn-test-proxy\n"
                           "acl authenticated proxy_auth REQUIRED\n"
                           "http_access allow authenticated\nhttp_access deny all\n";
        if (::geteuid() == 0) conf += std::string("cache_effective_user ") + kSquidUser + "\n";
        writeFile(d + "/squid.conf", conf);
        return {kSquid, "-N", "-d", "1", "-f", d + "/squid.conf"};
      },
      d + "/squid.out", ports);
  port_ = ports[0];
}

std::string Squid::url(const std::string& user, const std::string& password) const {
  return "http://" + signing::rfc3986Escape(user) + ":" + signing::rfc3986Escape(password) +
         "@127.0.0.1:" + std::to_string(port_);
}

Nginx::Nginx(std::uint16_t upstreamPort, const std::vector<fake::Tls>& certificates) {
  const std::string& d = dir_.path();
  std::vector<fake::PemFiles> pems;
  for (size_t i = 0; i < certificates.size(); ++i)
    pems.push_back(fake::writeServerPem(certificates[i], d, "site" + std::to_string(i)));
  // The workers run as an unprivileged user when the test is root: they
  // must reach the temporary directories below to buffer large answers.
  if (::geteuid() == 0) ::chmod(d.c_str(), 0711);
  startOnFreePorts(
      process_, certificates.size(),
      [&](const std::vector<std::uint16_t>& ports) -> std::vector<std::string> {
        std::string conf = "daemon off;\nworker_processes 1;\npid " + d +
                           "/nginx.pid;\nlock_file " + d + "/nginx.lock;\nerror_log " + d +
                           "/error.log notice;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n"
                           "  log_format vorn '$request_method $request_uri $status $bytes_sent "
                           "te=$sent_http_transfer_encoding';\n"
                           "  access_log " +
                           d + "/access.log vorn;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
          conf += "  " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
        conf += "  upstream platform { server 127.0.0.1:" + std::to_string(upstreamPort) +
                "; keepalive 4; }\n";
        for (size_t i = 0; i < ports.size(); ++i) {
          conf += "  server {\n    listen 127.0.0.1:" + std::to_string(ports[i]) +
                  " ssl;\n    ssl_certificate " + pems[i].certChain +
                  ";\n    ssl_certificate_key " + pems[i].key +
                  ";\n"
                  "    location / {\n"
                  "      proxy_pass http://platform;\n"
                  "      proxy_http_version 1.1;\n"
                  "      proxy_set_header Connection \"\";\n"
                  // The client signed the host it connected to.
                  "      proxy_set_header Host $http_host;\n"
                  "    }\n  }\n";
        }
        conf += "}\n";
        writeFile(d + "/nginx.conf", conf);
        return {kNginx, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"};
      },
      d + "/nginx.out", ports_);
}

std::string Nginx::url(size_t i) const {
  return "https://127.0.0.1:" + std::to_string(ports_.at(i));
}

}  // namespace vorn::support
