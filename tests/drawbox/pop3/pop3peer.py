#!/usr/bin/env python3
"""A POP3 client on loopback, python's poplib, driven by the tests.

    pop3peer.py PORT USER PASSWORD OPERATIONS

OPERATIONS is a JSON list of operations, each a list: ["stat"], ["list"],
["list", n], ["uidl"], ["uidl", n], ["retr", n], ["top", n, lines],
["dele", n], ["rset"], ["noop"], ["parse", n] (retrieve and read with the
email package), ["quit"], ["drop"] (close without QUIT).

Prints a JSON list: the greeting, then one result per operation. A "-ERR"
reply gives {"error": text} and the run goes on.
"""
import email
import email.policy
import json
import poplib
import sys


def text(data):
    return data.decode("latin-1") if isinstance(data, bytes) else data


def run(client, op):
    name, args = op[0], op[1:]
    if name == "stat":
        return list(client.stat())
    if name in ("list", "uidl"):
        resp = getattr(client, name)(*args)
        if isinstance(resp, bytes):
            return {"resp": text(resp)}
        return {"resp": text(resp[0]), "lines": [text(line) for line in resp[1]]}
    if name in ("retr", "top"):
        resp, lines, octets = getattr(client, name)(*args)
        return {"resp": text(resp), "lines": [text(line) for line in lines], "octets": octets}
    if name == "parse":
        _, lines, _ = client.retr(*args)
        message = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
        return {"subject": str(message["Subject"]), "from": str(message["From"]), "to": str(message["To"]),
                "date": str(message["Date"]), "body": message.get_content()}
    if name in ("dele", "rset", "noop", "quit"):
        return {"resp": text(getattr(client, name)(*args))}
    if name == "drop":
        client.sock.close()
        return {"resp": "dropped"}
    raise ValueError("unknown operation " + name)


def main():
    port, user, password, operations = int(sys.argv[1]), sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
    client = poplib.POP3("127.0.0.1", port, timeout=30)
    results = [{"welcome": text(client.getwelcome())}]
    client.user(user)
    client.pass_(password)
    for op in operations:
        try:
            results.append(run(client, op))
        except poplib.error_proto as error:
            results.append({"error": text(error.args[0])})
    print(json.dumps(results))


if __name__ == "__main__":
    main()
