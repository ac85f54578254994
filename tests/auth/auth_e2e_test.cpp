// The credential commands through the built binary: exact streams, exit
// statuses, the credentials file they leave behind, and that no secret is
// ever printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>

#include <boost/json/parse.hpp>

#include "json/json.h"
#include "support/run.h"

namespace vorn::auth {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The secrets are distinctive strings that occur in no expected message, so finding one in a
// stream means that it leaked. Values built from them, such as kSecret with a suffix, are found by
// the same search.
const std::string kSecret = "SECRET-sk-7f3a";
const std::string kToken = "SESSION-tok-91bc";
const std::string kBearer = "BEARER-b-55";

// The list copies kSecret while the globals of this file are initialised, which happens in order
// of definition, so the secrets must stay above it. An AKIA id is complete without a session
// token.
const Args kStaticKeys = {"--account-id",        "acct-1", "--access-key-id", "AKIAEXAMPLE",
                          "--secret-access-key", kSecret};
// An ASIA id is accepted only with a session token, and a token only with an ASIA id, so the two
// must be changed together.
const Args kPastedKeys = {"--account-id",        "acct-1", "--access-key-id", "ASIAEXAMPLE",
                          "--secret-access-key", kSecret,  "--session-token", kToken};

// The first list is taken by value, so the shared key lists are never altered. The order of the
// words is kept, which matters where a command name or a stray argument must come first.
Args cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compared as a whole with standard output, so wording, line breaks and the closing blank line all
// count.
const char* const kConfigureUsage =
    "VORN Configure\n\nUsage:\n"
    "  vorn configure --profile NAME --account-id ID --access-key-id ID --secret-access-key "
    "SECRET [--name NAME]\n"
    "  vorn configure --kind service-user --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key SECRET [--name NAME]\n"
    "  vorn configure --profile NAME --account-id ID --access-key-id ASIA... --secret-access-key "
    "SECRET --session-token TOKEN [--expiration RFC3339] [--name NAME]\n"
    "  vorn configure --profile NAME --account-id ID --access-key-id ID --secret-access-key-stdin "
    "[--session-token-stdin] [--expiration RFC3339] [--name NAME]\n\n"
    "This mirrors the simple AWS access-key configure path. It stores an account-owned\n"
    "service-user credential with no console access.\n\n"
    "CLI commands authenticate with static service-user AK/SK or temporary workforce\n"
    "STS AK/SK plus --session-token. Neither a human bearer token nor a workload\n"
    "(RFC 8693) bearer is accepted as a CLI command credential.\n\n"
    "--expiration records when a PASTED session token dies, in RFC 3339\n"
    "(2026-08-19T12:00:00Z). Without it the CLI cannot tell you why a working\n"
    "credential started returning 401, so \"vorn auth status\" reports\n"
    "\"expires: unknown (pasted session)\" rather than staying silent. It is only\n"
    "valid together with --session-token: a static AKIA credential does not expire.\n\n"
    "--secret-access-key-stdin and --session-token-stdin read the secret from standard\n"
    "input instead, one line each (the secret access key first). This is the\n"
    "recommended way: a value on the command line is visible to other local users in\n"
    "the process list and stays in shell history.\n\n";

// The dashes are spelled as UTF-8 bytes. A hex escape takes in every hex digit that follows it, so
// the blank after each dash also ends the escape; a letter from a to f put directly there would
// change the byte.
const char* const kAuthUsage =
    "VORN Auth\n\nUsage:\n"
    "  vorn auth modes\n"
    "  vorn auth service-user configure --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key SECRET [--session-token TOKEN] [--expiration RFC3339] [--name NAME]\n"
    "  vorn auth service-user configure --profile NAME --account-id ID --access-key-id ID "
    "--secret-access-key-stdin [--session-token-stdin] [--expiration RFC3339] [--name NAME]\n"
    "  vorn auth workforce login --email EMAIL --account-id ID --permission-set-id ID "
    "[--duration-seconds N] [--profile NAME] [--name NAME]\n"
    "  vorn auth workforce renew [--name NAME]\n"
    "  vorn auth status [--name NAME]\n"
    "  vorn auth logout [--name NAME] [--force]\n\n"
    "Notes:\n"
    "  Static credentials use AKIA access-key ids. STS credentials use ASIA access-key\n"
    "  ids and require the session token. Workforce login uses RFC 8628 device\n"
    "  authorization once; renewal rotates an OS-keyring refresh capability without\n"
    "  reopening a browser. Neither a human bearer nor a workload (RFC 8693) bearer\n"
    "  is ever a CLI command credential.\n"
    "  A session token dies at a fixed moment. \"vorn auth status\" always prints an\n"
    "  \"expires:\" line for one \xe2\x80\x94 the recorded instant, or \"unknown (pasted "
    "session)\"\n"
    "  when it was pasted without --expiration \xe2\x80\x94 because a silent field reads as\n"
    "  \"does not expire\" and turns an expiry into an unexplained 401.\n"
    "  If logout cannot revoke the workforce session remotely it KEEPS the local\n"
    "  credential so the logout can be retried; --force discards it locally anyway\n"
    "  and leaves the remote session live until it expires.\n"
    "  --secret-access-key-stdin and --session-token-stdin read a secret from standard\n"
    "  input, one line each (the secret access key first), keeping it out of the\n"
    "  process list and shell history: the recommended way to store a key.\n\n";

// Expected on the error stream when credentials are stored but none is called "default". An empty
// store does not bring it up.
const char* const kNoDefaultNote =
    "note: no stored credential is named \"default\" \xe2\x80\x94 a tier command selects one with "
    "the global --auth <name> flag (e.g. `vorn account get --auth genesis-admin \xe2\x80\xa6`), "
    "or store one with `vorn configure --name default`.\n";

// The common end of the refusals of a credential kind. It begins with a blank because the quoted
// kind stands before it, and it ends the line, so one row can add its further lines after it.
const char* const kUnsupported =
    " is not supported; CLI auth is an AWS-shaped access key, static AKIA or temporary ASIA with "
    "a session token\n";

// Every run goes through here: no secret may appear on either stream.
class AuthE2E : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so what one test stores is not seen by another.
  // Several tests rely on there being no credentials file at the start.
  support::Cli cli;

