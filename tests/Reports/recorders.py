#!/usr/bin/env python3
"""Loopback servers for the report tests, started by the Windows test programs under Wine.

    recorders.py http FOLDER [--port N] [--tls] [--delay-first SECONDS]
    recorders.py smtp FOLDER [--port N] [--starttls]

Each listens on 127.0.0.1, writes its port to FOLDER/<kind>.port once it accepts connections and
appends one JSON line per request or message to FOLDER/<kind>.jsonl. The HTTP recorder answers
every request with 204. A certificate for TLS is made in FOLDER at start. Each stops by itself:
when FOLDER is gone (the test has ended), after 60 s without a connection, or after 300 s.
"""
import argparse
import asyncio
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

IDLE_LIMIT = 60
LIFE_LIMIT = 300


class Journal:
    def __init__(self, folder, kind):
        self.folder = folder
        self.kind = kind
        self.lock = threading.Lock()
        self.started = self.active = time.monotonic()

    def path(self, suffix):
        return os.path.join(self.folder, self.kind + suffix)

    def touch(self):
        self.active = time.monotonic()

    def record(self, entry):
        with self.lock:
            self.touch()
            with open(self.path(".jsonl"), "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

    def publish_port(self, port):
        temporary = self.path(".port.tmp")
        with open(temporary, "w") as out:
            out.write(str(port))
        os.replace(temporary, self.path(".port"))

    def wait_for_end(self):
        while True:
            time.sleep(0.2)
            now = time.monotonic()
            if not os.path.isdir(self.folder) or now - self.active > IDLE_LIMIT or now - self.started > LIFE_LIMIT:
                return


def make_certificate(folder):
    cert, key = os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run_http(args, journal):
    delays = [args.delay_first]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            journal.record({"method": self.command, "path": self.path, "headers": list(self.headers.items()),
                            "body": body.decode("latin-1"), "client_port": self.client_address[1]})
            delay = delays.pop() if delays else 0
            if delay:
                time.sleep(delay)
            self.send_response(204)
            self.end_headers()

        do_POST = do_GET = handle_any

        def log_message(self, *_):
            pass

    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            connection, address = self.socket.accept()
            journal.touch()
            if not args.tls:
                return connection, address
            journal.record({"tls_connection": address[1]})
            # A client that refuses the certificate may keep the socket open: never wait long.
            connection.settimeout(5)
            try:
                secure = tls.wrap_socket(connection, server_side=True)
                secure.settimeout(None)
                return secure, address
            except (ssl.SSLError, OSError) as error:
                journal.record({"tls_refused": str(error)})
                connection.close()
                raise

    tls = make_certificate(args.folder) if args.tls else None
    server = Server(("127.0.0.1", args.port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    journal.publish_port(server.server_address[1])
    journal.wait_for_end()
    server.shutdown()


def run_smtp(args, journal):
    from aiosmtpd.controller import Controller

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            journal.touch()
            session.host_name = hostname
            return responses

        async def handle_DATA(self, server, session, envelope):
            journal.record({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                            "tls": session.ssl is not None, "content": envelope.content.decode("latin-1")})
            return "250 Message accepted"

    port = args.port or free_port()
    tls = make_certificate(args.folder) if args.starttls else None
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=tls,
                            data_size_limit=64 * 1024 * 1024)
    controller.start()
    journal.publish_port(port)
    journal.wait_for_end()
    controller.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["http", "smtp"])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--delay-first", type=float, default=0)
    args = parser.parse_args()
    journal = Journal(args.folder, args.kind)
    (run_http if args.kind == "http" else run_smtp)(args, journal)


if __name__ == "__main__":
    sys.exit(main())
