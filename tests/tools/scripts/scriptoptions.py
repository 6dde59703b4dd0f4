#!/usr/bin/env python3
"""Every script of scripts/ and .ci/ answers --help and --version at once:
it prints and exits 0 before it installs, configures or builds anything. The
build folders are pointed at an empty place, so that a script that went on
to build would make them, and the answer is expected within the patience
below (a build would take minutes)."""
import os
import re
import signal
import subprocess
import sys
import tempfile

PATIENCE_S = 60


def scripts(top):
    """Every program of scripts/ and .ci/: the executable files there."""
    found = []
    for folder in ["scripts", ".ci"]:
        for name in sorted(os.listdir(os.path.join(top, folder))):
            path = os.path.join(top, folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                found.append(f"{folder}/{name}")
    return found


def main():
    top = os.environ.get("TESSEL_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
    with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as lists:
        version = re.search(r"project\(\w+ VERSION ([0-9.]+)", lists.read()).group(1)
    faults = []
    found = scripts(top)
    if ".ci/run" not in found or "scripts/test" not in found:
        return f"The scripts were not found under {top}: {found}"
    for script in found:
        for option in ["--help", "--version"]:
            with tempfile.TemporaryDirectory() as scratch:
                builds = {name: os.path.join(scratch, name) for name in
                          ["TESSEL_BUILD_DIR", "TESSEL_SANITIZE_BUILD_DIR", "TESSEL_HOME"]}
                env = dict(os.environ, **builds)
                # A session of its own, so that a build it started is ended with it.
                with subprocess.Popen([os.path.join(top, script), option], cwd=scratch, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True, start_new_session=True) as child:
                    try:
                        stdout, stderr = child.communicate(timeout=PATIENCE_S)
                    except subprocess.TimeoutExpired:
                        os.killpg(child.pid, signal.SIGKILL)
                        child.communicate()
                        faults.append(f"{script} {option}: no answer within {PATIENCE_S} s")
                        continue
                done = subprocess.CompletedProcess(child.args, child.returncode, stdout, stderr)
                made = [name for name, path in builds.items() if os.path.exists(path)]
                if made:
                    faults.append(f"{script} {option} made {', '.join(made)}")
                if done.returncode != 0:
                    faults.append(f"{script} {option} exited {done.returncode}: {done.stderr.strip()[-300:]}")
                wanted = f"{script} {version}" if option == "--version" else None
                if wanted and done.stdout.strip() != wanted:
                    faults.append(f"{script} --version printed {done.stdout.strip()[:200]!r}, not {wanted!r}")
                if option == "--help" and len(done.stdout.strip().splitlines()) < 2:
                    faults.append(f"{script} --help printed {done.stdout.strip()[:200]!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
