#!/usr/bin/env python3
"""Collects mail as a strict reader would and says what is wrong with it.

    strictmail.py pop3 PORT USER PASSWORD   every message of the drop, by RETR
    strictmail.py jsonl FILE                every message an upstream server took
                                            (the "data" of each JSON line)

Each message is read with the email package's strict policy and checked
against RFC 5322 and 2045-2047: the header fields a message needs, header
lines in ASCII, lines of at most 998 octets, CR LF line ends only, 8-bit
octets only under "Content-Transfer-Encoding: 8bit" (and none at all for
SMTP, which the gateway speaks with HELO), a charset on the Content-Type.
Prints a JSON list, one object a message: "subject", "from", "to",
"messageId", "inReplyTo", "contentType", "charset", "cte", "body" (the
decoded text) and "problems" (a list of texts, empty when all is well).
"""
import email
import email.policy
import json
import poplib
import sys

NEEDED = ["Date", "Message-ID", "From", "To", "Subject", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"]


def check(raw, smtp):
    problems = []
    lines = raw.split(b"\r\n")
    for number, line in enumerate(lines):
        if len(line) > 998:
            problems.append("line %d has %d octets" % (number + 1, len(line)))
        if b"\r" in line or b"\n" in line:
            problems.append("line %d holds a lone CR or LF" % (number + 1))
    head, _, body = raw.partition(b"\r\n\r\n")
    if any(b > 127 for b in head):
        problems.append("8-bit octets in the header")
    try:
        message = email.message_from_bytes(raw, policy=email.policy.strict)
    except Exception as error:  # strict policy raises on every defect
        return {"problems": problems + ["parse: %r" % error]}
    for name in NEEDED:
        if message[name] is None:
            problems.append("no %s header" % name)
        elif message[name].defects:
            problems.append("%s: %s" % (name, [str(d) for d in message[name].defects]))
    cte = str(message.get("Content-Transfer-Encoding", "7bit")).lower()
    if any(b > 127 for b in body) and (smtp or cte not in ("8bit", "binary")):
        problems.append("8-bit octets in the body under %s" % cte)
    charset = message.get_content_charset()
    if charset is None:
        problems.append("no charset")
    try:
        text = message.get_content()
    except Exception as error:
        problems.append("content: %r" % error)
        text = None
    return {"subject": str(message["Subject"]), "from": str(message["From"]), "to": str(message["To"]),
            "messageId": str(message["Message-ID"]), "inReplyTo": str(message.get("In-Reply-To", "")),
            "contentType": message.get_content_type(), "charset": charset, "cte": cte, "body": text,
            "problems": problems}


def main():
    results = []
    if sys.argv[1] == "pop3":
        client = poplib.POP3("127.0.0.1", int(sys.argv[2]), timeout=30)
        client.user(sys.argv[3])
        client.pass_(sys.argv[4])
        count = client.stat()[0]
        for number in range(1, count + 1):
            _, lines, _ = client.retr(number)
            results.append(check(b"\r\n".join(lines) + b"\r\n", False))
        client.quit()
    else:
        with open(sys.argv[2], encoding="utf-8") as source:
            for line in source:
                if line.strip():
                    results.append(check(json.loads(line)["data"].encode("latin-1"), True))
    print(json.dumps(results))


if __name__ == "__main__":
    main()
