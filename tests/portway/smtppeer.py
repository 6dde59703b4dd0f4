#!/usr/bin/env python3
"""Sends one message with python's smtplib to a server on loopback.

    smtppeer.py PORT JSON

JSON holds "from", "from_name", "to" (a list), "subject" and "body". Prints
{"ok": true} when the server took the message, else {"ok": false, "code": n,
"error": text}.
"""
import json
import smtplib
import sys
from email.headerregistry import Address
from email.message import EmailMessage


def main():
    port = int(sys.argv[1])
    request = json.loads(sys.argv[2])
    message = EmailMessage()
    local, domain = request["from"].split("@")
    message["From"] = Address(request["from_name"], local, domain)
    message["To"] = ", ".join(request["to"])
    message["Subject"] = request["subject"]
    message.set_content(request["body"], cte=request.get("cte", "quoted-printable"))
    try:
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as client:
            client.send_message(message, from_addr=request["from"], to_addrs=request["to"])
        print(json.dumps({"ok": True}))
    except smtplib.SMTPResponseException as error:
        print(json.dumps({"ok": False, "code": error.smtp_code, "error": error.smtp_error.decode("latin-1")}))


if __name__ == "__main__":
    main()
