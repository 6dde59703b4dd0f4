#!/usr/bin/env python3
"""The tests' PostgreSQL cluster starts as root from a build folder made
under a umask of 077 (owner-only, so the postgres user cannot enter it),
serves, and is gone after its stop, the folder it used outside included.
Skipped (77) when not root: only root's cluster runs as another user."""
import os
import subprocess
import sys
import tempfile

SKIPPED = 77


def main():
    if os.geteuid() != 0:
        print("Not root: the cluster runs as this user, nothing to check.")
        return SKIPPED
    top = os.environ["TESSEL_SOURCE_DIR"]
    pgcluster = os.path.join(top, "tests", "support", "pgcluster")
    old = os.umask(0o077)
    try:
        build = tempfile.mkdtemp(prefix="owneronly-build.")
        os.mkdir(os.path.join(build, "tests"))
    finally:
        os.umask(old)
    cluster = os.path.join(build, "testpg")
    try:
        # Run from the owner-only folder, as ctest runs it from build/tests.
        started = subprocess.run([pgcluster, "start", cluster], cwd=os.path.join(build, "tests"),
                                 capture_output=True, text=True, timeout=120)
        if started.returncode != 0:
            print(f"pgcluster start failed ({started.returncode}):\n{started.stdout}{started.stderr}")
            return 1
        with open(os.path.join(cluster, "uri"), encoding="utf-8") as uri_file:
            uri = uri_file.read().strip()
        asked = subprocess.run(["psql", uri, "-tAc", "select 40 + 2"], capture_output=True, text=True, timeout=60)
        if asked.stdout.strip() != "42":
            print(f"The cluster at {uri} did not answer: {asked.stdout}{asked.stderr}")
            return 1
        data = os.path.realpath(os.path.join(cluster, "data"))
    finally:
        subprocess.run([pgcluster, "stop", cluster], cwd=build, timeout=120)
    left = [path for path in [cluster, data] if os.path.exists(path)]
    os.rmdir(os.path.join(build, "tests"))
    os.rmdir(build)
    if left:
        print(f"Left after the stop: {left}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
