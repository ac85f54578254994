// Proxy selection from the environment.
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace vorn::net {
namespace {

TEST(NoProxy, Matching) {
  struct Case {
    const char* list;
    const char* host;
    const char* port;
    bool exempt;
  };
  const Case cases[] = {
      {"", "api.example.com", "443", false},
      {"*", "api.example.com", "443", true},
      {"example.com", "example.com", "443", true},
      {"example.com", "api.example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {".example.com", "api.example.com", "443", true},
      {".example.com", "example.com", "443", false},
      {"*.example.com", "a.b.example.com", "443", true},
      {" other.org , EXAMPLE.COM ", "api.example.com", "443", true},
      {"example.com:8443", "example.com", "443", false},
      {"example.com:8443", "example.com", "8443", true},
      {"127.0.0.1", "127.0.0.1", "8080", true},
      {"127.0.0.1", "127.0.0.10", "8080", false},
      {"[::1]:80", "::1", "80", true},
      {"::1", "::1", "443", true},
      {"localhost", "127.0.0.1", "80", false},  // loopback is not implicitly exempt
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noProxyMatches(c.list, c.host, c.port), c.exempt)
        << "NO_PROXY=" << c.list << " host=" << c.host << ":" << c.port;
  }
}

TEST(ProxyEnv, UpperCaseWinsAndEmptyMeansUnset) {
  std::map<std::string, std::string> vars = {{"HTTP_PROXY", "http://upper:1"},
                                             {"http_proxy", "http://lower:1"},
                                             {"HTTPS_PROXY", ""},
                                             {"https_proxy", "http://lower:2"},
                                             {"no_proxy", "x.org"}};
  auto env = ProxyEnv::fromEnvironment([&](const char* n) -> const char* {
    auto it = vars.find(n);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(env.HttpProxy, "http://upper:1");
  EXPECT_EQ(env.HttpsProxy, "http://lower:2");
  EXPECT_EQ(env.NoProxy, "x.org");
}

TEST(ProxyEnv, ProxyForDestination) {
  ProxyEnv env{"proxy.local:3128", "http://u:p@secure-proxy:8080", "internal.net"};
  auto dest = [](const char* u) { return *parseURL(u); };

  auto p = proxyFor(env, dest("http://api.example.com/x"));
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p->has_value());
  EXPECT_EQ((*p)->Host, "proxy.local");
  EXPECT_EQ((*p)->effectivePort(), "3128");

  p = proxyFor(env, dest("https://api.example.com/x"));
  ASSERT_TRUE(p.ok() && p->has_value());
  EXPECT_EQ((*p)->Host, "secure-proxy");
  EXPECT_EQ(proxyAuthorization(**p), "Basic dTpw");

  p = proxyFor(env, dest("https://db.internal.net/x"));
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->has_value());

  ProxyEnv socks{"", "socks5://u:sekrit@h:1080", ""};
  p = proxyFor(socks, dest("https://api.example.com/"));
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().Message, "proxy scheme \"socks5\" is not supported");
}

}  // namespace
}  // namespace vorn::net
