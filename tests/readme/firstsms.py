#!/usr/bin/env python3
"""Runs every command of the README's "First SMS each way" section, in order,
as a new user would: in a fresh HOME (so a fresh installation home), from a
folder laid out like the clone. A command ending in "&" runs in the
background until the end. Any other command is tried again until it succeeds
and its output holds what the README says it shows, as a user would look
again a little later; a command that never does fails the test.

Two things differ from a user's run, so that runs side by side do not
collide: the README's example ports are replaced by free ones, and the
Router's control ports are set to free ones before the first command."""
import fcntl
import glob
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

SECTION = "## First SMS each way"
PATIENCE_S = 300  # a busy machine; nothing here waits on a timer of its own
# What a command's output must hold: what the README says it shows.
EXPECTED = {
    "grep RX-BODY": ["001 FRM:Ann Smith", "At noon?"],
    "curl -sS pop3://": ["Yes please", "From: \"Sam Jones\" <sam@tesselserver.domain>"],
}
EXAMPLE_PORTS = ["2525", "1110"]


def section_commands(readme_path):
    with open(readme_path, encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    if SECTION not in lines:
        sys.exit(f"The README has no section {SECTION!r}.")
    commands = []
    for line in lines[lines.index(SECTION) + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("    ") and line.strip():
            commands.append(line[4:])
    return commands


EPHEMERAL_START = 32768  # the kernel hands out ports from here to client sockets
RESERVED = []  # lock files held until this script ends: the ports stay this run's


def reserve_port(port):
    """Takes PORT for this run as every test of the suite does: a lock on a
    file named after it in a folder all test processes share; the kernel lets
    the lock go when this script ends."""
    folder = os.path.join(tempfile.gettempdir(), "tessel-test-ports")
    try:
        os.mkdir(folder, 0o777)
        os.chmod(folder, 0o1777)  # any user's tests may share it
    except FileExistsError:
        pass
    lock = os.open(os.path.join(folder, str(port)), os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(lock)
        return False
    RESERVED.append(lock)
    return True


def free_port(taken):
    """A port nothing listens on, below the kernel's ephemeral range (a port
    the kernel picked could meanwhile go to any client socket), and reserved
    against the other tests."""
    while True:
        port = random.randrange(20000, EPHEMERAL_START)
        if port in taken:
            continue
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
            except OSError:
                continue
        if reserve_port(port):
            taken.add(port)
            return port


def run_once(command, cwd, env):
    try:
        done = subprocess.run(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return False, "(no answer within 120 s)"
    output = done.stdout + done.stderr
    expected = next((texts for start, texts in EXPECTED.items() if command.startswith(start)), [])
    return done.returncode == 0 and all(text in output for text in expected), output


def check_drops_are_logged(home, background_log):
    """The README says a dropped SMS leaves its reason in the log (the
    Router's standard error, at the default level): one whose number matches
    no sent SMS, one from a number not in the address book, and Sam's reply
    offered again."""
    drops = {
        '"26/12/15,09:05:00+00" "999 Who is this?"': "Cannot match sequence number: 999 to a sent message",
        '+447700900099 "26/12/15,09:06:00+00" "Hello"': "SMS recieved from unauthorised user",
        '"26/12/15,09:00:00+00" "001 Yes please"': "is a repeat of one already stored",
    }
    with open(os.path.join(home, "modem.ctl"), "a") as control:
        for message in drops:
            sender = "" if message.startswith("+") else "+447700900001 "
            control.write(f"store text {sender}{message} notify\n")
    deadline = time.monotonic() + PATIENCE_S
    while True:
        with open(background_log, errors="replace") as log:
            logged = log.read()
        missing = [reason for reason in drops.values() if reason not in logged]
        if not missing:
            return None
        if time.monotonic() > deadline:
            return f"dropped SMS without their reason in the log: {missing}"
        time.sleep(2)


def stop_everything(background, home):
    # The last started first: the Router before the modem it uses.
    for process in reversed(background):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    deadline = time.monotonic() + 30
    for process in background:
        try:
            process.wait(max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    # Services and the modem driver the Router started keep pid files.
    for pid_file in glob.glob(os.path.join(home, ".local/share/tesselserver/run/*.pid")):
        try:
            pid = int(open(pid_file).read().split()[0])
            os.kill(pid, signal.SIGKILL)
        except (ValueError, IndexError, OSError):
            pass


def show(path, title):
    print(f"--- {title} ---")
    try:
        with open(path, errors="replace") as f:
            print(f.read()[-20000:])
    except OSError as error:
        print(error)


def main():
    source = os.environ["TESSEL_SOURCE_DIR"]
    bin_dir = os.environ["TESSEL_BIN_DIR"]
    commands = section_commands(os.path.join(source, "README.md"))
    if not commands:
        sys.exit("The section holds no command.")

    top = tempfile.mkdtemp(prefix="tessel-readme-")
    home = os.path.join(top, "home")
    clone = os.path.join(top, "clone")
    os.makedirs(home)
    os.makedirs(clone)
    os.symlink(os.path.join(source, "scripts"), os.path.join(clone, "scripts"))
    os.symlink(os.path.dirname(bin_dir), os.path.join(clone, "build"))
    env = {"HOME": home, "PATH": os.environ["PATH"], "LANG": "C.UTF-8",
           "TESSEL_BUILD_DIR": os.path.dirname(bin_dir)}

    taken = set()
    ports = {example: str(free_port(taken)) for example in EXAMPLE_PORTS}
    for name in ("ConsolePort", "ManagerPort"):
        ok, output = run_once(f"build/bin/tessel-setting set '' {name} {free_port(taken)}", clone, env)
        if not ok:
            sys.exit(output)

    background = []
    background_log = os.path.join(top, "background.log")
    failed = None
    try:
        with open(background_log, "w") as log:
            for line in commands:
                command = re.sub(r"\b(" + "|".join(EXAMPLE_PORTS) + r")\b", lambda m: ports[m.group(1)], line)
                print(f"$ {command}", flush=True)
                if command.endswith("&"):
                    background.append(subprocess.Popen(["bash", "-c", command[:-1]], cwd=clone, env=env,
                                                       stdin=subprocess.DEVNULL, stdout=log,
                                                       stderr=subprocess.STDOUT, start_new_session=True))
                    continue
                deadline = time.monotonic() + PATIENCE_S
                while True:
                    ok, output = run_once(command, clone, env)
                    if ok or time.monotonic() > deadline:
                        break
                    time.sleep(2)
                print(output, flush=True)
                if not ok:
                    failed = command
                    break
            if not failed:
                failed = check_drops_are_logged(home, background_log)
    finally:
        stop_everything(background, home)
    if failed:
        print(f"FAILED: {failed}")
        show(background_log, "programs started in the background")
        show(os.path.join(home, ".local/share/tesselserver/TesselServer.log"), "log")
        show(os.path.join(home, "modem.txt"), "modem transcript")
        return 1
    print(f"Every command of {SECTION!r} ran as the README says.")
    subprocess.run(["rm", "-rf", top])
    return 0


if __name__ == "__main__":
    sys.exit(main())
