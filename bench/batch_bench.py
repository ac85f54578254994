#!/usr/bin/env python3
"""The benchmark of `vorn-admin batch` (bench/batch_bench.sh runs it).

1. CALLS signed HTTPS GETs on a network with DELAY_MS of one-way delay:
   `vorn-admin batch --parallel PARALLEL` against `xargs -P PARALLEL` of
   single calls on the same input. Targets: the batch at least 2.5 times as
   fast as xargs, within 1.2 times of its floor (2 round trips of set-up per
   worker, then one round trip per PARALLEL calls), and its CPU time per call
   below that of a single call. The delay comes from netem on the loopback
   device of a network namespace of its own where the kernel has netem (as
   root), and otherwise from bench/delay_relay.py.
2. LINES lines against the local fake (no delay): lines per second, and the
   peak memory of 1,000, LINES and 4 x LINES lines, which must not grow with
   the number of lines.

Usage: batch_bench.py BUILD_DIR
Environment: CALLS (200), PARALLEL (8), DELAY_MS (50), LINES (10000), RUNS
(3, the median is reported), BENCH_SUMMARY (a file the summary rows are
appended to, as bench/run.sh reads them).
"""
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build")
BIN = os.path.join(BUILD, "vorn-admin")
FAKE = os.path.join(BUILD, "vorn-fake-platform")
RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_relay.py")
CALLS = int(os.environ.get("CALLS", 200))
PARALLEL = int(os.environ.get("PARALLEL", 8))
DELAY_MS = float(os.environ.get("DELAY_MS", 50))
LINES = int(os.environ.get("LINES", 10000))
RUNS = int(os.environ.get("RUNS", 3))
KEY, SECRET = "AKIABENCHBATCH0001", "bench-batch-secret-not-real"

work = tempfile.mkdtemp(prefix="vorn-batch-bench-")
home = os.path.join(work, "home")
os.mkdir(home, 0o700)
children = []
netns = None


def summary(*fields):
    path = os.environ.get("BENCH_SUMMARY")
    if path:
        with open(path, "a") as f:
            f.write("\t".join(fields) + "\n")


