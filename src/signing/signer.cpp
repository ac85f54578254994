/*
 * Signs HTTP requests in two variants that share one final step. Each sign method reads the clock,
 * gets a nonce where its form needs one, hashes the body, sets the request headers and builds the
 * list of signed headers. finish then turns that list into the canonical request, derives the key,
 * computes the signature and sets Authorization. The variants differ in their credential check,
 * host choice, and header and query normalisation. parseTarget supplies the decoded path and raw
 * query they work on.
 */
#include "signing/signer.h"

#include "net/url.h"
#include "signing/canonical.h"
#include "signing/hmac.h"
#include "signing/nonce.h"
#include "text/encoding.h"
#include "text/text.h"

namespace vorn::signing {
namespace {

struct Stamp {
  std::string Timestamp;
  std::string Date;
};

// The clock is read once and the date is cut from the timestamp, so the two cannot disagree around
// midnight: 20260102T030405Z gives 20260102. The conversion to UTC has to come before formatting.
Stamp readClock(const ClockFn& now) {
  text::Instant t = now ? now() : text::now();
  Stamp s;
  s.Timestamp = formatTimestamp(t.utc());
  s.Date = s.Timestamp.substr(0, 8);
  return s;
}

std::string orDefault(const std::string& v, std::string_view def) {
  return v.empty() ? std::string(def) : v;
}

// Adds the signature headers, then Authorization. `headers` are the signed
// headers in order with the values to sign (normalised by the caller's rule).
void finish(net::Request& req, const Target& target, const Credentials& cred, const Stamp& stamp,
            std::string_view region, std::string_view service,
            const std::vector<SignedHeader>& headers, std::string_view canonicalQueryText,
            std::string_view payloadHash) {
  // The same header list yields both the names announced in Authorization and the lines that are
  // signed, which keeps the two in step.
  std::string list = signedHeaderList(headers);
  std::string canonical =
      canonicalRequest(req.Method, target.Path, canonicalQueryText, headers, payloadHash);
  std::string key = deriveSigningKey(cred.SecretAccessKey, stamp.Date, region, service);
  // The HMAC runs over the canonical request text itself; its 32 raw bytes become 64 hexadecimal
  // characters.
  std::string signature = text::hexLower(hmacSum(key, canonical));
  setHeader(req.Headers, "Authorization",
            authorizationValue(cred.AccessKeyID, stamp.Date, region, service, list, signature));
}

}  // namespace

// The readings accept more and more: "asia1" counts under IgnoreCase and TrimmedIgnoreCase but not
// Exact, and " ASIA1" only under TrimmedIgnoreCase.
bool isTemporaryKeyID(std::string_view accessKeyID, KeyIDReading reading) {
  constexpr std::string_view kTemporaryPrefix = "ASIA";
  switch (reading) {
    case KeyIDReading::Exact:
      return text::startsWith(accessKeyID, kTemporaryPrefix);
    case KeyIDReading::IgnoreCase:
      return text::startsWith(text::toUpper(accessKeyID), kTemporaryPrefix);
    case KeyIDReading::TrimmedIgnoreCase:
      return text::startsWith(text::toUpper(text::trimSpace(accessKeyID)), kTemporaryPrefix);
  }
  return false;
}

util::Result<Target> parseTarget(std::string_view url) {
  auto u = net::parseURL(url);
  if (!u) return u.error();
  auto path = decodePath(u->Path);
  if (!path) return util::Error("parse " + text::quote(url) + ": " + path.error().Message);
  // The query stays encoded because each signer applies its own canonical rule to it later.
  return Target{u->hostPort(), std::move(*path), u->RawQuery};
}

std::string signedHeaderList(const std::vector<SignedHeader>& headers) {
  std::string out;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ';';
    out += headers[i].Name;
  }
  return out;
}

std::string canonicalRequest(std::string_view method, std::string_view decodedPath,
                             std::string_view canonicalQueryText,
                             const std::vector<SignedHeader>& headers,
                             std::string_view payloadHash) {
  std::string out;
  out += method;
  out += '\n';
  // A URL without a path is signed as "/", so that line is never empty.
  out += decodedPath.empty() ? std::string_view("/") : decodedPath;
  out += '\n';
  out += canonicalQueryText;
  out += '\n';
  for (const auto& h : headers) {
    out += h.Name;
    out += ':';
    out += h.Value;
    out += '\n';
  }
  // Each header line already ends in a line feed, so this one leaves an empty line before the list
  // of names. Nothing follows the payload hash, not even a line feed.
  out += '\n';
  out += signedHeaderList(headers);
  out += '\n';
  out += payloadHash;
  return out;
}

