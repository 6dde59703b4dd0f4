#!/usr/bin/env python3
"""Sends one message with python's smtplib to a server on loopback.

    smtppeer.py PORT JSON

JSON holds "from", "from_name", "to" (a list), "subject" and "body". Prints
{"ok": true} when the server took the message, else {"ok": false, "code": n,
"error": text}. "envelope_from" (may be empty, for a non-delivery report)
sets the envelope sender apart from From. With "clients": N, N clients send the message at the same
time, and "ok" is true only when the server took all of them.
"""
import json
import smtplib
import sys
import threading
from email.headerregistry import Address
from email.message import EmailMessage


def send(port, request):
    message = EmailMessage()
    local, domain = request["from"].split("@")
    message["From"] = Address(request["from_name"], local, domain)
    message["To"] = ", ".join(request["to"])
    message["Subject"] = request["subject"]
    message.set_content(request["body"], cte=request.get("cte", "quoted-printable"))
    try:
        with smtplib.SMTP("127.0.0.1", port, timeout=30) as client:
            client.send_message(message, from_addr=request.get("envelope_from", request["from"]),
                                to_addrs=request["to"])
        return {"ok": True}
    except smtplib.SMTPResponseException as error:
        return {"ok": False, "code": error.smtp_code, "error": error.smtp_error.decode("latin-1")}


def main():
    port = int(sys.argv[1])
    request = json.loads(sys.argv[2])
    clients = request.get("clients")
    if clients is None:
        print(json.dumps(send(port, request)))
        return
    results = [None] * clients
    start = threading.Barrier(clients)

    def client(i):
        start.wait()
        try:
            results[i] = send(port, request)
        except Exception as error:  # reported, not lost with the thread
            results[i] = {"ok": False, "error": repr(error)}

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps({"ok": all(r["ok"] for r in results), "results": results}))


if __name__ == "__main__":
    main()