  // The check comes before the result is returned, so a test gets it without asking. A run started
  // in another way has to call expectNoSecrets itself, as the tests with an unprivileged user do.
  support::RunResult run(const Args& args, const support::RunOptions& opts = {}) const {
    support::RunResult r = cli.run(args, opts);
    expectNoSecrets(r);
    return r;
  }
  // A failure prints the position that was found and which stream it was in, not the secret
  // itself, so the test log does not become a leak.
  static void expectNoSecrets(const support::RunResult& r) {
    for (const auto* s : {&kSecret, &kToken, &kBearer}) {
      EXPECT_EQ(r.out.find(*s), std::string::npos) << "a secret reached stdout";
      EXPECT_EQ(r.err.find(*s), std::string::npos) << "a secret reached stderr";
    }
  }
  // Reads the file anew at each call, so a test can hold an earlier copy and compare it with the
  // present bytes.
  std::string file() const { return support::readFile(cli.credentialsPath()); }
  bool fileExists() const { return fs::exists(cli.credentialsPath()); }
  // Invalid JSON makes the parse throw and the test fail. The document is returned by value: a
  // caller that wants references into it must first give it a name.
  boost::json::value fileJSON() const { return boost::json::parse(file()); }
  // Lists the files in the home directory whose names start with ".credentials-". Tests expect
  // none after a save or a failed command, so a temporary file left behind is noticed. The
  // directory must exist, or the iterator throws.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cli.home()))
      if (e.path().filename().string().rfind(".credentials-", 0) == 0)
        out.push_back(e.path().string());
    return out;
  }
};

struct Refusal {
  Args args;
  int status;
  std::string err;
};

// All rows run against the same home. The check after each run therefore points to the first row
// that stored something; the rows after it would fail as well, since nothing removes the file.
TEST_F(AuthE2E, RefusalsPrintTheirMessageAndStoreNothing) {
  // Ends with an open parenthesis: each row adds the quoted value and closes it.
  const std::string rfc =
      "--expiration must be an RFC 3339 instant such as 2026-08-19T12:00:00Z (got ";
  const std::string su = "vorn auth service-user configure: ";
  // A flag is not taken as another flag's value, so "--profile --name x --region" reports
  // --profile, the first one lacking a value. Bearer flags choose a kind that is refused even when
  // a complete static key is given, and --context-id does so from before the command as well.
  // Kinds are trimmed but case matters: " workforce-sts " is named without its blanks,
  // "Service-User" is not taken for "service-user". The lowercase "asiax" is still treated as a
  // temporary key and asked for its token.
  const Refusal cases[] = {
      {{"configure", "--profile", "prod", "help"},
       2,
       "vorn configure: unexpected argument \"help\"\n"},
      {cat({"configure", "extra"}, kStaticKeys), 2,
       "vorn configure: unexpected argument \"extra\"\n"},
      {cat({"configure"}, {"--name", "x", "--profile"}), 2,
       "vorn configure: --profile requires a value\n"},
      {{"configure", "--profile", "--name", "x", "--region"},
       2,
       "vorn configure: --profile requires a value\n"},
      {cat({"configure", "--profile", "nope"}, kStaticKeys), 2,
       "vorn configure: unknown profile \"nope\"\n"},
      {cat({"configure", "--profile", "prod-cn"}, kStaticKeys), 2,
       "vorn configure: profile \"prod-cn\" is unavailable: AWS China production is reserved but "
       "not deployed\n"},
      {cat({"configure", "--bearer-token", kBearer}, kStaticKeys), 2,
       "vorn configure: credential kind \"human-interactive\"" + std::string(kUnsupported)},
      {cat({"configure", "--token-file", "/t"}, kStaticKeys), 2,
       "vorn configure: credential kind \"human-interactive\"" + std::string(kUnsupported)},
      {cat({"--context-id", "ctx", "configure"}, kStaticKeys), 2,
       "vorn configure: credential kind \"human-interactive\"" + std::string(kUnsupported)},
      {cat({"configure", "--audience", "aud"}, kStaticKeys), 2,
       "vorn configure: credential kind \"workload-identity\"" + std::string(kUnsupported)},
      {cat({"configure", "--kind", "workload-identity"}, kStaticKeys), 2,
       "vorn configure: credential kind \"workload-identity\"" + std::string(kUnsupported) +
           "      A workload token is minted for the runtime's own HTTP calls with `vorn sts "
           "exchange-token`;\n      it is not stored as an vorn profile and cannot drive a tier "
           "command.\n"},
      {cat({"configure", "--kind", " workforce-sts "}, kStaticKeys), 2,
       "vorn configure: credential kind \"workforce-sts\"" + std::string(kUnsupported)},
      {cat({"configure", "--kind", "Service-User"}, kStaticKeys), 2,
       "vorn configure: credential kind \"Service-User\"" + std::string(kUnsupported)},
      {cat({"configure", "--expiration", "soon"}, kPastedKeys), 2,
       "vorn configure: " + rfc + "\"soon\")\n"},
      {cat({"configure", "--expiration", "2026-08-19T12:00:00Z"}, kStaticKeys), 2,
       "vorn configure: expiration requires a session token; a static AKIA service-user "
       "credential does not expire\n"},
      {{"configure"}, 2, "vorn configure: account id is required for service-user credentials\n"},
      {{"configure", "--account-id", "a", "--access-key-id", "AKIAX"},
       2,
       "vorn configure: access key id and secret access key are required for service-user "
       "credentials\n"},
      {{"configure", "--account-id", "a", "--access-key-id", "asiax", "--secret-access-key",
        kSecret},
       2,
       "vorn configure: session token is required for a temporary ASIA credential\n"},
      {cat({"configure", "--session-token", kToken}, kStaticKeys), 2,
       "vorn configure: session token requires an ASIA temporary access key id\n"},
      {cat({"configure", "--name", "   "}, {"--profile", " "}), 2,
       "vorn configure: account id is required for service-user credentials\n"},
      {{"auth", "bogus"}, 2, "vorn auth: unknown subcommand \"bogus\"\n"},
      {{"auth", "Status"}, 2, "vorn auth: unknown subcommand \"Status\"\n"},
      {{"auth", "service-user"}, 2, "vorn auth service-user: expected subcommand configure\n"},
      {{"auth", "service-user", "list", "configure"},
       2,
       "vorn auth service-user: expected subcommand configure\n"},
      {{"auth", "workforce"}, 2, "vorn auth workforce: expected subcommand login or renew\n"},
      {{"auth", "workforce", "logon"}, 2, "vorn auth workforce: unknown subcommand \"logon\"\n"},
      {cat({"auth", "service-user", "configure", "extra"}, kStaticKeys), 2,
       su + "unexpected argument \"extra\"\n"},
      {{"auth", "service-user", "configure", "--name"}, 2, su + "--name requires a value\n"},
      {cat({"auth", "service-user", "configure", "--profile", "nope"}, kStaticKeys), 2,
       su + "unknown profile \"nope\"\n"},
      {cat({"auth", "service-user", "configure", "--expiration", "2026-08-19 12:00:00Z"},
           kPastedKeys),
       2, su + rfc + "\"2026-08-19 12:00:00Z\")\n"},
      {{"auth", "service-user", "configure"},
       2,
       su + "account id is required for service-user credentials\n"},
      {{"auth", "status", "extra"}, 2, "vorn auth status: unexpected argument \"extra\"\n"},
      {{"auth", "status", "--name"}, 2, "vorn auth status: --name requires a value\n"},
      {{"auth", "status", "--name", "ghost"},
       2,
       "vorn auth status: credential \"ghost\" not found\n"},
      {{"auth", "logout", "extra"}, 2, "vorn auth logout: unexpected argument \"extra\"\n"},
      {{"auth", "logout", "--name"}, 2, "vorn auth logout: --name requires a value\n"},
      {{"auth", "logout", "--force", "--api-base-url"},
       2,
       "vorn auth logout: --api-base-url requires a value\n"},
  };
  for (const auto& tc : cases) {
    auto r = run(tc.args);
    // The label is the first two words, or the single word of a bare command, which keeps the key
    // values out of the failure text.
    std::string what = tc.args.size() > 1 ? tc.args[0] + " " + tc.args[1] : tc.args[0];
    EXPECT_EQ(r.status, tc.status) << what;
    EXPECT_EQ(r.err, tc.err) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_FALSE(fileExists()) << what << " stored something";
  }
}

