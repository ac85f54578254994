#include "signing/signer.h"

#include "net/url.h"
#include "signing/canonical.h"
#include "signing/crypto.h"
#include "signing/nonce.h"
#include "text/text.h"

namespace vorn::signing {
namespace {

struct Stamp {
  std::string timestamp;
  std::string date;
};

Stamp readClock(const ClockFn& now) {
  text::Instant t = now ? now() : text::now();
  Stamp s;
  s.timestamp = formatTimestamp(t.utc());
  s.date = s.timestamp.substr(0, 8);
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
  std::string list = signedHeaderList(headers);
  std::string canonical =
      canonicalRequest(req.method, target.path, canonicalQueryText, headers, payloadHash);
  std::string key = deriveSigningKey(cred.SecretAccessKey, stamp.date, region, service);
  std::string signature = hexLower(hmacSum(key, canonical));
  setHeader(req.headers, "Authorization",
            authorizationValue(cred.AccessKeyID, stamp.date, region, service, list, signature));
}

}  // namespace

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
  auto path = decodePath(u->path);
  if (!path) return util::Error("parse " + text::quote(url) + ": " + path.error().message);
  return Target{u->hostPort(), std::move(*path), u->rawQuery};
}

std::string signedHeaderList(const std::vector<SignedHeader>& headers) {
  std::string out;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ';';
    out += headers[i].name;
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
  out += decodedPath.empty() ? std::string_view("/") : decodedPath;
  out += '\n';
  out += canonicalQueryText;
  out += '\n';
  for (const auto& h : headers) {
    out += h.name;
    out += ':';
    out += h.value;
    out += '\n';
  }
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
  out += kScopeTerminator;
  out += ", SignedHeaders=";
  out += signedHeaders;
  out += ", Signature=";
  out += signature;
  return out;
}

void VORNHMACSigner::sign(net::Request& req, const Target& target, std::string_view body) const {
  Stamp stamp = readClock(now);
  std::string nonceValue;
  if (form == Form::Nonce) nonceValue = nonce ? nonce() : newNonce();
  std::string payloadHash = sha256Hex(body);
  std::string host;
  if (const std::string* h = findHeader(req.headers, "Host"); h && !h->empty())
    host = *h;
  else
    host = target.hostPort;

  setHeader(req.headers, "X-VORN-Date", stamp.timestamp);
  setHeader(req.headers, "X-VORN-Content-SHA256", payloadHash);
  if (form == Form::Nonce) setHeader(req.headers, "X-VORN-Nonce", nonceValue);
  if (!cred.SessionToken.empty())
    setHeader(req.headers, "X-VORN-Security-Token", cred.SessionToken);

  std::vector<SignedHeader> signedHeaders = {
      {"host", normalizeHeaderValue(host)},
      {"x-vorn-content-sha256", normalizeHeaderValue(payloadHash)},
      {"x-vorn-date", normalizeHeaderValue(stamp.timestamp)},
  };
  if (form == Form::Nonce)
    signedHeaders.push_back({"x-vorn-nonce", normalizeHeaderValue(nonceValue)});
  if (!cred.SessionToken.empty())
    signedHeaders.push_back({"x-vorn-security-token", normalizeHeaderValue(cred.SessionToken)});

  finish(req, target, cred, stamp, orDefault(region, kDefaultRegion),
         orDefault(service, defaultService), signedHeaders, canonicalQuery(target.rawQuery),
         payloadHash);
}

util::Status AccessKeySigner::sign(net::Request& req, const Target& target,
                                   std::string_view body) const {
  if (text::isBlank(cred.AccessKeyID) || text::isBlank(cred.SecretAccessKey))
    return util::Error("access key id and secret access key are required for service-user auth");
  Stamp stamp = readClock(now);
  std::string nonceValue = nonce ? nonce() : newNonce();
  std::string payloadHash = sha256Hex(body);

  setHeader(req.headers, "X-VORN-Date", stamp.timestamp);
  setHeader(req.headers, "X-VORN-Content-SHA256", payloadHash);
  setHeader(req.headers, "X-VORN-Nonce", nonceValue);
  if (!cred.SessionToken.empty())
    setHeader(req.headers, "X-VORN-Security-Token", cred.SessionToken);

  std::vector<SignedHeader> signedHeaders = {
      {"host", normalizeIdentityHeaderValue(target.hostPort)},
      {"x-vorn-content-sha256", normalizeIdentityHeaderValue(payloadHash)},
      {"x-vorn-date", normalizeIdentityHeaderValue(stamp.timestamp)},
      {"x-vorn-nonce", normalizeIdentityHeaderValue(nonceValue)},
  };
  if (!cred.SessionToken.empty())
    signedHeaders.push_back(
        {"x-vorn-security-token", normalizeIdentityHeaderValue(cred.SessionToken)});

  finish(req, target, cred, stamp, orDefault(region, kDefaultRegion),
         orDefault(service, "identity"), signedHeaders, identityCanonicalQuery(target.rawQuery),
         payloadHash);
  return util::Status::Ok();
}

}  // namespace vorn::signing