std::string authorizationValue(std::string_view accessKeyID, std::string_view date,
                               std::string_view region, std::string_view service,
                               std::string_view signedHeaders, std::string_view signature) {
  std::string out(kAlgorithm);
  out += " Credential=";
  out += accessKeyID;
  out += '/';
  out += date;
  out += '/';
  out += region;
  out += '/';
  out += service;
  out += '/';
  // The terminator must match the last input of deriveSigningKey, or the stated scope would not
  // describe the key used.
  out += kScopeTerminator;
  out += ", SignedHeaders=";
  out += signedHeaders;
  out += ", Signature=";
  out += signature;
  return out;
}

void VORNHMACSigner::sign(net::Request& req, const Target& target, std::string_view body) const {
  Stamp stamp = readClock(Now);
  std::string nonceValue;
  // An injected source takes precedence; the plain form never asks for a nonce and so cannot stop
  // the process here.
  if (Form == Form::Nonce) nonceValue = Nonce ? Nonce() : newNonce();
  std::string payloadHash = sha256Hex(body);
  std::string host;
  // A Host header already on the request overrides the URL's host, because the signature must
  // cover the host named there.
  if (const std::string* h = findHeader(req.Headers, "Host"); h && !h->empty())
    host = *h;
  else
    host = target.HostPort;

  // setHeader replaces earlier values, so signing a request again leaves no second date or hash
  // behind.
  setHeader(req.Headers, "X-VORN-Date", stamp.Timestamp);
  setHeader(req.Headers, "X-VORN-Content-SHA256", payloadHash);
  if (Form == Form::Nonce) setHeader(req.Headers, "X-VORN-Nonce", nonceValue);
  if (!Cred.SessionToken.empty())
    setHeader(req.Headers, "X-VORN-Security-Token", Cred.SessionToken);

  // The names are in ascending order, and the two optional ones below sort after these, so
  // appending keeps the order. A new signed header has to go in at its sorted place.
  std::vector<SignedHeader> signedHeaders = {
      {"host", normalizeHeaderValue(host)},
      {"x-vorn-content-sha256", normalizeHeaderValue(payloadHash)},
      {"x-vorn-date", normalizeHeaderValue(stamp.Timestamp)},
  };
  if (Form == Form::Nonce)
    signedHeaders.push_back({"x-vorn-nonce", normalizeHeaderValue(nonceValue)});
  if (!Cred.SessionToken.empty())
    signedHeaders.push_back({"x-vorn-security-token", normalizeHeaderValue(Cred.SessionToken)});

  finish(req, target, Cred, stamp, orDefault(Region, kDefaultRegion),
         orDefault(Service, DefaultService), signedHeaders, canonicalQuery(target.RawQuery),
         payloadHash);
}

util::Status AccessKeySigner::sign(net::Request& req, const Target& target,
                                   std::string_view body) const {
  // The check comes before any header is set, so a refused request is left unchanged.
  if (text::isBlank(Cred.AccessKeyID) || text::isBlank(Cred.SecretAccessKey))
    return util::Error("access key id and secret access key are required for service-user auth");
  Stamp stamp = readClock(Now);
  // This variant has no form switch: a nonce is always fetched, sent and signed.
  std::string nonceValue = Nonce ? Nonce() : newNonce();
  std::string payloadHash = sha256Hex(body);

  setHeader(req.Headers, "X-VORN-Date", stamp.Timestamp);
  setHeader(req.Headers, "X-VORN-Content-SHA256", payloadHash);
  setHeader(req.Headers, "X-VORN-Nonce", nonceValue);
  if (!Cred.SessionToken.empty())
    setHeader(req.Headers, "X-VORN-Security-Token", Cred.SessionToken);

  std::vector<SignedHeader> signedHeaders = {
      {"host", normalizeIdentityHeaderValue(target.HostPort)},
      {"x-vorn-content-sha256", normalizeIdentityHeaderValue(payloadHash)},
      {"x-vorn-date", normalizeIdentityHeaderValue(stamp.Timestamp)},
      {"x-vorn-nonce", normalizeIdentityHeaderValue(nonceValue)},
  };
  if (!Cred.SessionToken.empty())
    signedHeaders.push_back(
        {"x-vorn-security-token", normalizeIdentityHeaderValue(Cred.SessionToken)});

  // The query must go through the identity rule here: "q=a+b" is signed as "q=a%20b", where the
  // other signer would keep the plus.
  finish(req, target, Cred, stamp, orDefault(Region, kDefaultRegion),
         orDefault(Service, "identity"), signedHeaders, identityCanonicalQuery(target.RawQuery),
         payloadHash);
  return {};
}

}  // namespace vorn::signing
