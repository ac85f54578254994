/*
 * Runs a Node.js OpenID Connect server as a child process and plays the user who signs in to it.
 * The constructor forks the server, waits for it to print its port, and the other calls build
 * their URLs from that port. Test endpoints configure the server and report its devices, tokens
 * and polls as JSON. For approvals a small browser fetches pages, keeps cookies, parses forms and
 * submits them until a final page appears. The child and its pipes belong to the object and are
 * released by stop().
 */
#include "support/oidc_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "auth/workforce/oauth.h"
#include "fake/platform.h"

extern char** environ;

namespace vorn::support {

namespace bj = boost::json;

namespace {

// Serves both the installation check in missing() and the child's working directory, so the two
// look at the same place.
const std::string kPeerDir = std::string(VORN_SOURCE_DIR) + "/tests/peers/oidc";
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Some Linux distributions install the program as nodejs. The result is empty when neither name is
// found.
std::string nodeProgram() {
  std::string node = findProgram("node");
  return node.empty() ? findProgram("nodejs") : node;
}

// ---- a browser, as far as the server's pages need one ----------------------

std::string origin(const std::string& url) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

std::string pathOf(const std::string& url) {
  std::string rest = url.substr(origin(url).size());
  size_t q = rest.find_first_of("?#");
  if (q != std::string::npos) rest.resize(q);
  return rest.empty() ? "/" : rest;
}

std::string resolve(const std::string& base, const std::string& ref) {
  if (ref.rfind("http://", 0) == 0 || ref.rfind("https://", 0) == 0) return ref;
  if (!ref.empty() && ref[0] == '/') return origin(base) + ref;
  std::string dir = pathOf(base);
  dir.resize(dir.rfind('/') + 1);
  return origin(base) + dir + ref;
}

std::string unescapeHTML(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {{"&quot;", "\""}, {"&#39;", "'"},
                                                                 {"&#x27;", "'"},  {"&lt;", "<"},
                                                                 {"&gt;", ">"},    {"&amp;", "&"}};
  // The ampersand entity comes last in the table. Decoded earlier, it could form a new entity that
  // a later round would decode a second time.
  for (const auto& [from, to] : entities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
      s.replace(at, std::string(from).size(), to);
    }
  }
  return s;
}

// The attributes of one tag's text (between "<name" and ">").
std::map<std::string, std::string> attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  // Each round reads one name and, if present, its double-quoted value. A name without such a
  // value is stored with an empty string.
  while (i < tag.size()) {
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    size_t start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' &&
           tag[i] != '/') {
      ++i;
    }
    std::string key = tag.substr(start, i - start);
    if (i < tag.size() && tag[i] == '=' && i + 1 < tag.size() && tag[i + 1] == '"') {
      size_t end = tag.find('"', i + 2);
      if (end == std::string::npos) end = tag.size();
      out[key] = unescapeHTML(tag.substr(i + 2, end - i - 2));
      // May step past the end when the closing quote is missing; the loop condition then ends the
      // scan.
      i = end + 1;
    } else {
      if (!key.empty()) out[key] = "";
      // Steps over a lone slash or equals sign. Without this the name would be empty on each round
      // and the loop would never advance.
      if (i < tag.size() && (tag[i] == '/' || tag[i] == '=')) ++i;
    }
  }
  return out;
}

// The local form as found in a page; auth::workforce::Form, used in submit(), is a different type
// that holds the values to encode. A repeated field name keeps its last value.
struct Form {
  std::string id, action;
  std::map<std::string, std::string> fields;
};

