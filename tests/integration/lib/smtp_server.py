"""An outgoing-mail server for the sender tests, built on aiosmtpd and run in
a thread of the test: EHLO, STARTTLS or implicit TLS with a certificate of
the test CA, AUTH PLAIN and LOGIN, SIZE, and answers the test chooses.

    server = SmtpServer(tls="starttls", cert=pki.good, users={"ann": "secret"})
    with server:
        ...            # server.port, server.messages, server.refuse(...)

Each message received is a Received(sender, recipients, data, login, tls)
with data the bytes after the server's un-stuffing, exactly as the client
meant them.
"""
import asyncio
import collections
import logging
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from local_agent import free_ports

# Refused handshakes and dropped sessions are what the tests ask for.
logging.getLogger("mail.log").setLevel(logging.CRITICAL)
warnings.filterwarnings("ignore", module="aiosmtpd")

Received = collections.namedtuple("Received", "sender recipients data login tls")


class _Handler:
    def __init__(self, owner):
        self.owner = owner

    async def handle_MAIL(self, server, session, envelope, address, options):
        answer = self.owner._answer("mail", address)
        if answer == "drop":
            server.transport.close()
            return "421 closing"
        if answer:
            return answer
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        answer = self.owner._answer("rcpt", address)
        if answer == "drop":
            server.transport.close()
            return "421 closing"
        if answer:
            return answer
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.owner.delay:
            await asyncio.sleep(self.owner.delay)
        answer = self.owner._answer("data", None)
        if answer == "drop":
            server.transport.close()
            return "421 closing"
        if answer:
            return answer
        login = session.auth_data.login.decode() if session.auth_data else None
        with self.owner._lock:
            self.owner.messages.append(Received(envelope.mail_from, list(envelope.rcpt_tos),
                                                bytes(envelope.original_content), login,
                                                server.transport.get_extra_info("ssl_object")
                                                is not None))
        return "250 2.0.0 queued as %d" % len(self.owner.messages)


class SmtpServer:
    """tls: "none", "starttls" (offered, and required before AUTH) or
    "implicit"; cert: (certificate file, key file); users: log-ins that AUTH
    accepts (none: AUTH is not offered); mechanisms: the AUTH mechanisms
    offered; size: the SIZE limit announced (0: none)."""

    def __init__(self, tls="none", cert=None, users=None, mechanisms=("PLAIN", "LOGIN"),
                 size=0):
        self.port = free_ports(1)[0]
        self.messages = []
        self.logins = []
        self._lock = threading.Lock()
        self._answers = {}
        self.users = users or {}
        self.delay = 0  # seconds each DATA is answered late
        context = None
        if cert:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(*cert)
        kwargs = dict(hostname="127.0.0.1", port=self.port, data_size_limit=size,
                      # With implicit TLS the server does not know the session is
                      # encrypted; only STARTTLS must come before AUTH. Without
                      # users AUTH is not offered at all.
                      auth_require_tls=tls == "starttls" or not users, decode_data=False,
                      auth_exclude_mechanism=[m for m in ("PLAIN", "LOGIN")
                                              if m not in mechanisms])
        if users:
            kwargs["authenticator"] = self._authenticate
            kwargs["auth_required"] = True
        if tls == "starttls":
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = True
        elif tls == "implicit":
            kwargs["ssl_context"] = context
        self._controller = Controller(_Handler(self), **kwargs)

    def _authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and self.users.get(auth_data.login.decode()) == auth_data.password.decode())
        with self._lock:
            self.logins.append((mechanism, auth_data.login.decode(), ok))
        return AuthResult(success=ok, auth_data=auth_data)

    def answer(self, stage, reply, address=None):
        """From now on answers stage ("mail", "rcpt", "data") with reply (an
        SMTP reply line, or "drop" to close the connection); for "rcpt" only
        for address when given. None goes back to accepting."""
        with self._lock:
            self._answers[(stage, address)] = reply

    def _answer(self, stage, address):
        with self._lock:
            return self._answers.get((stage, address)) or self._answers.get((stage, None))

    def received(self):
        with self._lock:
            return list(self.messages)

    def __enter__(self):
        self._controller.start()
        return self

    def __exit__(self, *exc):
        self._controller.stop()
        return False
