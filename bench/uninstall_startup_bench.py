#!/usr/bin/env python3
"""Start-up of the uninstaller against the installer's, in the same run.

Installs a tiny package, then measures, alternating, best of RUNS:

  installer    time from exec to the wizard's first wait for input (the
               trace's first "input" event, the trace on standard error);
  uninstaller  time from exec of the uninstaller's copy (with --uninstall
               --dest, as its desktop launcher starts it) to its question's
               first wait for input. It is answered No, so the installation
               stays for the next run.

Prints both and the ratio uninstaller to installer; the goal is at most 2.

Usage: bench/uninstall_startup_bench.py [BUILD-DIR] [--runs N]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_bench import pack  # noqa: E402


def environment(box, script_text):
    script = os.path.join(box, "script")
    with open(script, "w") as f:
        f.write(script_text)
    env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(VORN_DISPLAY="headless", VORN_SCRIPT=script, VORN_DRIVE_C=os.path.join(box, "c"),
               HOME=os.path.join(box, "home"), VORN_DESKTOP=os.path.join(box, "desktop"),
               VORN_DESKTOP_EXPORT="0", XDG_DATA_HOME=os.path.join(box, "xdg"))
    return env


def until_input(argv, env, expected):
    env = dict(env, VORN_TRACE="-")
    start = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = None
    for line in p.stderr:
        if line.startswith(b"input\t"):
            elapsed = time.perf_counter() - start
            break
    p.stderr.read()
    code = p.wait()
    if code != expected or elapsed is None:
        sys.exit(f"{argv[0]}: ended with {code}, not {expected}, or never waited for input")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("RUNS", "20")))
    args = parser.parse_args()
    stub = os.path.join(args.build, "vorn-setup")
    with tempfile.TemporaryDirectory() as box:
        for d in ("home", "c", "desktop"):
            os.makedirs(os.path.join(box, d))
        setup = pack(os.path.join(args.build, "vorn-pack"), stub, box, "setup")
        env = environment(box, "click 1\nclick 1\nclick 1\nclick 6\nclick 1\nclick 1\n")
        if subprocess.run([setup], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            sys.exit("the installation failed")
        copies = glob.glob(os.path.join(box, "xdg/vorn/installed/uninstall-*"))
        if len(copies) != 1:
            sys.exit("no uninstaller's copy beside the record")
        installer = uninstaller = None
        for _ in range(args.runs):
            t = until_input([setup], environment(box, "click 2\nclick 6\n"), 0)  # Cancel, Yes to quit
            installer = t if installer is None else min(installer, t)
            t = until_input([copies[0], "--uninstall", "--dest", "C:\\TINY"], environment(box, "click 7\n"), 7)
            uninstaller = t if uninstaller is None else min(uninstaller, t)
        print(f"{'program':<24}{'start-up, ms':>14}")
        print(f"{'installer':<24}{installer * 1000:>14.2f}")
        print(f"{'uninstaller':<24}{uninstaller * 1000:>14.2f}")
        print(f"ratio, uninstaller to installer: {uninstaller / installer:.2f} (goal: at most 2)")


if __name__ == "__main__":
    main()
