#!/usr/bin/env python3
"""Start-up time and peak memory of the installer program.

Packs a tiny package (one file of five bytes) behind each stub under test and
measures, in the same run:

  start-up  time from exec to the wizard's first dialog, made, painted and
            waiting for its user: the installer runs headless with its trace
            on standard error, and the clock stops when the trace's first
            "input" event arrives, the script's first action taken at the
            first wait for input (best of RUNS runs);
  memory    the peak resident set size of a whole headless install of it at
            the default screen of 1024 x 768 (GNU time's %M).

The stub of this build is measured, and, given with --peer, another stub (the
installer as it was before, say) as the peer: the figures are reported with
their ratio to the peer's. The goals are a start-up under 10 ms and a peak
under 8 MB.

Usage: bench/startup_bench.py [BUILD-DIR] [--peer STUB] [--runs N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def pack(pack_program, stub, work, name):
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "LICENCE.TXT"), "w") as f:
        f.write("Licence\n")
    with open(os.path.join(src, "A.TXT"), "w") as f:
        f.write("alpha")
    with open(os.path.join(src, "tiny.toml"), "w") as f:
        f.write('title = "Tiny 1.0"\nintro = "Installs Tiny"\nlicence = "LICENCE.TXT"\n'
                "default_dir = '\\TINY'\n\n[[file]]\nsource = \"A.TXT\"\nkind = \"U\"\n")
    out = os.path.join(work, name)
    subprocess.run([pack_program, "build", os.path.join(src, "tiny.toml"), "-o", out, "--stub", stub],
                   check=True, stdout=subprocess.DEVNULL)
    return out


def sandbox_env(box, script_text):
    for d in ("home", "c", "desktop"):
        shutil.rmtree(os.path.join(box, d), ignore_errors=True)
        os.makedirs(os.path.join(box, d))
    script = os.path.join(box, "script")
    with open(script, "w") as f:
        f.write(script_text)
    env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(VORN_DISPLAY="headless", VORN_SCRIPT=script, VORN_DRIVE_C=os.path.join(box, "c"),
               HOME=os.path.join(box, "home"), VORN_DESKTOP=os.path.join(box, "desktop"), VORN_DESKTOP_EXPORT="0")
    return env


def startup_seconds(setup, box, runs):
    best = None
    for _ in range(runs):
        env = sandbox_env(box, "click 2\nclick 6\n")
        env["VORN_TRACE"] = "-"
        start = time.perf_counter()
        p = subprocess.Popen([setup], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        elapsed = None
        for line in p.stderr:
            if line.startswith(b"input\t"):
                elapsed = time.perf_counter() - start
                break
        p.stderr.read()
        if p.wait() != 0 or elapsed is None:
            sys.exit(f"{setup}: the run failed or showed no dialog")
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_kib(setup, box):
    env = sandbox_env(box, "click 1\nclick 1\nclick 1\nclick 6\nclick 1\nclick 1\n")
    report = os.path.join(box, "time.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, setup], env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(root, "build"))
    parser.add_argument("--peer", help="another stub to measure in the same run")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", "20")))
    args = parser.parse_args()
    for tool in (os.path.join(args.build, "vorn-setup"), os.path.join(args.build, "vorn-pack"), "/usr/bin/time"):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing {tool} (build the project; install the 'time' package)")
    stubs = [("this build", os.path.join(args.build, "vorn-setup"))]
    if args.peer:
        stubs.append(("peer", args.peer))
    with tempfile.TemporaryDirectory(prefix="vorn-startup-bench-") as work:
        results = []
        for i, (label, stub) in enumerate(stubs):
            setup = pack(os.path.join(args.build, "vorn-pack"), stub, work, f"setup{i}")
            box = os.path.join(work, f"box{i}")
            startup_seconds(setup, box, 2)  # warms the page cache
            results.append((label, stub, os.path.getsize(setup), startup_seconds(setup, box, args.runs),
                            peak_kib(setup, box)))
    peer = results[1] if len(results) > 1 else None
    status = 0
    for label, stub, size, seconds, kib in results:
        print(f"{label}: {stub}")
        line = f"  installer {size} bytes  start-up {seconds * 1000:.1f} ms  peak memory {kib / 1024:.1f} MB"
        if peer and label != "peer":
            line += f"  (ratios to the peer: start-up {seconds / peer[3]:.2f}, memory {kib / peer[4]:.2f})"
        print(line)
    label, stub, size, seconds, kib = results[0]
    print(f"goals: start-up <= 10 ms: {'met' if seconds <= 0.010 else 'NOT met'}; "
          f"peak memory <= 8 MB: {'met' if kib <= 8 * 1024 else 'NOT met'}")
    if seconds > 0.010 or kib > 8 * 1024:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