// A request for help wins over a mistake after it: "--help --profile" prints the usage although
// --profile lacks its value. The bare word "help" works only directly after the command; after
// other flags it is an unexpected argument, as the refusals above show.
TEST_F(AuthE2E, UsageTexts) {
  for (const auto& a : std::vector<Args>{
           {"configure", "help"}, {"configure", "-h"}, {"configure", "--help", "--profile"}}) {
    auto r = run(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kConfigureUsage);
    EXPECT_EQ(r.err, "");
  }
  // Without a subcommand "auth" prints its usage and succeeds, unlike a bare "configure", which is
  // refused for its missing account id.
  for (const auto& a :
       std::vector<Args>{{"auth"}, {"auth", "-h"}, {"auth", "help"}, {"auth", "--help", "x"}}) {
    auto r = run(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kAuthUsage);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(AuthE2E, ConfigureSavesAndReplacesAStaticKey) {
  auto r = run(cat({"configure", "--profile", "prod"}, kStaticKeys));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Saved service-user credential \"default\" for profile prod\n");
  EXPECT_EQ(r.err, "");
  auto first = fileJSON();
  EXPECT_EQ(first.at("version").as_int64(), 1);
  // This reference points into the first document, which must live to the end of the test: the
  // creation time is compared with the second document there.
  const auto& rec = first.at("credentials").at(0).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : rec) keys.emplace_back(kv.key());
  // The parsed object keeps the order of the file, so this pins the order of the fields as well as
  // their presence. A static key has no session_token field, yet it does have an expiration.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "profile", "created_at", "updated_at",
                                            "account_id", "access_key_id", "secret_access_key",
                                            "expiration", "no_console_access"}));
  // The zero time stands for "no expiration recorded".
  EXPECT_EQ(rec.at("expiration").as_string(), "0001-01-01T00:00:00Z");

  // The same name again replaces the record and keeps its creation time.
  auto again = run({"configure", "--account-id", "acct-2", "--access-key-id", "AKIAOTHER",
                    "--secret-access-key", kSecret + "-2"});
  EXPECT_EQ(again.status, 0);
  auto second = fileJSON();
  // One record means that the old one was replaced; a second record of the same name would make
  // lookups by name ambiguous.
  ASSERT_EQ(second.at("credentials").as_array().size(), 1u);
  EXPECT_EQ(second.at("credentials").at(0).at("account_id").as_string(), "acct-2");
  EXPECT_EQ(second.at("credentials").at(0).at("created_at"), rec.at("created_at"));
}

TEST_F(AuthE2E, PastedSessionsAndRecordedExpirations) {
  // Stored without --expiration, which is what makes the status below say "unknown".
  ASSERT_EQ(run(cat({"configure"}, kPastedKeys)).status, 0);
  auto status = run({"auth", "status", "--name", "default"});
  EXPECT_EQ(status.status, 0);
  // The secret and the token appear only as yes or no. The line "expires:" is printed although no
  // date is known.
  EXPECT_EQ(status.out,
            "name: default\nkind: service-user\nprofile: prod\naccount_id: acct-1\n"
            "access_key_id: ASIAEXAMPLE\nno_console_access: true\n"
            "expires: unknown (pasted session)\nhas_session_token: true\n"
            "has_bearer_token: false\nhas_secret: true\n");

  // The name, the profile and the expiration are trimmed before use, and the instant is stored in
  // UTC: 14:00 at +02:00 is written as 12:00Z.
  auto saved = run(cat({"configure", "--name", "  timed ", "--profile", " prod ", "--expiration",
                        " 2026-08-19T14:00:00+02:00 "},
                       kPastedKeys));
  EXPECT_EQ(saved.out, "Saved service-user credential \"timed\" for profile prod\n");
  // The new record follows "default" at index 1. It is copied out, because the parsed document is
  // a temporary that ends with this statement.
  auto timed = fileJSON().at("credentials").at(1);
  EXPECT_EQ(timed.at("name").as_string(), "timed");
  EXPECT_EQ(timed.at("profile").as_string(), "prod");
  EXPECT_EQ(timed.at("expiration").as_string(), "2026-08-19T12:00:00Z");

  auto js = run({"auth", "status", "--name", "timed", "--json"});
  EXPECT_EQ(js.status, 0);
  auto view = boost::json::parse(js.out).as_object();
  EXPECT_EQ(view.at("expiration").as_string(), "2026-08-19T12:00:00Z");
  // The field session_expiry is there only when no expiration is known; the next test shows it as
  // "unknown".
  EXPECT_FALSE(view.contains("session_expiry"));
  EXPECT_TRUE(view.at("has_session_token").as_bool());
  EXPECT_FALSE(view.contains("secret_access_key"));
  EXPECT_FALSE(view.contains("session_token"));
}

