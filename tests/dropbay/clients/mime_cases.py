#!/usr/bin/env python3
"""Mail as clients write it, with the text the SMS road must take from it.

    mime_cases.py write DIR       writes DIR/NN.eml (CR LF line ends) and
                                  DIR/cases.json
    mime_cases.py smtplib PORT    sends every case with smtplib: messages of
                                  the email package with send_message, the
                                  others as bytes with sendmail

cases.json is a list of objects: "file", "subject" (the Subject as sent,
for matching), and what the gateway must hand on: "text", "subjectText",
"fromName", "content" ("Unicode" or "Windows-1252").
Every case goes from jane@x.test to bob@dom.test.
"""
import json
import os
import smtplib
import sys
from email.message import EmailMessage
from email.mime.text import MIMEText
import email.policy

SMTP_POLICY = email.policy.SMTP


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("latin-1")


def raw(subject, headers_and_body, text, content="Windows-1252", subject_text=None, from_name="Jane Roe"):
    data = ("From: Jane Roe <jane@x.test>\nTo: bob@dom.test\nSubject: %s\nMessage-ID: <%s@x.test>\n"
            % (subject, abs(hash(subject)))) + headers_and_body
    return {"subject": subject, "bytes": crlf(data), "text": text, "content": content,
            "subjectText": subject if subject_text is None else subject_text, "fromName": from_name}


def package(message, text, content="Windows-1252", subject_text=None, from_name="Jane Roe"):
    if "From" not in message:
        message["From"] = "Jane Roe <jane@x.test>"
    message["To"] = "bob@dom.test"
    subject = str(message["Subject"])
    return {"subject": subject, "message": message, "bytes": message.as_bytes(policy=SMTP_POLICY), "text": text,
            "content": content, "subjectText": subject if subject_text is None else subject_text,
            "fromName": from_name}


