// The suite-wide secret check of the end-to-end fixture must itself catch a
// leak: a marker on an output stream or in a stray file fails the test that
// ran the command, and a secret given on the command line becomes a marker.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fake/secret_markers.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

bool isMarker(const std::string& v) {
  auto all = fake::markerSecrets();
  return std::find(all.begin(), all.end(), v) != all.end();
}

TEST(SecretHygiene, CatchesAMarkerOnStderrAndInAStrayFile) {
  support::Cli cli;
  // The unknown-command error quotes the word back.
  fake::addMarkerSecret("zz-hygiene-probe-stderr-0001");
  EXPECT_NONFATAL_FAILURE(cli.run({"zz-hygiene-probe-stderr-0001"}),
                          "marker secret zz-h... (28 bytes) on stderr");

  fake::addMarkerSecret("zz-hygiene-probe-file-0001");
  support::writeFile(cli.home() + "/notes.txt", "kept zz-hygiene-probe-file-0001 here\n");
  EXPECT_NONFATAL_FAILURE(cli.run({"version"}), "marker secret zz-h... (26 bytes) in notes.txt");
}

TEST(SecretHygiene, SecretsFromFlagsAndTheCredentialsFileBecomeMarkers) {
  support::Cli cli;
  auto r = cli.run({"configure", "--name", "hyg", "--account-id", "123456789012",
                    "--access-key-id", "AKIAHYGIENE000000001", "--secret-access-key",
                    "hygiene/secret+key-0001"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(isMarker("hygiene/secret+key-0001"));
  EXPECT_FALSE(isMarker("AKIAHYGIENE000000001"));  // an access key id is not a secret
}

}  // namespace
}  // namespace vorn::e2e
