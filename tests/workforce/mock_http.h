// A scripted in-process HTTP client: answers by "METHOD URL", records every
// request it saw.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/http.h"

namespace vorn::auth::workforce {

// Stands in for the real HTTP client by keeping a queue of handlers for each route. Tests fill the
// queues, code under test calls `send`, and the test then inspects the recorded requests. One
// mutex guards both the routes and the record, so routes may be changed while other threads send.
class MockHttp : public net::HttpClient {
 public:
  using Handler = std::function<util::Result<net::Response>(const net::Request&)>;

  // Answers queued for one route; the last one repeats.
  void on(const std::string& method, const std::string& url, int status, std::string body) {
    std::lock_guard<std::mutex> l(mu_);
    routes_[method + " " + url].push_back(
        [status, body](const net::Request&) -> util::Result<net::Response> {
          net::Response r;
          r.Status = status;
          r.Body = body;
          return r;
        });
  }
  void onCall(const std::string& method, const std::string& url, Handler h) {
    std::lock_guard<std::mutex> l(mu_);
    routes_[method + " " + url].push_back(std::move(h));
  }
  void clear(const std::string& method, const std::string& url) {
    std::lock_guard<std::mutex> l(mu_);
    routes_.erase(method + " " + url);
  }

  util::Result<net::Response> send(const net::Request& req, util::Deadline) override {
    Handler h;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Recorded before the route lookup, so a request without a route shows up too.
      requests_.push_back(req);
      auto it = routes_.find(req.Method + " " + req.Url);
      if (it == routes_.end() || it->second.empty()) {
        return util::Error("mock: no route for " + req.Method + " " + req.Url);
      }
      // Copied, because the last handler must stay queued. With 500 and 200 queued, three requests
      // get 500, 200, 200.
      h = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
    // Called with the lock released, so a handler may itself use this object without deadlock.
    return h(req);
  }

  std::vector<net::Request> requests() const {
    std::lock_guard<std::mutex> l(mu_);
    // Returns a copy, which lets `lines` and `count` loop without holding the lock.
    return requests_;
  }
  // "METHOD URL" of every request, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r.Method + " " + r.Url);
    return out;
  }
  int count(const std::string& method, const std::string& url) const {
    int n = 0;
    for (const auto& r : requests()) n += (r.Method == method && r.Url == url);
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Handler>> routes_;
  std::vector<net::Request> requests_;
};

}  // namespace vorn::auth::workforce