def cases():
    out = []

    m = EmailMessage()
    m["Subject"] = "Gr\u00fc\u00dfe aus K\u00f6ln und ein langer Betreff, der gefaltet werden muss, damit er passt"
    m["From"] = "J\u00f6rg M\u00fcller <jane@x.test>"
    # (smtplib's send_message writes a line "From " as ">From ".)
    m.set_content("Hallo Welt.\n..zwei Punkte\n.\nfrom here on\n")
    out.append(package(m, "Hallo Welt.\r\n..zwei Punkte\r\n.\r\nfrom here on", from_name="J\u00f6rg M\u00fcller"))

    m = EmailMessage()
    m["Subject"] = "alternative parts"
    m.set_content("The plain text \u20ac 5\n", cte="quoted-printable")
    m.add_alternative("<html><body><p>The <b>html</b> text</p></body></html>\n", subtype="html")
    out.append(package(m, "The plain text \u20ac 5"))

    m = EmailMessage()
    m["Subject"] = "report attached"
    m.set_content("Please see the attachments.\n")
    m.add_alternative("<p>Please see the <i>attachments</i>.</p>\n", subtype="html")
    m.add_attachment(b"%PDF-1.4 binary \x00\x01\x02" * 5000, maintype="application", subtype="pdf",
                     filename="r\u00e9sum\u00e9 2024.pdf")
    m.add_attachment("secret notes, never an SMS\n", filename="notes.txt")
    out.append(package(m, "Please see the attachments."))

    m = EmailMessage()
    m["Subject"] = "\u041f\u0440\u0438\u0432\u0435\u0442"
    m.set_content("\u0422\u0435\u043a\u0441\u0442 \u043f\u043e-\u0440\u0443\u0441\u0441\u043a\u0438\n", cte="base64")
    out.append(package(m, "\u0422\u0435\u043a\u0441\u0442 \u043f\u043e-\u0440\u0443\u0441\u0441\u043a\u0438",
                       content="Unicode"))

    m = EmailMessage()
    m["Subject"] = "\u4e2d\u6587 subject only"
    m.set_content("ascii body\n")
    out.append(package(m, "ascii body", content="Unicode"))

    m = MIMEText("Preis: 5 \u20ac, \u0153uvre\n", "plain", "iso-8859-15")
    m["Subject"] = "latin nine"
    out.append(package(m, "Preis: 5 \u20ac, \u0153uvre", content="Unicode"))

    m = MIMEText("\u201cquoted\u201d and caf\u00e9\n", "plain", "windows-1252")
    m["Subject"] = "windows quotes"
    out.append(package(m, "\u201cquoted\u201d and caf\u00e9", content="Unicode"))

    m = MIMEText("Gr\u00fc\u00dfe\n", "plain", "iso-8859-1")
    m["Subject"] = "latin one"
    out.append(package(m, "Gr\u00fc\u00dfe"))

    out.append(raw("thunderbird flowed",
                   "MIME-Version: 1.0\nUser-Agent: Mozilla/5.0 Thunderbird/115.0\n"
                   "Content-Type: text/plain; charset=UTF-8; format=flowed\nContent-Transfer-Encoding: 8bit\n\n"
                   "Hi Bob, this sentence is long enough that the client wrapped it \n"
                   "at seventy-two columns for the wire.\n\nOn 1 May, Sam wrote:\n> Lunch at \n> noon?\n\n-- \n"
                   "Jane\n.\nFrom the desk\n",
                   "Hi Bob, this sentence is long enough that the client wrapped it at seventy-two columns for the "
                   "wire.\r\n\r\nOn 1 May, Sam wrote:\r\n> Lunch at noon?\r\n\r\n-- \r\nJane\r\n.\r\nFrom the desk"))

    out.append(raw("apple delsp",
                   "Mime-Version: 1.0 (Mac OS X Mail 16.0)\n"
                   "Content-Type: text/plain;\n\tcharset=us-ascii;\n\tformat=flowed;\n\tdelsp=yes\n"
                   "Content-Transfer-Encoding: 7bit\n\nSupercalifragilistic\n"
                   "expialidocious words run on \nacross lines.\n",
                   "Supercalifragilistic\r\nexpialidocious words run onacross lines."))

    out.append(raw("outlook alternative",
                   "MIME-Version: 1.0\nX-Mailer: Microsoft Outlook 16.0\n"
                   "Content-Type: multipart/alternative;\n\tboundary=\"----=_NextPart_000_0001_01DA0000.00000000\"\n\n"
                   "This is a multipart message in MIME format.\n\n"
                   "------=_NextPart_000_0001_01DA0000.00000000\n"
                   "Content-Type: text/plain;\n\tcharset=\"iso-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "Caf=E9 at 10? A very long line that Outlook breaks with a soft line break so =\n"
                   "that it fits.\n\n"
                   "------=_NextPart_000_0001_01DA0000.00000000\n"
                   "Content-Type: text/html;\n\tcharset=\"iso-8859-1\"\nContent-Transfer-Encoding: quoted-printable\n\n"
                   "<html><head><style>p {margin:0}</style></head><body><p>Caf=E9</p></body></html>\n\n"
                   "------=_NextPart_000_0001_01DA0000.00000000--\n",
                   "Caf\u00e9 at 10? A very long line that Outlook breaks with a soft line break so that it fits."))

    out.append(raw("html only",
                   "MIME-Version: 1.0\nContent-Type: text/html; charset=\"utf-8\"\n"
                   "Content-Transfer-Encoding: quoted-printable\n\n"
                   "<div dir=3D\"ltr\">Sch=C3=B6n <b>bold</b></div>\n",
                   "Sch\u00f6n bold"))

    out.append(raw("=?UTF-8?B?4oI=?= =?UTF-8?B?rDU=?= =?utf-8*en?Q?_caf=C3=A9?=",
                   "Content-Type: text/plain\n\nsplit words\n", "split words",
                   subject_text="\u20ac5 caf\u00e9"))

    out.append(raw("broken escapes",
                   "MIME-Version: 1.0\ncontent-type: TEXT/PLAIN; CHARSET=x-unknown-set\n"
                   "CONTENT-TRANSFER-ENCODING: quoted-printable\n\n"
                   "50=ZZ% =3D fifty, caf=E9\n", "50=ZZ% = fifty, caf\u00e9"))

    out.append(raw("nested mixed",
                   "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n"
                   "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
                   "--inner\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 7bit\n\n"
                   "inner plain\n--inner\nContent-Type: text/html\n\n<p>inner html</p>\n--inner--\n"
                   "--outer\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n"
                   "Content-Disposition: inline; filename*=utf-8''%E2%82%AC.png\n\niVBORw0KGgo=\n--outer--\n",
                   "inner plain"))
    return out


def write(directory):
    listing = []
    for number, case in enumerate(cases()):
        name = "%02d.eml" % number
        with open(os.path.join(directory, name), "wb") as out:
            out.write(case["bytes"])
        listing.append({"file": name, "subject": case["subject"], "text": case["text"],
                        "subjectText": case["subjectText"], "fromName": case["fromName"],
                        "content": case["content"]})
    with open(os.path.join(directory, "cases.json"), "w", encoding="utf-8") as out:
        json.dump(listing, out)


def send(port):
    with smtplib.SMTP("127.0.0.1", port, timeout=30) as smtp:
        for case in cases():
            if "message" in case:
                smtp.send_message(case["message"], from_addr="jane@x.test", to_addrs=["bob@dom.test"])
            else:
                smtp.sendmail("jane@x.test", ["bob@dom.test"], case["bytes"])


def main():
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        send(int(sys.argv[2]))


if __name__ == "__main__":
    main()
