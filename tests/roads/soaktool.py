#!/usr/bin/env python3
"""The outside peers of the kill soak, apart from the system's own code.

  soaktool.py feed PORT FIRST COUNT SESSIONS USERS
      Users' e-mail into the gateway's SMTP server over SESSIONS connections
      side by side: message i (FIRST <= i < FIRST + COUNT) from
      user<i % USERS>@corp.example to the mobile 4477009100<i % USERS, two
      digits>, text
      "Tag-o<i>-z". A connection that breaks (the gateway was killed) is
      opened again, retrying for up to 60 s, and the session goes on with its
      next message. Prints "i 250" for each message the server accepted and
      "i fail" for each it did not confirm (never retried: the server may
      have kept it).
  soaktool.py delivers
      Reads "NUMBER TEXT" lines and prints, per line, an SMS-DELIVER from
      +NUMBER in the default alphabet; "NUMBER/REF/COUNT/PART TEXT" makes
      part PART of COUNT of a long message with the reference REF.
  soaktool.py submits
      Reads SMS-SUBMIT PDUs in hex, one a line, and prints, per line, the
      tags "Tag-o<i>-z" of its text, space-separated ("-" for none).
  soaktool.py collect PORT USER PASSWORD
      Collects and deletes every mail of the user's drop over POP3; prints
      the tags "Tag-i<i>-z" of each mail, one line a mail.
"""
import email
import email.policy
import os
import poplib
import re
import smtplib
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gsmpdu  # noqa: E402


def feed(port, first, count, sessions, users):
    results = {}
    lock = threading.Lock()

    def connect():
        deadline = time.monotonic() + 60
        while True:
            try:
                return smtplib.SMTP("127.0.0.1", port, timeout=30)
            except (OSError, smtplib.SMTPException):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def session(k):
        client = None
        for i in range(first + k, first + count, sessions):
            user = i % users
            sender = f"user{user}@corp.example"
            to = f"4477009100{user:02d}@gw.example"
            message = (f"From: User {user} <{sender}>\r\nTo: {to}\r\nSubject: Soak\r\n\r\nTag-o{i}-z\r\n")
            outcome = "fail"
            try:
                if client is None:
                    client = connect()
                client.sendmail(sender, [to], message)
                outcome = "250"
            except (OSError, smtplib.SMTPException):
                try:
                    client.close()
                except Exception:
                    pass
                client = None
            with lock:
                results[i] = outcome
        if client is not None:
            try:
                client.quit()
            except (OSError, smtplib.SMTPException):
                pass

    threads = [threading.Thread(target=session, args=(k,)) for k in range(sessions)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in sorted(results):
        print(i, results[i])


def deliver_part(number, reference, count, part, text):
    """A part of a long message: the concatenation header, then the text
    from the next septet boundary."""
    header = bytes([5, 0, 3, reference, count, part])
    septets = gsmpdu.text_to_septets(text)
    bits = int.from_bytes(header, "little")
    for i, s in enumerate(septets):
        bits |= s << (49 + 7 * i)
    total = 7 + len(septets)
    ud = bits.to_bytes((7 * total + 7) // 8, "little")
    digits = number.lstrip("+")
    padded = digits + ("F" if len(digits) % 2 else "")
    address = "".join(padded[i + 1] + padded[i] for i in range(0, len(padded), 2))
    # SMS-DELIVER with a user-data header (first octet 44).
    return ("0791448720003023" + "44" + f"{len(digits):02X}" + "91" + address + "00" + "00" +
            "62214101000000" + f"{total:02X}" + ud.hex().upper())


def delivers():
    for line in sys.stdin:
        sender, _, text = line.rstrip("\n").partition(" ")
        if not sender:
            continue
        fields = sender.split("/")
        if len(fields) == 4:
            print(deliver_part(fields[0], int(fields[1]), int(fields[2]), int(fields[3]), text))
        else:
            print(gsmpdu.deliver(sender, text))


def submits():
    for line in sys.stdin:
        line = line.strip()
        if line:
            text = gsmpdu.decode_submit(line)["text"]
            print(" ".join(re.findall(r"Tag-o\d+-z", text)) or "-")


def collect(port, user, password):
    client = poplib.POP3("127.0.0.1", port, timeout=60)
    client.user(user)
    client.pass_(password)
    count, _ = client.stat()
    for n in range(1, count + 1):
        _, lines, _ = client.retr(n)
        message = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
        print(" ".join(re.findall(r"Tag-i\d+-z", message.get_content())))
        client.dele(n)
    client.quit()


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "feed":
        feed(*(int(a) for a in sys.argv[2:7]))
    elif what == "delivers":
        delivers()
    elif what == "submits":
        submits()
    elif what == "collect":
        collect(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