def env():
    e = {k: v for k, v in os.environ.items()
         if not k.startswith("VORN_") and k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
    e["VORN_CLI_HOME"] = home
    e.pop("TERM", None)  # no status line
    return e


def inside(cmd):
    """cmd, run in the benchmark's network namespace when it has one."""
    return (["ip", "netns", "exec", netns] + cmd) if netns else cmd


def start(cmd, marker):
    """Starts a helper that prints lines; returns it and its first lines up to marker."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, env=env())
    children.append(p)
    lines = []
    while True:
        line = p.stdout.readline()
        if not line:
            sys.exit(f"{cmd[0]} did not start")
        lines.append(line.strip())
        if line.startswith(marker):
            return p, lines


def fake(tls, in_netns):
    cmd = [FAKE, "--port", "0", "--key", f"{KEY}:{SECRET}"] + (["--tls"] if tls else [])
    _, lines = start(inside(cmd) if in_netns else cmd, "ca bundle" if tls else "listening on")
    url = lines[0].split()[-1]
    ca = lines[1].split()[-1] if tls else None
    return url, ca


def measure(cmd, stdin_path, extra_env):
    """Wall time, CPU time (user + system) and peak RSS of one run, as a child of a fresh
    interpreter so that the peak is this run's own."""
    probe = r"""
import json, resource, subprocess, sys, time
cmd, stdin_path = json.loads(sys.argv[1]), sys.argv[2]
t = time.monotonic()
with open(stdin_path, "rb") as f:
    r = subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
wall = time.monotonic() - t
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(json.dumps({"status": r.returncode, "err": r.stderr.decode()[-2000:], "wall": wall,
                  "cpu": u.ru_utime + u.ru_stime, "rss_kib": u.ru_maxrss}))
"""
    e = env()
    e.update(extra_env)
    out = subprocess.run([sys.executable, "-c", probe, json.dumps(cmd), stdin_path],
                         env=e, capture_output=True, text=True, check=True).stdout
    r = json.loads(out)
    if r["status"] != 0:
        sys.exit(f"{' '.join(cmd[:3])}... exited {r['status']}: {r['err']}")
    return r


def median_of(cmd, stdin_path, extra_env, runs=RUNS):
    rs = [measure(cmd, stdin_path, extra_env) for _ in range(runs)]
    return {k: statistics.median(r[k] for r in rs) for k in ("wall", "cpu", "rss_kib")}


def write_lines(path, n):
    with open(path, "w") as f:
        for i in range(n):
            f.write(json.dumps(["provisioning", "things-get", "--thing", f"t-{i}"]) + "\n")
    return path


def main():
    global netns
    for tool in (BIN, FAKE):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool}: build the project first")
    subprocess.run([BIN, "configure", "--name", "bench", "--account-id", "123456789012",
                    "--access-key-id", KEY, "--secret-access-key", SECRET],
                   env=env(), check=True, stdout=subprocess.DEVNULL)

    # ---- 1. over a network with delay
    mode = "relay"
    if os.geteuid() == 0 and shutil.which("ip") and shutil.which("tc"):
        name = f"vorn-batch-bench-{os.getpid()}"
        if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode == 0:
            netns = name
            subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
            if subprocess.run(["ip", "netns", "exec", name, "tc", "qdisc", "add", "dev", "lo",
                               "root", "netem", "delay", f"{DELAY_MS}ms"],
                              capture_output=True).returncode == 0:
                mode = "netem"
            else:
                subprocess.run(["ip", "netns", "del", name])
                netns = None
    url, ca = fake(tls=True, in_netns=mode == "netem")
    if mode == "relay":
        port = url.rsplit(":", 1)[1]
        _, lines = start([sys.executable, RELAY, "0", port, str(DELAY_MS)], "relaying on")
        url = "https://127.0.0.1:" + lines[-1].split()[-1]
        print(f"delay: {DELAY_MS:g} ms each way from bench/delay_relay.py (netem is not available "
              f"here{'' if os.geteuid() == 0 else ': not root'})")
    else:
        print(f"delay: {DELAY_MS:g} ms each way from netem on the loopback device of network "
              f"namespace {netns}")
    tls = {"VORN_CA_BUNDLE": ca}
    calls = write_lines(os.path.join(work, "calls.jsonl"), CALLS)
    things = os.path.join(work, "things.txt")
    with open(things, "w") as f:
        f.write("".join(f"t-{i}\n" for i in range(CALLS)))
    single = [BIN, "--auth", "bench", "--api-base-url", url, "provisioning", "things-get"]
    batch = inside([BIN, "batch", "--parallel", str(PARALLEL), "--auth", "bench",
                    "--api-base-url", url])
    xargs = inside(["xargs", "-P", str(PARALLEL), "-a", things, "-I{}"] + single + ["--thing", "{}"])
    one = inside(single + ["--thing", "t-1"])

    # The batch's results are checked once: every line exited 0.
    e = env()
    e.update(tls)
    with open(calls) as f:
        out = subprocess.run(batch, stdin=f, env=e, capture_output=True, text=True).stdout
    results = [json.loads(l) for l in out.splitlines()]
    if len(results) != CALLS or any(r["exit"] != 0 for r in results):
        sys.exit("the batch did not run every call successfully: " + out[:500])

    b = median_of(batch, calls, tls)
    x = median_of(xargs, os.devnull, tls)
    s = median_of(one, os.devnull, tls, runs=max(RUNS, 10))
    rtt = 2 * DELAY_MS / 1000.0
    floor = 2 * rtt + rtt * -(-CALLS // PARALLEL)
    print(f"{CALLS} signed HTTPS GETs, {DELAY_MS:g} ms one-way delay, {PARALLEL} at a time "
          f"(median of {RUNS}):")
    print(f"  vorn-admin batch --parallel {PARALLEL}  {b['wall']:7.3f} s   cpu {b['cpu']*1000:7.1f} ms"
          f"  ({b['cpu']/CALLS*1000:.2f} ms per call)")
    print(f"  xargs -P {PARALLEL} of single calls     {x['wall']:7.3f} s   cpu {x['cpu']*1000:7.1f} ms"
          f"  ({x['cpu']/CALLS*1000:.2f} ms per call)")
    print(f"  one single call                    {s['wall']:7.3f} s   cpu {s['cpu']*1000:7.1f} ms")
    print(f"  speed-up over xargs   {x['wall']/b['wall']:6.2f}x   (target >= 2.5x)")
    print(f"  floor {floor:.2f} s (2 round trips per worker + {-(-CALLS // PARALLEL)} round trips); "
          f"batch / floor {b['wall']/floor:5.2f}   (target <= 1.2)")
    print(f"  cpu per call / single call's cpu  {b['cpu']/CALLS/s['cpu']:5.2f}   (target < 1)")
    summary(f"batch, {CALLS} HTTPS GETs, {DELAY_MS:g} ms ({mode})", f"{b['wall']:.2f} s",
            f"xargs -P {PARALLEL}", f"{x['wall']:.2f} s", f"{b['wall']/x['wall']:.2f}", "<= 0.40")
    summary("batch wall time", f"{b['wall']:.2f} s", "its floor", f"{floor:.2f} s",
            f"{b['wall']/floor:.2f}", "<= 1.20")
    summary("batch cpu per call", f"{b['cpu']/CALLS*1000:.2f} ms", "single call cpu",
            f"{s['cpu']*1000:.2f} ms", f"{b['cpu']/CALLS/s['cpu']:.2f}", "< 1")

    # ---- 2. many lines against the local fake, no delay
    local, local_ca = fake(tls=True, in_netns=False)
    tls = {"VORN_CA_BUNDLE": local_ca}
    many = [BIN, "batch", "--parallel", str(PARALLEL), "--auth", "bench", "--api-base-url", local]
    sizes = [1000, LINES, 4 * LINES]
    rows = {}
    for n in sizes:
        rows[n] = median_of(many, write_lines(os.path.join(work, f"lines-{n}.jsonl"), n), tls,
                            runs=1 if n > LINES else RUNS)
    r = rows[LINES]
    print(f"{LINES} lines against the local fake (HTTPS, {PARALLEL} workers): "
          f"{LINES / r['wall']:.0f} lines/s, cpu {r['cpu']/LINES*1000:.3f} ms per line")
    for n in sizes:
        print(f"  peak RSS with {n:6d} lines: {rows[n]['rss_kib']/1024:6.1f} MiB")
    growth = rows[4 * LINES]["rss_kib"] / rows[1000]["rss_kib"]
    print(f"  peak RSS {4*LINES} lines / 1000 lines: {growth:.2f}   (target: flat, <= 1.10)")
    summary(f"batch, {LINES} lines, local fake", f"{LINES / r['wall']:.0f} lines/s", "-", "-", "-",
            "report")
    summary(f"batch peak RSS, {4*LINES} lines", f"{rows[4*LINES]['rss_kib']/1024:.1f} MiB",
            "same, 1000 lines", f"{rows[1000]['rss_kib']/1024:.1f} MiB", f"{growth:.2f}", "<= 1.10")

    # ---- 3. the same with a trust bundle the size of the system's: the
    # workers share one store of certificates, loaded once
    system = "/etc/ssl/certs/ca-certificates.crt"
    if os.path.exists(system):
        bundle = os.path.join(work, "system-and-fake.pem")
        with open(bundle, "w") as out, open(system) as a, open(local_ca) as b:
            out.write(a.read() + b.read())
        n = 1000
        big = median_of(many, os.path.join(work, f"lines-{n}.jsonl"), {"VORN_CA_BUNDLE": bundle})
        small = rows[1000]
        print(f"{n} lines with a trust bundle of the system's size ({os.path.getsize(bundle) // 1024} "
              f"KiB): cpu {big['cpu']/n*1000:.3f} ms per line, against {small['cpu']/n*1000:.3f} ms "
              f"with the fake's one certificate")
        summary(f"batch cpu per line, system-size bundle", f"{big['cpu']/n*1000:.3f} ms",
                "one-certificate bundle", f"{small['cpu']/n*1000:.3f} ms",
                f"{big['cpu']/small['cpu']:.2f}", "report")


try:
    main()
finally:
    for p in children:
        p.terminate()
    for p in children:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
    if netns:
        subprocess.run(["ip", "netns", "del", netns])
    shutil.rmtree(work, ignore_errors=True)