// These bearer and kind flags would make plain "configure" refuse the credential. The
// "service-user" form already fixes the kind, so it ignores them and succeeds.
TEST_F(AuthE2E, ServiceUserConfigureIgnoresBearerFlagsAndPrintsJSON) {
  auto r = run(cat({"auth", "service-user", "configure", "--name", "ops", "--bearer-token", kBearer,
                    "--kind", "human-interactive", "--json"},
                   kPastedKeys));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  auto v = boost::json::parse(r.out).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : v) keys.emplace_back(kv.key());
  // The printed record leaves out the secret and the token and ends with what replaces them: two
  // yes-or-no fields and the state of the expiry.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "kind", "profile", "created_at", "updated_at",
                                            "account_id", "access_key_id", "expiration",
                                            "no_console_access", "has_secret", "has_session_token",
                                            "session_expiry"}));
  EXPECT_EQ(v.at("kind").as_string(), "service-user");
  EXPECT_EQ(v.at("session_expiry").as_string(), "unknown");
  // Ignoring the bearer token must also mean not storing it: neither its value nor a field for it
  // may reach the file.
  EXPECT_EQ(file().find(kBearer), std::string::npos);
  EXPECT_EQ(file().find("bearer_token"), std::string::npos);
}

// Secrets from standard input: one line each, the line end removed and
// nothing else, the secret access key before the session token.
TEST_F(AuthE2E, SecretsFromStandardInput) {
  // An ASIA id needs both a secret key and a session token, so a row has to supply both, by flag
  // or by input, for the save to succeed.
  const Args keyID = {"--account-id", "acct-1", "--access-key-id", "ASIAEXAMPLE"};
  // The last two strings are the exact bytes expected in the file. Both "\n" and "\r\n" end a
  // line, and the last line may lack its end. From "\r\r\n" one "\r" is left in the secret,
  // because only the final pair is the line end. Lines after those asked for are not looked at, as
  // the row with "ignored" shows.
  struct Case {
    Args args;
    std::string stdinData, secret, token;
  } cases[] = {
      {cat({"configure", "--secret-access-key-stdin", "--session-token", kToken}, keyID),
       kSecret + "\r\n", kSecret, kToken},
      {cat({"configure", "--session-token-stdin", "--secret-access-key", kSecret}, keyID),
       " " + kToken + " \n", kSecret, " " + kToken + " "},
      {cat({"auth", "service-user", "configure", "--secret-access-key-stdin=true",
            "--session-token-stdin"},
           keyID),
       kSecret + "\n" + kToken + "\nignored\n", kSecret, kToken},
      {cat({"configure", "--secret-access-key-stdin", "--session-token-stdin"}, keyID),
       kSecret + "\r\n" + kToken, kSecret, kToken},
      // Only a line end is removed: a "\r" that ends the input belongs to the secret.
      {cat({"configure", "--secret-access-key-stdin", "--session-token", kToken}, keyID),
       kSecret + "\r", kSecret + "\r", kToken},
      {cat({"configure", "--secret-access-key-stdin", "--session-token", kToken}, keyID),
       kSecret + "\r\r\n", kSecret + "\r", kToken},
      // A switch set to false leaves the flag form in charge.
      {cat({"configure", "--secret-access-key-stdin=false", "--secret-access-key", kSecret,
            "--session-token", kToken},
           keyID),
       "unread\n", kSecret, kToken},
  };
  for (const auto& c : cases) {
    // The switches may come in either order on the command line; what the input lines mean depends
    // only on which switches are set.
    auto r = run(c.args, {.stdinData = c.stdinData});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Saved service-user credential \"default\"", 0), 0u) << r.out;
    // The document is named because the reference below points into it. Each row saves under
    // "default" and replaces the one before, so the record stays at index 0.
    const auto doc = fileJSON();
    const auto& rec = doc.at("credentials").at(0);
    EXPECT_EQ(rec.at("secret_access_key").as_string(), c.secret);
    EXPECT_EQ(rec.at("session_token").as_string(), c.token);
  }
}