std::vector<Form> parseForms(const std::string& html) {
  std::vector<Form> forms;
  for (size_t at = html.find("<form"); at != std::string::npos; at = html.find("<form", at + 1)) {
    size_t tagEnd = html.find('>', at);
    size_t end = html.find("</form>", at);
    // A form whose tag or end is missing stops the parsing; forms found before it are still
    // returned.
    if (tagEnd == std::string::npos || end == std::string::npos) break;
    auto attrs = attributes(html.substr(at + 5, tagEnd - at - 5));
    Form f{attrs["id"], attrs["action"], {}};
    // The bound at the form's end keeps inputs of a following form out of this one.
    for (size_t in = html.find("<input", tagEnd); in != std::string::npos && in < end;
         in = html.find("<input", in + 1)) {
      size_t inEnd = html.find('>', in);
      auto a = attributes(html.substr(in + 6, inEnd - in - 6));
      // Browsers send a submit button only when it is the one pressed, so these are left out and
      // callers add the button they mean. Hidden fields are kept and go back unchanged.
      if (a.count("name") && a["type"] != "submit") f.fields[a["name"]] = a["value"];
    }
    forms.push_back(std::move(f));
  }
  return forms;
}

// The url is the one reached after redirects, because form actions are resolved against it.
struct Page {
  std::string url;
  int status = 0;
  std::string body;
};

// The cookie jar lives as long as the object, so the steps of one sign-in must go through the same
// Browser.
class Browser {
 public:
  explicit Browser(net::HttpClient& http) : http_(http) {}

  // Sends the request and follows redirects with GET, keeping cookies.
  util::Result<Page> go(std::string method, std::string url, std::string form = {}) {
    // Allows ten requests in total, which ends a redirect loop with an error. Each request gets
    // its own timeout.
    for (int hop = 0; hop < 10; ++hop) {
      net::Request req;
      req.Method = method;
      req.Url = url;
      req.Headers = {{"User-Agent", "vorn-test-browser"}, {"Accept", "text/html"}};
      // Cookies are chosen again on every hop, since a redirect may lead to a path where others
      // apply.
      if (std::string c = cookieHeader(pathOf(url)); !c.empty())
        req.Headers.push_back({"Cookie", c});
      if (method == "POST") {
        req.Headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
        req.Body = form;
        req.HasBody = true;
      }
      auto resp = http_.send(req, util::Deadline::in(kRequestTimeout));
      // Only a transport failure is an error here; a page with an HTTP error status is returned
      // like other pages.
      if (!resp.ok()) return resp.error();
      for (const auto& [k, v] : resp->Headers) {
        // Runs before the redirect is followed, so a cookie set by the redirecting response is
        // already sent on the next hop.
        if (k.size() == 10 && strcasecmp(k.c_str(), "set-cookie") == 0) keep(v, pathOf(url));
      }
      std::string location = resp->header("Location");
      if (resp->Status >= 300 && resp->Status < 400 && !location.empty()) {
        url = resolve(url, location);
        // The next hop is a plain GET without the form, so a POST that answers with a redirect is
        // not posted twice.
        method = "GET";
        form.clear();
        continue;
      }
      return Page{url, resp->Status, resp->Body};
    }
    return util::Error("too many redirects");
  }

  util::Result<Page> submit(const Page& page, const Form& form,
                            const std::map<std::string, std::string>& set) {
    auth::workforce::Form values(form.fields.begin(), form.fields.end());
    // Given values replace the page's defaults and may add fields that the page did not list.
    for (const auto& [k, v] : set) values[k] = v;
    return go("POST", resolve(page.url, form.action), auth::workforce::encodeForm(values));
  }

 private:
  struct Cookie {
    std::string name, path, value;
  };

