// A real OAuth 2.0 / OpenID Connect server for the workforce sign-in tests:
// oidc-provider with device flow, refresh tokens, RFC 7009 revocation and
// RFC 7662 introspection, its own user-code and development interaction
// pages, mounted under /realms/acme on a free loopback port.
//
// Started by the test fixture (tests/support/oidc_peer.cpp): it prints the
// port on the first line of standard output once it listens, and exits when
// standard input closes or on SIGTERM. VORN_PEER_INTROSPECTION_SECRET is the
// secret of the confidential client "vorn-platform" that the fake platform
// uses for introspection.
//
// The server's answers are its own, except where a test asks for one of
// these pass-through edits (POST /__test/config), each standing in for a
// deployment in front of such a server:
//   omitComplete    drop verification_uri_complete from the device answer
//   deviceInterval  add "interval" to the device answer (oidc-provider sends none)
//   minPollSeconds  answer "slow_down" instead of "authorization_pending" to a
//                   device-code poll that comes sooner than this after the
//                   previous one (oidc-provider never sends slow_down)
//   omitUnchangedRefreshToken
//                   drop "refresh_token" from a refresh answer that repeats the
//                   token presented (oidc-provider repeats it when it does not
//                   rotate; other issuers leave it out, RFC 6749 section 6)
// and two settings of the server itself: rotate (rotateRefreshToken) and
// deviceCodeTTL (ttl.DeviceCode, seconds).
import http from 'node:http';

import Provider from 'oidc-provider';

const PREFIX = '/realms/acme';

// Standard output carries the port line only; the server's notes go to
// standard error with its warnings.
console.log = console.error;
console.info = console.error;
const introspectionSecret = process.env.VORN_PEER_INTROSPECTION_SECRET;
if (!introspectionSecret) {
  process.stderr.write('VORN_PEER_INTROSPECTION_SECRET is not set\n');
  process.exit(2);
}

const config = {
  rotate: true,
  deviceCodeTTL: 600,
  omitComplete: false,
  deviceInterval: 0,
  minPollSeconds: 0,
  omitUnchangedRefreshToken: false,
};

// What the tests observe: device answers as sent by oidc-provider, every
// token it issued (the fixture treats them as secrets that must never leak),
// every device-code poll with its answer, and the answers of the revocation
// and end-session endpoints.
const state = {
  devices: [], tokens: [], polls: [], revocations: [], endSessions: [], omittedRefreshTokens: 0,
};
const lastPoll = new Map();

function readJSON(req) {
  return new Promise((resolve, reject) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      try {
        resolve(body ? JSON.parse(body) : {});
      } catch (err) {
        reject(err);
      }
    });
  });
}

async function control(req, res) {
  res.setHeader('Content-Type', 'application/json');
  if (req.method === 'POST' && req.url === '/__test/config') {
    Object.assign(config, await readJSON(req));
    res.end(JSON.stringify(config));
    return;
  }
  if (req.method === 'GET' && req.url === '/__test/state') {
    res.end(JSON.stringify(state));
    return;
  }
  res.statusCode = 404;
  res.end('{}');
}

const server = http.createServer();
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const issuer = `http://127.0.0.1:${port}${PREFIX}`;
  const provider = new Provider(issuer, {
    clients: [
      {
        client_id: 'vorn-cli',
        token_endpoint_auth_method: 'none',
        grant_types: ['urn:ietf:params:oauth:grant-type:device_code', 'refresh_token'],
        response_types: [],
        redirect_uris: [],
      },
      {
        client_id: 'vorn-platform',
        client_secret: introspectionSecret,
        token_endpoint_auth_method: 'client_secret_post',
        grant_types: [],
        response_types: [],
        redirect_uris: [],
      },
    ],
    scopes: ['openid', 'offline_access'],
    features: {
      deviceFlow: { enabled: true },
      revocation: { enabled: true },
      introspection: { enabled: true },
      devInteractions: { enabled: true },
    },
    rotateRefreshToken: () => config.rotate,
    ttl: {
      AccessToken: 600,
      DeviceCode: () => config.deviceCodeTTL,
      Grant: 3600,
      IdToken: 600,
      Interaction: 600,
      RefreshToken: 3600,
      Session: 3600,
    },
    cookies: { keys: ['vorn-test-peer-cookie-key'] },
  });

  provider.use(async (ctx, next) => {
    await next();
    const route = ctx.oidc?.route;
    if (route === 'device_authorization' && ctx.status === 200 && ctx.body) {
      state.devices.push({ ...ctx.body, device_code: undefined });
      lastPoll.set(ctx.body.device_code, Date.now());
      if (config.omitComplete) delete ctx.body.verification_uri_complete;
      if (config.deviceInterval > 0) ctx.body.interval = config.deviceInterval;
      return;
    }
    if (route === 'revocation' || route === 'end_session') {
      const list = route === 'revocation' ? state.revocations : state.endSessions;
      list.push({ method: ctx.method, status: ctx.status, type: ctx.type });
      return;
    }
    if (route !== 'token' || !ctx.body) return;
    if (ctx.status === 200) {
      for (const type of ['access_token', 'refresh_token', 'id_token']) {
        if (ctx.body[type]) state.tokens.push({ type, value: ctx.body[type] });
      }
    }
    const params = ctx.oidc.params || {};
    if (params.grant_type === 'refresh_token' && config.omitUnchangedRefreshToken
        && ctx.status === 200 && ctx.body.refresh_token === params.refresh_token) {
      delete ctx.body.refresh_token;
      state.omittedRefreshTokens += 1;
    }
    if (params.grant_type !== 'urn:ietf:params:oauth:grant-type:device_code') return;
    const now = Date.now();
    const previous = lastPoll.get(params.device_code) ?? now;
    lastPoll.set(params.device_code, now);
    let answer = ctx.status === 200 ? 'token' : ctx.body.error;
    if (answer === 'authorization_pending' && config.minPollSeconds > 0
        && now - previous < config.minPollSeconds * 1000) {
      ctx.body = {
        error: 'slow_down',
        error_description: 'you are polling too quickly and should back off at a reasonable rate',
      };
      answer = 'slow_down';
    }
    state.polls.push({ at: now, answer });
  });

  const callback = provider.callback();
  server.on('request', (req, res) => {
    if (req.url.startsWith('/__test/')) {
      control(req, res).catch((err) => {
        res.statusCode = 400;
        res.end(JSON.stringify({ error: String(err) }));
      });
      return;
    }
    if (req.url !== PREFIX && !req.url.startsWith(`${PREFIX}/`) && !req.url.startsWith(`${PREFIX}?`)) {
      res.statusCode = 404;
      res.end();
      return;
    }
    // Mounted under the prefix: oidc-provider reads it from originalUrl.
    req.originalUrl = req.url;
    req.url = req.url.slice(PREFIX.length) || '/';
    callback(req, res);
  });

  process.stdout.write(`${port}\n`);
});

process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.on('SIGTERM', () => process.exit(0));