// These runs must fail before anything is stored. The login rows point at a local port where no
// service is expected, so their exact message also shows that the values are checked before a
// request is tried.
TEST_F(AuthE2E, StandardInputAndUnstorableValueRefusalsStoreNothing) {
  const std::string su = "vorn auth service-user configure: ";
  // The secret is left out on purpose: each row using this list adds it by flag or by standard
  // input.
  const Args keys = {"--account-id", "a", "--access-key-id", "ASIAX"};
  // The byte 0xff occurs in no valid UTF-8 text. The secret is part of the value so that a message
  // quoting the bad value would be caught by the check for leaked secrets.
  const std::string bad = "x\xff" + kSecret;
  // An account and a temporary key id that are valid by themselves, which leaves the odd value in
  // the row as the reason for refusal.
  const Args asia = {"--account-id", "acct-1", "--access-key-id", "ASIAEXAMPLE"};
  // An empty "--session-token=" still counts as given and conflicts with the input switch. The
  // long input has 1048577 bytes without a line end, one more than 1 MiB. The row with the unknown
  // profile has empty input: had input been read first, the message would be about that instead.
  struct Case {
    Args args;
    // The bad text takes several forms. A lone 0xc3 is a sequence cut short, 0x80 is a
    // continuation byte without a start, and ed a0 80 would encode a surrogate, which UTF-8
    // forbids. The bytes c2 85 are valid UTF-8 but encode U+0085, a control character, so that
    // check has to look at characters and not just at bytes below 0x20; 0x7f is refused too.
    std::string stdinData, err;
  } cases[] = {
      {cat({"configure", "--secret-access-key", kSecret, "--secret-access-key-stdin"}, keys), "x\n",
       "vorn configure: --secret-access-key and --secret-access-key-stdin cannot be used "
       "together\n"},
      {cat({"auth", "service-user", "configure", "--session-token-stdin", "--session-token="},
           keys),
       "x\n", su + "--session-token and --session-token-stdin cannot be used together\n"},
      {cat({"configure", "--secret-access-key-stdin", "yes"}, keys), "x\n",
       "vorn configure: --secret-access-key-stdin takes no value (got \"yes\")\n"},
      {cat({"configure", "--secret-access-key-stdin"}, keys), "",
       "vorn configure: --secret-access-key-stdin: standard input ended before a line was "
       "read\n"},
      {cat({"auth", "service-user", "configure", "--secret-access-key-stdin",
            "--session-token-stdin"},
           keys),
       kSecret + "\n", su + "--session-token-stdin: standard input ended before a line was read\n"},
      {cat({"configure", "--secret-access-key-stdin"}, keys), std::string((1 << 20) + 1, 's'),
       "vorn configure: --secret-access-key-stdin: read standard input: a line of more than 1 "
       "MiB, the limit\n"},
      // Usage errors come before standard input is read.
      {cat({"configure", "--secret-access-key-stdin", "--profile", "nope"}, keys), "",
       "vorn configure: unknown profile \"nope\"\n"},
      // A value the file could not keep byte for byte is refused, naming the
      // flag and never the value, before anything is written or sent.
      {cat({"configure", "--name", "ops\xc3", "--secret-access-key", kSecret, "--session-token",
            kToken},
           asia),
       "", "vorn configure: the value of --name is not valid UTF-8\n"},
      {cat({"configure", "--secret-access-key", bad, "--session-token", kToken}, asia), "",
       "vorn configure: the value of --secret-access-key is not valid UTF-8\n"},
      {cat({"auth", "service-user", "configure", "--secret-access-key", kSecret, "--session-token",
            bad},
           asia),
       "", "vorn auth service-user configure: the value of --session-token is not valid UTF-8\n"},
      {cat({"configure", "--secret-access-key-stdin", "--session-token", kToken}, asia), bad + "\n",
       "vorn configure: the value of --secret-access-key-stdin is not valid UTF-8\n"},
      {{"configure", "--account-id", "acct-\xed\xa0\x80", "--access-key-id", "AKIAX",
        "--secret-access-key", kSecret},
       "",
       "vorn configure: the value of --account-id is not valid UTF-8\n"},
      {{"configure", "--account-id", "a", "--access-key-id", "AKIA\x80", "--secret-access-key",
        kSecret},
       "",
       "vorn configure: the value of --access-key-id is not valid UTF-8\n"},
      {{"auth", "workforce", "login", "--email", "a@b", "--account-id", "a", "--permission-set-id",
        "ps\xff", "--api-base-url", "http://127.0.0.1:1"},
       "",
       "vorn auth workforce login: the value of --permission-set-id is not valid UTF-8\n"},
      // An identifier or session token with a control character would be
      // stored and then break every signed call ("invalid value for header
      // field"): refused like invalid UTF-8, naming the flag.
      {{"configure", "--account-id", "acct-1", "--access-key-id", "AKIAEXAMPLE\r\nX-Evil: 1",
        "--secret-access-key", kSecret},
       "",
       "vorn configure: the value of --access-key-id contains a control character\n"},
      {{"configure", "--account-id", "acct\n1", "--access-key-id", "AKIAEXAMPLE",
        "--secret-access-key", kSecret},
       "",
       "vorn configure: the value of --account-id contains a control character\n"},
      {cat({"auth", "service-user", "configure", "--name", "ops\x1b[2J", "--secret-access-key",
            kSecret, "--session-token", kToken},
           asia),
       "", su + "the value of --name contains a control character\n"},
      {cat({"configure", "--secret-access-key", kSecret, "--session-token", kToken + "\t"}, asia),
       "", "vorn configure: the value of --session-token contains a control character\n"},
      {cat({"configure", "--secret-access-key", kSecret, "--session-token-stdin"}, asia),
       kToken + "\x7f\n",
       "vorn configure: the value of --session-token-stdin contains a control character\n"},
      {cat({"configure", "--secret-access-key", kSecret, "--session-token", "tok\xc2\x85"}, asia),
       "", "vorn configure: the value of --session-token contains a control character\n"},
      {{"auth", "workforce", "login", "--email", "a@b", "--account-id", "acct\r1",
        "--permission-set-id", "ps-1", "--api-base-url", "http://127.0.0.1:1"},
       "",
       "vorn auth workforce login: the value of --account-id contains a control character\n"},
      {{"auth", "workforce", "login", "--email", "a@b", "--account-id", "acct-1",
        "--permission-set-id", "ps\n1", "--api-base-url", "http://127.0.0.1:1"},
       "",
       "vorn auth workforce login: the value of --permission-set-id contains a control "
       "character\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, {.stdinData = c.stdinData});
    // These are all usage errors, hence status 2, whether the value came from a flag or from
    // standard input.
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists());
  }
}

