"""Sends one message of each body form through smtplib to the server under test.

Usage: smtplib_send.py PORT
Prints one line per message: its subject and "ok" or the SMTP error.
"""
import smtplib
import sys
from email.message import EmailMessage


def make(subject, body, charset, cte, html=None):
    msg = EmailMessage()
    msg["From"] = '"Jane Roe" <jane@x.test>'
    msg["To"] = "bob@dom.test, carol@dom.test"
    msg["Subject"] = subject
    msg["Message-ID"] = "<%s@x.test>" % subject.replace(" ", "-")
    msg.set_content(body, charset=charset, cte=cte)
    if html is not None:
        msg.add_alternative(html, subtype="html", charset=charset, cte=cte)
    return msg


MESSAGES = [
    make("plain ascii", "Hello plain\n.leading dot\n", "us-ascii", "7bit"),
    make("qp latin", "Caf\u00e9 cr\u00e8me\n", "utf-8", "quoted-printable"),
    make("b64 cjk", "\u4e2d\u6587 text\n", "utf-8", "base64"),
    make("alt html", "Plain part\n", "utf-8", "quoted-printable", "<p>Html <b>part</b></p>\n"),
    make("latin1", "Gr\u00fc\u00dfe\n", "iso-8859-1", "quoted-printable"),
]


def main():
    port = int(sys.argv[1])
    with smtplib.SMTP("127.0.0.1", port, timeout=30) as smtp:
        for msg in MESSAGES:
            try:
                smtp.send_message(msg, from_addr="jane@x.test", to_addrs=["bob@dom.test", "carol@dom.test"])
                print(msg["Subject"], "ok")
            except smtplib.SMTPException as error:
                print(msg["Subject"], "error", error)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
