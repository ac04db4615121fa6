#!/usr/bin/python3
# A real SMTP server for the mail tests: python3-aiosmtpd on 127.0.0.1.
#   smtp_server.py PORT OUTDIR MODE [USER PASSWORD]
# MODE: accept (any client), auth (AUTH with USER and PASSWORD required), refuse (every
# recipient refused). Each message accepted becomes OUTDIR/message-N.json (envelope, login,
# content); OUTDIR/ready appears once the server listens.
import asyncio
import os
import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, out, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
user = sys.argv[4].encode() if len(sys.argv) > 4 else b""
password = sys.argv[5].encode() if len(sys.argv) > 5 else b""
count = 0


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "refuse":
            return "550 5.7.1 Relaying denied"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        login = getattr(session, "login_data", None) or b""
        record = {"from": envelope.mail_from.encode(), "to": "".join(a + "\n" for a in envelope.rcpt_tos).encode(),
                  "login": login, "content": envelope.content}
        path = os.path.join(out, "message-%d" % count)
        os.mkdir(path + ".tmp")
        for name, data in record.items():
            with open(os.path.join(path + ".tmp", name), "wb") as f:
                f.write(data)
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticate,
                        auth_required=(mode == "auth"), auth_require_tls=False)
controller.start()
open(os.path.join(out, "ready"), "w").close()
signal.sigwait({signal.SIGTERM, signal.SIGINT})
controller.stop()
