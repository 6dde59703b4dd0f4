#!/usr/bin/env python3
"""Users' e-mail for bench-roads: COUNT messages into the gateway's SMTP server.

    mailfeed.py PORT FIRST COUNT RATE SESSIONS [PROCESSES]

Message i (FIRST <= i < FIRST + COUNT) goes from user<i % 10>@corp.example to
the mobile 4477009000<i % 10, two digits>@gw.example with the text
"Tag-o<i>-z". With RATE > 0 message i is due RATE per second after the first;
with 0 all are due at once. SESSIONS connections send side by side, spread
over PROCESSES processes (default 4), so that the feeder's own interpreter
does not set the rate.

Prints one line per message, "i t", t being CLOCK_MONOTONIC in ms when its
transaction began; a failure ends the program with status 1.
"""
import multiprocessing
import smtplib
import sys
import threading
import time


def feed(port, first, count, rate, sessions, mine, start):
    """Runs the sessions numbered in MINE; returns their times and failures."""
    times = {}
    failures = []

    def session(k):
        try:
            client = smtplib.SMTP("127.0.0.1", port, timeout=120)
            for i in range(first + k, first + count, sessions):
                due = start + ((i - first) / rate if rate > 0 else 0)
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                user = i % 10
                sender = f"user{user}@corp.example"
                message = (f"From: User {user} <{sender}>\r\nTo: 44770090000{user}@gw.example\r\n"
                           f"Subject: Bench\r\n\r\nTag-o{i}-z\r\n")
                times[i] = time.monotonic() * 1000.0
                client.sendmail(sender, [f"44770090000{user}@gw.example"], message)
            client.quit()
        except Exception as failure:  # reported below, the run fails
            failures.append(f"session {k}: {failure!r}")

    threads = [threading.Thread(target=session, args=(k,)) for k in mine]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, failures


def main():
    port, first, count, rate, sessions = (int(a) for a in sys.argv[1:6])
    processes = max(1, min(sessions, int(sys.argv[6]) if len(sys.argv) > 6 else 4))
    # CLOCK_MONOTONIC is shared by the processes: one start for all.
    start = time.monotonic() + 0.3
    shares = [list(range(p, sessions, processes)) for p in range(processes)]
    with multiprocessing.get_context("fork").Pool(processes) as pool:
        results = pool.starmap(feed, [(port, first, count, rate, sessions, mine, start) for mine in shares])
    times = {}
    failures = []
    for got, failed in results:
        times.update(got)
        failures.extend(failed)
    for i in sorted(times):
        print(i, f"{times[i]:.3f}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
