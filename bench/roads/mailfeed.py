#!/usr/bin/env python3
"""Users' e-mail for bench-roads: COUNT messages into the gateway's SMTP server.

    mailfeed.py PORT FIRST COUNT RATE SESSIONS

Message i (FIRST <= i < FIRST + COUNT) goes from user<i % 10>@corp.example to
the mobile 4477009000<i % 10, two digits>@gw.example with the text
"Tag-o<i>-z". With RATE > 0 message i is due RATE per second after the first;
with 0 all are due at once. SESSIONS connections send side by side.

Prints one line per message, "i t", t being CLOCK_MONOTONIC in ms when its
transaction began; a failure ends the program with status 1.
"""
import smtplib
import sys
import threading
import time


def main():
    port, first, count, rate, sessions = (int(a) for a in sys.argv[1:6])
    start = time.monotonic() + 0.05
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

    threads = [threading.Thread(target=session, args=(k,)) for k in range(sessions)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in sorted(times):
        print(i, f"{times[i]:.3f}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
