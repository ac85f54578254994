#!/usr/bin/env bash
# Writes about 11 MB of JSON shaped like a large API list answer (devices with
# nested attributes, tags, 64-bit ids, timestamps, floats, escaped and
# non-ASCII text) to the given path. Deterministic: the same file every run.
set -euo pipefail
out=${1:?usage: make_big_json.sh OUTPUT [TARGET_BYTES]}
target=${2:-11500000}
python3 - "$out" "$target" <<'PY'
import json, random, sys
path, target = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20261215)
regions = ["eu-central-1", "us-east-2", "ap-southeast-1"]
states = ["ACTIVE", "PROVISIONING", "SUSPENDED", "DECOMMISSIONED"]
words = ["gateway", "sensor", "edge", "relay", "thermostat", "meter", "café", "ñandú", "<lab>", "a&b"]
items, size, i = [], 0, 0
while size < target:
    i += 1
    dev = {
        "id": 9007199254740993 + i * 7919,
        "thingId": f"thing-{i:06d}",
        "name": f"{rnd.choice(words)}-{i:06d}",
        "tenant_id": f"tn-{rnd.getrandbits(64):016x}",
        "region": rnd.choice(regions),
        "state": rnd.choice(states),
        "created_at": f"2026-{rnd.randint(1,12):02d}-{rnd.randint(1,28):02d}T{rnd.randint(0,23):02d}:{rnd.randint(0,59):02d}:{rnd.randint(0,59):02d}Z",
        "firmware": {"version": f"{rnd.randint(1,9)}.{rnd.randint(0,20)}.{rnd.randint(0,99)}", "channel": "stable", "signed": rnd.random() < 0.9},
        "location": {"lat": round(rnd.uniform(-90, 90), 6), "lon": round(rnd.uniform(-180, 180), 6), "alt_m": rnd.randint(-10, 3000)},
        "tags": [rnd.choice(words) for _ in range(rnd.randint(0, 5))],
        "attributes": {f"attr_{k}": rnd.choice([rnd.randint(0, 10**6), rnd.random() * 100, "on", "off", None, True]) for k in rnd.sample(range(40), 6)},
        "telemetry": [{"ts": 1765000000000 + j * 60000, "value": round(rnd.gauss(21.5, 3), 3), "unit": "\u00b0C"} for j in range(rnd.randint(1, 4))],
        "description": "Line one\nline \"two\" with a tab\t and emoji \U0001F680",
    }
    s = json.dumps(dev, ensure_ascii=False, separators=(",", ":"))
    items.append(s)
    size += len(s.encode()) + 1
body = '{"items":[' + ",".join(items) + '],"next_token":"eyJwYWdlIjoyfQ==","total_count":' + str(i) + "}"
with open(path, "w", encoding="utf-8") as f:
    f.write(body)
PY
echo "wrote $(wc -c <"$out") bytes to $out"
