#!/usr/bin/env python3
"""An upstream SMTP server for the relay tests, on aiosmtpd.

    upstream.py PORT OUTFILE

Takes mail on 127.0.0.1:PORT. A recipient whose address starts with
"refuse" is refused with 550, one starting with "later" with 450. A message
to a recipient starting with "reject-data" is refused after its data with
554, one to "defer-data" with 451; one to "hold" gets no answer at all, and
OUTFILE.held is written when it arrives. At a recipient starting with "hangup" the
server drops the connection without a reply. Each accepted message is appended to OUTFILE
as one JSON line: "from", "to" (the accepted recipients) and "data".
Prints "ready" once it listens.
"""
import asyncio
import json
import sys

from aiosmtpd.controller import Controller


class Handler:
    def __init__(self, path):
        self.path = path

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse"):
            return "550 5.1.1 No such user"
        if address.lower().startswith("hangup"):
            server.transport.close()
            return "421 4.3.2 Closing"
        if address.lower().startswith("later"):
            return "450 4.2.1 Mailbox busy, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        lowered = [r.lower() for r in envelope.rcpt_tos]
        if any(r.startswith("reject-data") for r in lowered):
            return "554 5.6.0 Message content refused"
        if any(r.startswith("defer-data") for r in lowered):
            return "451 4.3.0 Queue full, try again later"
        if any(r.startswith("hold") for r in lowered):
            with open(self.path + ".held", "w", encoding="utf-8") as out:
                out.write("held\n")
            await asyncio.Event().wait()
        with open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                                  "data": envelope.content.decode("latin-1")}) + "\n")
        return "250 Message accepted for delivery"


def main():
    controller = Controller(Handler(sys.argv[2]), hostname="127.0.0.1", port=int(sys.argv[1]))
    controller.start()
    print("ready", flush=True)
    try:
        asyncio.get_event_loop().run_forever()
    except KeyboardInterrupt:
        pass
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
