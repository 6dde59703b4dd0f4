#!/usr/bin/python3
"""SMTP peer for the SMTP client's tests, on aiosmtpd.

Listens on a free loopback port, prints "PORT <n>" once it listens and
appends one JSON line per transaction to the record file:
{"helo", "mail_from", "rcpt_tos", "data" (latin-1 text of the received bytes)}.
Options: --refuse-rcpt TEXT refuses recipients that contain TEXT; --refuse-data
refuses the message at its end; --multiline answers RCPT and the end of data
with replies of several lines.
"""
import argparse
import asyncio
import json
import sys

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, args):
        self.args = args

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.refuse_rcpt and self.args.refuse_rcpt in address:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        if self.args.multiline:
            return "250-Recipient noted\r\n250-Second line of the reply\r\n250 2.1.5 OK"
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        record = {
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.original_content.decode("latin-1"),
        }
        if self.args.refuse_data:
            record["refused"] = True
        with open(self.args.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")
        if self.args.refuse_data:
            return "554 5.6.0 Message refused"
        if self.args.multiline:
            return "250-Message accepted\r\n250-for delivery\r\n250 2.0.0 OK"
        return "250 OK"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--refuse-rcpt", default="")
    parser.add_argument("--refuse-data", action="store_true")
    parser.add_argument("--multiline", action="store_true")
    args = parser.parse_args()
    handler = Recorder(args)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="peer.test", decode_data=False), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    print("PORT", port, flush=True)
    # Ends when the test closes our standard input.
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