  // Stores, replaces or deletes one cookie from a Set-Cookie header. Attributes other than path,
  // max-age and expires are ignored, and a header without a name=value pair is skipped.
  void keep(const std::string& header, const std::string& requestPath) {
    size_t semi = header.find(';');
    std::string pair = header.substr(0, semi);
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return;
    Cookie c{pair.substr(0, eq), "", pair.substr(eq + 1)};
    // The default path is the request's directory: /a/b/c gives /a/b, while /x leaves nothing and
    // becomes /.
    std::string dir = requestPath.substr(0, requestPath.rfind('/'));
    c.path = dir.empty() ? "/" : dir;
    bool expired = false;
    for (size_t at = semi; at != std::string::npos; at = header.find(';', at + 1)) {
      std::string attr = header.substr(at + 1, header.find(';', at + 1) - at - 1);
      while (!attr.empty() && attr[0] == ' ') attr.erase(0, 1);
      // Only the copy used for comparing is lowered; the path value is cut from the original
      // because paths are case-sensitive.
      std::string lower = attr;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lower.rfind("path=", 0) == 0) c.path = attr.substr(5);
      if (lower.rfind("max-age=", 0) == 0 && std::atol(attr.c_str() + 8) <= 0) expired = true;
      // Dates are not parsed: a date in 1970 is taken as the usual way to delete a cookie.
      if (lower.rfind("expires=", 0) == 0 && lower.find("1970") != std::string::npos)
        expired = true;
    }
    // Name and path together identify a cookie. The old one goes first, so an expired header
    // deletes and another one replaces.
    std::erase_if(jar_, [&](const Cookie& o) { return o.name == c.name && o.path == c.path; });
    if (!expired) jar_.push_back(c);
  }

  std::string cookieHeader(const std::string& path) const {
    std::vector<const Cookie*> match;
    for (const auto& c : jar_) {
      // A cookie for /a applies to /a and /a/b but not to /ab, hence the check for a slash right
      // after the prefix.
      bool under = path == c.path || (path.rfind(c.path, 0) == 0 &&
                                      (c.path.back() == '/' || path[c.path.size()] == '/'));
      if (under) match.push_back(&c);
    }
    // Longer paths go first, as cookie rules recommend. The stable sort leaves cookies with
    // equally long paths in stored order.
    std::stable_sort(match.begin(), match.end(), [](const Cookie* a, const Cookie* b) {
      return a->path.size() > b->path.size();
    });
    std::string out;
    for (const Cookie* c : match) out += (out.empty() ? "" : "; ") + c->name + "=" + c->value;
    return out;
  }

  // Held by reference, so the client must outlive the browser.
  net::HttpClient& http_;
  std::vector<Cookie> jar_;
};

// With an id only the id counts; otherwise the field must exist, and an empty value accepts
// whatever it holds. The pointer leads into forms and is valid only as long as that vector.
const Form* findForm(const std::vector<Form>& forms, const std::string& id,
                     const std::string& field = {}, const std::string& value = {}) {
  for (const auto& f : forms) {
    if (!id.empty() && f.id == id) return &f;
    if (id.empty() && !field.empty()) {
      auto it = f.fields.find(field);
      if (it != f.fields.end() && (value.empty() || it->second == value)) return &f;
    }
  }
  return nullptr;
}

}  // namespace

// An empty string means the peer can be started; otherwise the text is usable as a skip reason.
std::string OidcPeer::missing() {
  if (nodeProgram().empty()) return "Node.js is not installed (run `make setup`)";
  if (::access((kPeerDir + "/node_modules/oidc-provider/package.json").c_str(), R_OK) != 0) {
    return "the oidc-provider test peer is not installed in tests/peers/oidc (run `make test`, "
           "which runs `make peers`)";
  }
  return "";
}

OidcPeer::OidcPeer() : introspectionSecret_("introspection-" + fake::randomHex(16)) {
  const std::string node = nodeProgram();
  if (node.empty()) throw std::runtime_error(missing());
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of other programs the test starts. The copies dup2
  // makes on 0 and 1 lack the flag, so the server keeps just those.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string logPath = dir_.file("peer.log");
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    // Peer settings inherited from the caller's environment are dropped, so the server sees only
    // the one added below.
    if (std::string(*e).rfind("VORN_PEER_", 0) != 0) envStrings.emplace_back(*e);
  }
  envStrings.push_back("VORN_PEER_INTROSPECTION_SECRET=" + introspectionSecret_);
  // Prepared before the fork, because a child of a threaded process should not allocate memory.
  // The pointers lead into envStrings, which must not change from here on.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string script = "server.mjs";
  std::vector<char*> argv = {const_cast<char*>(node.c_str()), script.data(), nullptr};
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The server never outlives the test process.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no signal would come; a changed parent id
    // reveals that.
    if (::getppid() != parent) _exit(1);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (log >= 0) ::dup2(log, 2);
    if (::chdir(kPeerDir.c_str()) != 0) _exit(127);
    ::execve(node.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffers copied from the
    // test process.
    _exit(127);
  }
  // The parent then closes its copies of the child's ends. With out[1] left open, the read below
  // would never see end of file if the server died.
  pid_ = pid;
  ::close(in[0]);
  ::close(out[1]);
  stdinFd_ = in[1];
  // The first line on its standard output is the port; a loaded machine
  // may take a while to load the package.
  std::string line;
  // One limit for the whole start: the remaining time is computed again before each poll, so
  // output in small pieces does not extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[64];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Kept open until stop(), since later output from the server would otherwise hit a broken pipe.
  stdoutFd_ = out[0];
  // "40123\n" gives 40123. A timeout or an early exit leaves no digits, which gives 0 and is
  // treated as a failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    std::string why = log();
    // The destructor will not run after this throw, so the child must be ended and reaped here.
    stop();
    throw std::runtime_error("oidc-provider did not start: " + why);
  }
}

