// The credentials file reader: the input as the whole file, read through the
// Store; and credentialFromJSON on any JSON value. Property: a record that
// reads back writes out and reads again to the same JSON.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <boost/json/parse.hpp>

#include "common.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "json/json.h"

namespace {

// Builds the path on the first call only, so one run of the process reuses a single private
// directory and each input overwrites the file of the one before.
const std::string& scratchFile() {
  static const std::string kPath = [] {
    char dir[] = "/tmp/vorn-fuzz-credentials-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    return std::string(dir) + "/credentials.json";
  }();
  return kPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace bj = boost::json;
  std::string_view input = vorn::fuzz::asText(data, size);

  // With an error code the parse does not throw: input that is not JSON skips the record checks
  // and still goes through the Store below.
  boost::system::error_code ec;
  bj::value v = bj::parse(input, ec);
  if (!ec) {
    auto c = vorn::credentials::credentialFromJSON(v);
    if (c.ok()) {
      std::string once = vorn::json::write(vorn::credentials::toJSON(*c));
      // This overload throws on bad JSON, so a writer that produced some would end the run too.
      auto again = vorn::credentials::credentialFromJSON(bj::parse(once));
      if (!again.ok()) vorn::fuzz::fail("written record does not read back", once);
      std::string twice = vorn::json::write(vorn::credentials::toJSON(*again));
      if (once != twice) vorn::fuzz::fail("record changed on the way back", once, twice);
      (void)vorn::credentials::validateCredential(*c);
      (void)vorn::credentials::publicCredential(*c);
      (void)vorn::credentials::sessionExpiryLabel(*c);
    }
  }

  const std::string& path = scratchFile();
  // O_TRUNC drops the previous input; without it a shorter one would keep the old tail.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
  vorn::credentials::Store store{path, {}};
  // A refused file is an accepted outcome; only names that were listed must be found.
  auto list = store.list();
  if (list.ok()) {
    for (const auto& c : *list) {
      auto got = store.get(c.Name);
      if (!got.ok()) vorn::fuzz::fail("listed record not found", c.Name);
    }
  }
  return 0;
}