// The name is stored trimmed, so surrounding white space is no control
// character of it; the secret access key, only an HMAC key, may hold any.
TEST_F(AuthE2E, ControlCharactersOutsideIdentifiersAreKept) {
  // The newline after the name is trimmed before the check for control characters, so it is
  // accepted here, while the escape byte inside a name was refused above.
  auto kept = run({"configure", "--name", " ops\n", "--account-id", "acct-1", "--access-key-id",
                   "AKIAEXAMPLE", "--secret-access-key", kSecret + "\t\x01"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out, "Saved service-user credential \"ops\" for profile prod\n");
}

// Columns are padded by characters, so names outside ASCII line up.
TEST_F(AuthE2E, StatusPadsNamesByCharacters) {
  // The name column is 16 characters wide and one blank follows it. This name has 4 characters in
  // 5 bytes and gets 13 blanks; the next has 2 characters in 6 bytes and gets 15. Counting bytes
  // would give 12 and 11.
  ASSERT_EQ(run(cat({"configure", "--name", "caf\xc3\xa9"}, kStaticKeys)).status, 0);
  ASSERT_EQ(run(cat({"configure", "--name", "\xe6\x9d\xb1\xe4\xba\xac"}, kStaticKeys)).status, 0);
  auto r = run({"auth", "status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "caf\xc3\xa9" + std::string(13, ' ') + "service-user       prod\n" +
                       "\xe6\x9d\xb1\xe4\xba\xac" + std::string(15, ' ') +
                       "service-user       prod\n");
}

TEST_F(AuthE2E, StatusListsByNameWithTheDefaultNote) {
  // An empty store is a success with no output, and the note about the missing default is not
  // printed either.
  auto empty = run({"auth", "status"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
  // The JSON form still prints a document with an empty list, so a reader can parse it without a
  // special case.
  auto emptyJSON = run({"auth", "status", "--output", "json"});
  EXPECT_EQ(emptyJSON.out, "{\n  \"credentials\": []\n}\n");

  // Saved in reverse order of name, so the sorted listing cannot come from the order in the file.
  ASSERT_EQ(run(cat({"configure", "--name", "zeta"}, kStaticKeys)).status, 0);
  ASSERT_EQ(run(cat({"configure", "--name", "a-very-long-credential-name"}, kPastedKeys)).status,
            0);
  auto two = run({"auth", "status"});
  EXPECT_EQ(two.status, 0);
  // A name of 27 characters is longer than the column: it is printed whole with one blank after
  // it, and the other rows keep their width.
  EXPECT_EQ(two.out,
            "a-very-long-credential-name service-user       prod\n"
            "zeta             service-user       prod\n");
  // The note goes to the error stream, which keeps the list on standard output free for a script
  // to read.
  EXPECT_EQ(two.err, kNoDefaultNote);
  // An empty name selects nothing and lists all credentials, as if the flag were absent.
  EXPECT_EQ(run({"auth", "status", "--name="}).out, two.out);

  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  auto three = run({"auth", "status"});
  EXPECT_EQ(three.out,
            "a-very-long-credential-name service-user       prod\n"
            "default          service-user       prod\n"
            "zeta             service-user       prod\n");
  // With a credential called "default" in the store there is nothing to point out.
  EXPECT_EQ(three.err, "");

  auto js = run({"--json", "auth", "status"});
  EXPECT_EQ(js.status, 0);
  auto list = boost::json::parse(js.out).at("credentials").as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].at("name").as_string(), "default");
  // The search includes the opening quote of the field name, so "has_session_token" is not
  // mistaken for "session_token".
  for (const char* hidden :
       {"\"secret_access_key\"", "\"session_token\"", "\"bearer_token\"", "\"issuer\""})
    EXPECT_EQ(js.out.find(hidden), std::string::npos) << hidden;
}

TEST_F(AuthE2E, ModesInTextAndJSON) {
  // The extra word is accepted and has no effect here, unlike after "auth status" or "auth
  // logout".
  auto text = run({"auth", "modes", "ignored"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out,
            "service-user       static-ak-sk\nworkforce-sts      temporary-ak-sk-session\n");
  auto js = run({"auth", "modes", "--json"});
  EXPECT_EQ(js.status, 0);
  // Compared as text and not parsed, so the indentation and the order of the fields are fixed as
  // well.
  EXPECT_EQ(js.out,
            "{\n  \"auth_profiles\": [\n    {\n"
            "      \"credential\": \"static-ak-sk\",\n"
            "      \"description\": \"Account-owned static AKIA credential; no console access.\",\n"
            "      \"id\": \"service-user\",\n"
            "      \"invariants\": [\n        \"account-boundary-only\",\n"
            "        \"no-console-access\",\n        \"no-password-or-mfa-credentials\"\n      ],\n"
            "      \"principal\": \"account-service-user\"\n    },\n    {\n"
            "      \"credential\": \"temporary-ak-sk-session\",\n"
            "      \"description\": \"Temporary ASIA credential with a signed session token and "
            "bounded workforce permissions.\",\n"
            "      \"id\": \"workforce-sts\",\n"
            "      \"invariants\": [\n        \"short-lived\",\n"
            "        \"session-token-required\",\n        \"no-human-bearer-cli-auth\"\n      ],\n"
            "      \"principal\": \"workforce-user\"\n    }\n  ]\n}\n");
}

TEST_F(AuthE2E, LogoutDeletesWithoutNetwork) {
  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  ASSERT_EQ(run(cat({"configure", "--name", "ops"}, kStaticKeys)).status, 0);

  // Asking for help logs nothing out.
  auto help = run({"auth", "logout", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kAuthUsage);
  // Both records are still there, so --help was noticed before anything was deleted.
  EXPECT_EQ(fileJSON().at("credentials").as_array().size(), 2u);

  // An unreachable --api-base-url proves no request is made for this kind.
  auto out = run({"auth", "logout", "--api-base-url", "http://127.0.0.1:1"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "Logged out credential \"default\"\n");
  EXPECT_EQ(out.err, "");

  // The name is trimmed, and "yes" after --force is not refused as a stray argument.
  auto js = run({"auth", "logout", "--name", " ops ", "--force", "yes", "--json"});
  EXPECT_EQ(js.status, 0);
  // For a static key there is no remote session to end, and the field is true although no request
  // was made.
  EXPECT_EQ(js.out,
            "{\n  \"deleted\": true,\n  \"name\": \"ops\",\n  \"remote_revoked\": true\n}\n");
  // Removing the last record leaves a file with an empty list; the file itself is not deleted.
  EXPECT_EQ(file(), "{\n  \"version\": 1,\n  \"credentials\": []\n}\n");

  // Logging out a credential that is not there succeeds, so a script can repeat the command. The
  // JSON form tells the cases apart by "deleted".
  auto none = run({"auth", "logout", "--name", "ops"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "Credential \"ops\" was not configured\n");
  auto noneJSON = run({"auth", "logout", "--json"});
  EXPECT_EQ(noneJSON.status, 0);
  EXPECT_EQ(noneJSON.out,
            "{\n  \"deleted\": false,\n  \"name\": \"default\",\n  \"remote_revoked\": true\n}\n");
}

// The one verb that deletes reads only its own flags and the global ones: a
// mistyped flag would otherwise log out and delete "default".
TEST_F(AuthE2E, LogoutRefusesAFlagItDoesNotRead) {
  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  ASSERT_EQ(run(cat({"configure", "--name", "keep"}, kStaticKeys)).status, 0);
  // The whole text is kept, so a rewrite that changed no record but only a time or the layout
  // would show too.
  const std::string before = file();
  // The unknown flag is refused even when a correct --name or --force stands beside it. In
  // "--all=true" the message names the flag without its value.
  struct Case {
    Args args;
    std::string err;
  } cases[] = {
      {{"auth", "logout", "--nmae", "keep"}, "vorn auth logout: unknown flag --nmae\n"},
      {{"auth", "logout", "--name=keep", "--forse"}, "vorn auth logout: unknown flag --forse\n"},
      {{"auth", "logout", "--name", "keep", "--dry-run", "--json"},
       "vorn auth logout: unknown flag --dry-run\n"},
      {{"--profile", "prod", "auth", "logout", "--all=true"},
       "vorn auth logout: unknown flag --all\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(file(), before);
  }
  // Its own flags and the global ones are read as before.
  auto out = run({"--auth", "x", "auth", "logout", "--name", "keep", "--force", "--profile", "prod",
                  "--region", "r", "--context-id", "c", "--api-base-url", "http://127.0.0.1:1",
                  "--output", "json"});
  // The credential named by --name is the one deleted, although the global --auth names another.
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out,
            "{\n  \"deleted\": true,\n  \"name\": \"keep\",\n  \"remote_revoked\": true\n}\n");
  // Every other verb still ignores a flag it does not read.
  auto status = run({"auth", "status", "--nmae", "keep"});
  EXPECT_EQ(status.status, 0) << status.err;
  // The mistyped flag does not narrow the listing, so "default" is shown; "keep" was deleted just
  // above.
  EXPECT_EQ(status.out, "default          service-user       prod\n");
}

TEST_F(AuthE2E, LogoutOfAWorkforceCredentialThatCannotBeRevokedKeepsIt) {
  // Written by hand, because "configure" refuses to store this kind. The text is on one line,
  // unlike the indented form the commands write, so the byte comparison at the end would also
  // notice a file saved again with the same content.
  const std::string doc =
      "{\"version\":1,\"credentials\":[{\"name\":\"wf\",\"kind\":\"workforce-sts\",\"profile\":"
      "\"prod\",\"access_key_id\":\"ASIAX\",\"secret_access_key\":\"" +
      kSecret + "\",\"session_token\":\"" + kToken +
      "\",\"issuer\":\"http://127.0.0.1:1/realms/acme\",\"realm\":\"acme\",\"expiration\":"
      "\"2026-08-19T12:00:00Z\"}]}";
  // The file has to be in place before the run, since logout looks the credential up in it.
  support::writeFile(cli.credentialsPath(), doc);
  // The gateway and the issuer both lie at a local port where nothing is expected to answer, so
  // the session cannot be revoked. The bus address names a socket that does not exist, which keeps
  // the run away from the keyring of the user running the tests.
  auto r =
      run({"auth", "logout", "--name", "wf", "--api-base-url", "http://127.0.0.1:1"},
          {.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}}, .timeoutSeconds = 60});
  // A failed revocation is status 1 and not the 2 of a usage error: the command was right and can
  // be repeated without change.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(file(), doc);
}

// A damaged, unreadable or unwritable credentials file: every command fails
// with the error and leaves the file byte for byte as it was.
struct FileFault {
  // The prefix is the part of the message that depends on the command. What follows it depends on
  // the fault, so a test joins the two.
  Args args;
  int status;
  std::string prefix;
};

// One fault gives different statuses: the two forms of configure and the status of a named
// credential end with 2, the plain listing and logout with 1. A test that adds a command must take
// its status from the command and not from the fault.
const FileFault kFileCommands[] = {
    {cat({"configure"}, kStaticKeys), 2, "vorn configure: "},
    {cat({"auth", "service-user", "configure"}, kStaticKeys), 2,
     "vorn auth service-user configure: "},
    {{"auth", "status"}, 1, "vorn auth status: "},
    {{"auth", "status", "--name", "default", "--json"}, 2, "vorn auth status: "},
    {{"auth", "logout"}, 1, "vorn auth logout: "},
    {{"auth", "logout", "--name", "other", "--json"}, 1, "vorn auth logout: "},
};

TEST_F(AuthE2E, DamagedFilesFailEveryCommandAndStayUnchanged) {
  const std::string path = cli.credentialsPath();
  // An empty file is damage and not an empty store. The first two errors stop at "invalid JSON: ",
  // because the detail after it is left to the parser. In the last row the secret sits inside an
  // object where a string belongs, so these runs also check that the error does not quote what it
  // found.
  struct Damage {
    std::string content, error;
  } damages[] = {
      {"", "parse " + path + ": invalid JSON: "},
      {"not json\n", "parse " + path + ": invalid JSON: "},
      {"{\"version\":1,\"credentials\":\"default\"}",
       "parse " + path + ": \"credentials\" must be an array\n"},
      {"{\"credentials\":[{\"name\":\"default\",\"secret_access_key\":{\"v\":\"" + kSecret +
           "\"}}]}",
       "parse " + path + ": credential 1: \"secret_access_key\" must be a string\n"},
  };
  for (const auto& d : damages) {
    support::writeFile(path, d.content);
    for (const auto& c : kFileCommands) {
      auto r = run(c.args);
      EXPECT_EQ(r.status, c.status) << c.prefix << d.content;
      EXPECT_EQ(r.out, "") << c.prefix;
      // Only the beginning is compared, to leave room for the parser's own words.
      EXPECT_EQ(r.err.rfind(c.prefix + d.error, 0), 0u) << r.err;
      // The configure commands would otherwise rewrite the file and lose whatever could still be
      // rescued from it.
      EXPECT_EQ(file(), d.content);
      EXPECT_TRUE(leftovers().empty());
    }
  }
}

// A credentials file that is no regular file, too large, or writable by
// others: every command that reads it refuses it at once (a FIFO used to
// block for ever), with the path and the fix, and leaves it as it was. Tier
// commands refuse it also for the implicit "default" credential.
TEST_F(AuthE2E, RefusedFilesFailEveryCommandAtOnce) {
  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  const std::string path = cli.credentialsPath(), home = cli.home(), before = file();
  // Copied into a vector because this test adds commands that the other users of the list do not
  // run.
  std::vector<FileFault> commands(std::begin(kFileCommands), std::end(kFileCommands));
  commands.push_back({{"auth", "workforce", "renew"}, 2, "vorn auth workforce renew: "});
  for (const Args& tier :
       {Args{"licensing", "requests-get", "--request", "r1"},
        Args{"--auth", "default", "licensing", "requests-get", "--request", "r1"}})
    commands.push_back({cat(tier, {"--api-base-url", "http://127.0.0.1:1"}), 2, "vorn: "});
  // Each layout starts from the saved file and is undone by restoring it.
  support::TempDir keep;
  // The copy lies in a directory of its own, out of reach of the layouts that change the home
  // directory or the file.
  fs::copy_file(path, keep.file("saved"));
  // The size row makes the file 67108865 bytes long, one more than 64 MiB. The last two rows
  // change only a mode: first that of the file, then that of its directory, since whoever can
  // write to the directory can replace the file.
  struct Layout {
    std::function<void()> make;
    std::string err;
  } layouts[] = {
      {[&] {
         // The saved file has to go first, because mkfifo fails on a path that exists.
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "refusing " + path + ": it is a FIFO, not a regular file\n"},
      {[&] {
         fs::remove(path);
         // Reading /dev/zero never comes to an end, so the refusal has to come from the kind of
         // file and not from reading up to the limit. The message describes the target of the
         // link.
         fs::create_symlink("/dev/zero", path);
       },
       "refusing " + path + ": it is a character device, not a regular file\n"},
      {[&] { fs::resize_file(path, (64 << 20) + 1); },
       "refusing " + path + ": it is larger than 64 MiB, the limit for this file\n"},
      {[&] { ::chmod(path.c_str(), 0660); },
       "refusing " + path +
           ": it is writable by group or others (mode 0660); fix with `chmod 600 " + path + "`\n"},
      {[&] { ::chmod(home.c_str(), 0777); },
       "refusing " + path + ": its directory " + home +
           " is writable by group or others (mode 0777); fix with `chmod 700 " + home + "`\n"},
  };
  for (const auto& l : layouts) {
    l.make();
    for (const auto& c : commands) {
      // The time limit turns a run that blocks on the FIFO, or reads without end, into a failed
      // test instead of a hanging one.
      auto r = run(c.args, {.timeoutSeconds = 20});
      EXPECT_EQ(r.status, c.status) << c.prefix << l.err;
      EXPECT_EQ(r.out, "") << c.prefix;
      EXPECT_EQ(r.err, c.prefix + l.err);
    }
    EXPECT_TRUE(leftovers().empty());
    ::chmod(home.c_str(), 0700);
    // Removes the link and not its target. It is also needed for the copy, which fails when the
    // destination exists.
    fs::remove(path);
    fs::copy_file(keep.file("saved"), path);
    ::chmod(path.c_str(), 0600);
  }
  // Shows that the restoring worked to the end, so the later layouts were tested on the original
  // content too.
  EXPECT_EQ(file(), before);
}

// Runs the binary as an unprivileged user when the tests run as root, so
// that file permissions apply to it.
support::RunResult runUnprivileged(const support::Cli& cli, const Args& args) {
  // Root may read and write files whatever their mode, so a run as root would never meet the
  // refusals these tests are about. The result is not searched for secrets here; callers do that.
  if (::geteuid() != 0) return cli.run(args);
  return cli.runAs(65534, args);
}

TEST_F(AuthE2E, UnreadableFileFailsEveryCommand) {
  // Only a test run as root has to change the user, so only that case depends on setpriv.
  if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv";
  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  const std::string before = file();
  if (::geteuid() == 0) {
    // The user gets the directory and can enter it, which leaves the file as the one thing that
    // cannot be opened.
    ASSERT_EQ(::chown(cli.home().c_str(), 65534, 65534), 0);  // the file stays root's, 0600
  } else {
    // Without root the user owns the file, and mode 0 takes away even the owner's right to read
    // it.
    ASSERT_EQ(::chmod(cli.credentialsPath().c_str(), 0), 0);
  }
  for (const auto& c : kFileCommands) {
    auto r = runUnprivileged(cli, c.args);
    expectNoSecrets(r);
    EXPECT_EQ(r.status, c.status) << c.prefix;
    EXPECT_EQ(r.err, c.prefix + "open " + cli.credentialsPath() + ": Permission denied\n");
  }
  ::chmod(cli.credentialsPath().c_str(), 0600);
  // The mode was put back first, because this test has to read the file itself.
  EXPECT_EQ(file(), before);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AuthE2E, UnwritableDirectoryFailsEverySave) {
  // The owner of a directory can always change its mode, and the save would then simply succeed.
  // The directory must belong to someone else, which only root can arrange here.
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "a directory whose mode the user cannot change needs another owner (root)";
  ASSERT_EQ(run(cat({"configure"}, kStaticKeys)).status, 0);
  const std::string before = file();
  ASSERT_EQ(::chmod(cli.home().c_str(), 0755), 0);  // root's, readable by the user
  // The file is made readable so that loading works and the failure can only come from the attempt
  // to save.
  ASSERT_EQ(::chmod(cli.credentialsPath().c_str(), 0644), 0);
  // Saving sets the mode of the directory first, and a user who does not own it is told "Operation
  // not permitted". That differs from the "Permission denied" of a file that cannot be opened.
  const std::string denied = "tighten credential directory permissions: chmod " + cli.home() +
                             ": Operation not permitted\n";
  struct Case {
    Args args;
    int status;
    std::string err;
  } cases[] = {
      {cat({"configure", "--name", "x"}, kStaticKeys), 2, "vorn configure: " + denied},
      {cat({"auth", "service-user", "configure"}, kStaticKeys), 2,
       "vorn auth service-user configure: " + denied},
      {{"auth", "logout"}, 1, "vorn auth logout: " + denied},
  };
  for (const auto& c : cases) {
    auto r = runUnprivileged(cli, c.args);
    expectNoSecrets(r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(file(), before);
  }
  // Listing needs only to read, and neither 0755 nor 0644 lets others write, so the same user can
  // still see the credentials.
  auto status = runUnprivileged(cli, {"auth", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "default          service-user       prod\n");
  EXPECT_TRUE(leftovers().empty());
}

// Simultaneous saves wait for one another: both records are kept, and the
// file is never corrupt.
TEST_F(AuthE2E, ConcurrentSavesKeepEveryRecord) {
  // Whether two saves really overlap is a matter of timing, so the race is repeated with new names
  // in each round.
  for (int round = 0; round < 20; ++round) {
    std::string a = std::string("a").append(std::to_string(round));
    std::string b = std::string("b").append(std::to_string(round));
    // The async policy gives the call a thread of its own. Without it the library may put the work
    // off until get(), and the saves would run one after the other.
    auto fa = std::async(std::launch::async, [&] {
      return cli.run(cat({"configure", "--name", a}, kStaticKeys));
    });
    auto fb = std::async(std::launch::async, [&] {
      return cli.run(cat({"configure", "--name", b}, kStaticKeys));
    });
    // Both results are fetched before the loop begins, so both processes have ended when the file
    // is read below.
    for (const support::RunResult& r : {fa.get(), fb.get()}) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    std::string content = file();
    // Checked before the searches, since a name can also be found in a file that is cut short.
    ASSERT_TRUE(json::valid(content)) << "round " << round;
    // The quotes belong to the search: without them "a1" would be found inside "a10", and a lost
    // record could go unnoticed.
    EXPECT_NE(content.find("\"" + a + "\""), std::string::npos) << "round " << round;
    EXPECT_NE(content.find("\"" + b + "\""), std::string::npos) << "round " << round;
    EXPECT_EQ(run({"auth", "status"}).status, 0);
  }
  EXPECT_TRUE(leftovers().empty());
}

// With umask 000 nothing is masked, so too wide a mode asked for at creation would show; with 077
// the rights of group and others are removed anyway. The modes must come out the same in both
// cases.
TEST_F(AuthE2E, ModesHoldUnderAnyUmask) {
  for (const char* mask : {"000", "077"}) {
    // Neither this directory nor its parent exists yet, so the command has to create both, and the
    // mode checked is one it set itself.
    const std::string dir = cli.home() + "/m" + mask + "/vorn";
    // In "sh -c" the first word after the script is $0, here the binary, and the rest are "$@".
    // Because of exec the binary takes the place of the shell, and the status seen is its own.
    Args args = {"-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\"", VORN_BINARY,
                 "configure"};
    args.insert(args.end(), kStaticKeys.begin(), kStaticKeys.end());
    // The variable points the command at the new directory instead of the fixture's home.
    auto r = support::runBinary("/bin/sh", args, cli.home(), {.env = {{"VORN_CLI_HOME", dir}}});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/credentials.json").c_str(), &st), 0);
    // The mask drops the bits for the file type but keeps setuid, setgid and sticky, so one of
    // those would fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << mask;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << mask;
  }
}

}  // namespace
}  // namespace vorn::auth