OidcPeer::~OidcPeer() {
  stop();
}

void OidcPeer::stop() {
  for (int* fd : {&stdinFd_, &stdoutFd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Gives the server about 2 seconds (100 times 20 ms) to exit after SIGTERM.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Returns 0 only while the child still runs. If the loop has reaped it, the call fails with -1
    // and no SIGKILL goes to an id that may have been reused.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
}

std::string OidcPeer::issuer() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/realms/acme";
}

std::string OidcPeer::log() const {
  return readFile(dir_.file("peer.log"));
}

util::Result<net::Response> OidcPeer::request(const std::string& method, const std::string& url,
                                              const std::string& form) {
  net::Request req;
  req.Method = method;
  req.Url = url;
  req.Headers = {{"User-Agent", "vorn-test"}};
  if (method == "POST") {
    // A body that starts with a brace is sent as JSON, which is how configure() shares this method
    // with the form posts.
    req.Headers.push_back({"Content-Type", form.rfind("{", 0) == 0
                                               ? "application/json"
                                               : "application/x-www-form-urlencoded"});
    req.Body = form;
    req.HasBody = true;
  }
  // A client per request: tests call in from several threads.
  return net::newHttpClient()->send(req, util::Deadline::in(kRequestTimeout));
}

void OidcPeer::configure(const std::string& json) {
  auto r = request("POST", "http://127.0.0.1:" + std::to_string(port_) + "/__test/config", json);
  if (!r.ok() || r->Status != 200) throw std::runtime_error("configure the OIDC peer: " + json);
}

bj::object OidcPeer::state() {
  auto r = request("GET", "http://127.0.0.1:" + std::to_string(port_) + "/__test/state");
  if (!r.ok() || r->Status != 200) {
    throw std::runtime_error("read the OIDC peer's state: " +
                             (r.ok() ? "HTTP " + std::to_string(r->Status) : r.error().Message) +
                             "\n" + log());
  }
  return bj::parse(r->Body).as_object();
}

// The index counts from 0 in the server's list. The list is read before the clock is checked, so
// even a zero timeout looks once.
OidcPeer::Device OidcPeer::waitForDevice(size_t index, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto s = state();
    const auto& devices = s.at("devices").as_array();
    if (devices.size() > index) {
      const auto& d = devices[index].as_object();
      auto str = [&](const char* k) {
        return d.contains(k) ? std::string(d.at(k).as_string()) : std::string();
      };
      return {str("user_code"), str("verification_uri"), str("verification_uri_complete")};
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("no device authorization reached the OIDC peer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> OidcPeer::issuedTokens() {
  std::vector<std::string> out;
  // The state needs a name: looping over a part of a temporary would leave the references
  // dangling.
  const auto s = state();
  for (const auto& t : s.at("tokens").as_array()) {
    out.emplace_back(t.as_object().at("value").as_string());
  }
  return out;
}

std::vector<std::string> OidcPeer::issuedRefreshTokens() {
  std::vector<std::string> out;
  const auto s = state();
  for (const auto& t : s.at("tokens").as_array()) {
    if (t.as_object().at("type") == "refresh_token") {
      out.emplace_back(t.as_object().at("value").as_string());
    }
  }
  return out;
}

std::vector<std::pair<std::string, int64_t>> OidcPeer::polls() {
  std::vector<std::pair<std::string, int64_t>> out;
  const auto s = state();
  for (const auto& p : s.at("polls").as_array()) {
    // Pairs the server's answer with its recorded time, in the order of the server's list.
    out.emplace_back(std::string(p.as_object().at("answer").as_string()),
                     p.as_object().at("at").to_number<int64_t>());
  }
  return out;
}

bool OidcPeer::active(const std::string& token) {
  auto r = request("POST", issuer() + "/token/introspection",
                   auth::workforce::encodeForm({{"client_id", introspectionClient()},
                                                {"client_secret", introspectionSecret_},
                                                {"token", token}}));
  // A failed call throws, so it cannot be mistaken for an inactive token, which returns false.
  if (!r.ok() || r->Status != 200) throw std::runtime_error("introspection failed");
  auto v = bj::parse(r->Body).as_object();
  return v.contains("active") && v.at("active").as_bool();
}

// Performs a real refresh, so a token that is accepted has been used. An empty string means
// success; otherwise the OAuth error code is returned.
std::string OidcPeer::refreshError(const std::string& refreshToken) {
  auto r = request("POST", issuer() + "/token",
                   auth::workforce::encodeForm({{"client_id", "vorn-cli"},
                                                {"grant_type", "refresh_token"},
                                                {"refresh_token", refreshToken}}));
  if (!r.ok()) throw std::runtime_error("token request failed: " + r.error().Message);
  if (r->Status == 200) return "";
  auto v = bj::parse(r->Body).as_object();
  return std::string(v.at("error").as_string());
}

// Acts by what each page shows instead of following a fixed sequence, so skipped or extra pages do
// no harm. Reaching the end that was not asked for is an error.
util::Status OidcPeer::approve(const Device& device, const std::string& login, Approval what,
                               bool useComplete) {
  auto http = net::newHttpClient();
  Browser browser(*http);
  auto page = browser.go("GET", useComplete && !device.verificationURIComplete.empty()
                                    ? device.verificationURIComplete
                                    : device.verificationURI);
  // Twelve pages at most, so a form that keeps coming back ends in an error and not in an endless
  // loop.
  for (int step = 0; step < 12; ++step) {
    if (!page.ok()) return page.error();
    // Refers into page, which the branches below replace, so it must not be used after a submit.
    // The parsed forms own their text.
    const std::string& body = page->body;
    if (body.find("Sign-in Success") != std::string::npos) {
      return what == Approval::Approve ? util::Status()
                                       : util::Error("approved instead of aborted");
    }
    if (body.find("The Sign-in request was interrupted") != std::string::npos) {
      return what == Approval::Abort ? util::Status() : util::Error("the sign-in was interrupted");
    }
    auto forms = parseForms(body);
    if (const Form* f = findForm(forms, "op.deviceInputForm")) {
      page = browser.submit(*page, *f, {{"user_code", device.userCode}});
    } else if (const Form* f = findForm(forms, "op.deviceConfirmForm")) {
      std::map<std::string, std::string> set;
      // Stands for pressing the abort button; without this field the same form confirms the
      // device.
      if (what == Approval::Abort) set["abort"] = "yes";
      page = browser.submit(*page, *f, set);
    } else if (const Form* f = findForm(forms, "", "prompt", "login")) {
      page = browser.submit(*page, *f, {{"login", login}, {"password", "any password"}});
    } else if (const Form* f = findForm(forms, "", "prompt", "consent")) {
      page = browser.submit(*page, *f, {});
    } else if (const Form* f = findForm(forms, "", "xsrf")) {
      // Must stay the last form tried: the xsrf field alone says little, and a more specific form
      // that also carries it would be sent without its code or login.
      page = browser.submit(*page, *f, {});  // the page a browser's script submits
    } else {
      // The start of the page goes into the message, so a changed server page can be recognised
      // from the test output.
      return util::Error("unexpected page (HTTP " + std::to_string(page->status) + ") at " +
                         page->url + ": " + body.substr(0, 400));
    }
  }
  return util::Error("the approval did not finish");
}

}  // namespace vorn::support
