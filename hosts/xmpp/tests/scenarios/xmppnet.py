"""The pieces the XMPP scenarios stand on: a throwaway federation of two prosody servers on
127.0.0.1 (one domain each, linked server to server with certificates of a CA made for the run),
accounts and rosters made before the servers start, and velmora-xmpp processes driven through
their console.

No name query leaves the machine: each server resolves through unbound with a hosts file of the
run, one SRV record for its peer's server-to-server port and a default zone that refuses every
other name."""

import http.server
import os
import re
import ssl
import subprocess
import sys
import threading
import time

# The pieces both network hosts' scenarios share.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tests", "scenarios"))
from scenariokit import (  # noqa: E402,F401
    ProcessRegistry, ServerProcess, ServiceHost, VelmoraHost, expect_refused, free_port,
    refusable_secrets, report, run_in_order, scenario_arguments, two_shares, write)


class CertificateAuthority:
    """A CA for this run and server certificates signed by it."""

    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "ca")
        os.makedirs(self.dir)
        self.cert = os.path.join(self.dir, "ca.pem")
        self.key = os.path.join(self.dir, "ca.key")
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                      "-keyout", self.key, "-out", self.cert, "-subj", "/CN=Velmora test CA",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def _openssl(self, *args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    def issue(self, name, dns_names):
        key = os.path.join(self.dir, f"{name}.key")
        request = os.path.join(self.dir, f"{name}.csr")
        cert = os.path.join(self.dir, f"{name}.pem")
        extensions = os.path.join(self.dir, f"{name}.ext")
        with open(extensions, "w") as out:
            names = ",".join([f"DNS:{dns}" for dns in dns_names] + ["IP:127.0.0.1"])
            out.write(f"subjectAltName={names}\nextendedKeyUsage=serverAuth,clientAuth\n")
        self._openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                      "-out", request, "-subj", f"/CN={dns_names[0]}")
        self._openssl("x509", "-req", "-in", request, "-CA", self.cert, "-CAkey", self.key,
                      "-CAcreateserial", "-days", "2", "-out", cert, "-extfile", extensions)
        os.chmod(key, 0o644)  # a throwaway key of this run, readable by the server's user
        return cert, key


def lua_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def storage_name(text):
    """How prosody's file storage encodes a host or user name in a path."""
    return re.sub(r"[^a-zA-Z0-9]", lambda m: "%%%02x" % ord(m.group(0)), text)


class Prosody(ServerProcess):
    """One prosody server in the foreground for one domain, its configuration, data and log in
    a folder of its own."""

    RETENTION_SECONDS = 3600  # how long uploaded files stay readable in this configuration

    stop_timeout = 10

    def __init__(self, workdir, registry, ca, domain):
        super().__init__(registry)
        self.domain = domain
        self.upload_domain = f"upload.{domain}"
        self.dir = os.path.join(workdir, domain)
        os.makedirs(os.path.join(self.dir, "data"))
        self.config = os.path.join(self.dir, "prosody.cfg.lua")
        self.log = os.path.join(self.dir, "prosody.log")
        self.c2s_port = free_port()
        self.s2s_port = free_port()
        self.https_port = free_port()
        self.cert, self.key = ca.issue(domain, [domain, self.upload_domain])
        self.ca = ca
        self.peers = []

    def federate(self, peer):
        self.peers.append(peer)

    def write_config(self):
        hosts = os.path.join(self.dir, "hosts")
        with open(hosts, "w") as out:
            for server in [self] + self.peers:
                out.write(f"127.0.0.1 {server.domain} {server.upload_domain}\n")
        # lunbound takes one text per option (a table of several crashes prosody 0.12.3), so
        # a server has one peer: the federation of the tests is two domains.
        assert len(self.peers) == 1, "one peer per server"
        peer = self.peers[0]
        local_data = f"_xmpp-server._tcp.{peer.domain}. 60 IN SRV 0 5 {peer.s2s_port} {peer.domain}."
        run_as_root = "run_as_root = true\n" if os.geteuid() == 0 else ""
        ssl = f"certificate = {lua_string(self.cert)}, key = {lua_string(self.key)}"
        config = f"""-- A throwaway server of one test run.
{run_as_root}pidfile = {lua_string(os.path.join(self.dir, "prosody.pid"))}
data_path = {lua_string(os.path.join(self.dir, "data"))}
log = {{ {{ levels = {{ min = "info" }}, to = "file", filename = {lua_string(self.log)} }} }}
interfaces = {{ "127.0.0.1" }}
c2s_ports = {{ {self.c2s_port} }}
c2s_direct_tls_ports = {{ }}
s2s_ports = {{ {self.s2s_port} }}
s2s_direct_tls_ports = {{ }}
http_ports = {{ }}
https_ports = {{ {self.https_port} }}
http_interfaces = {{ "127.0.0.1" }}
https_interfaces = {{ "127.0.0.1" }}
https_ssl = {{ {ssl} }}
ssl = {{ cafile = {lua_string(self.ca.cert)} }}
c2s_require_encryption = true
s2s_require_encryption = true
s2s_secure_auth = true
authentication = "internal_hashed"
storage = "internal"
use_dns = true
unbound = {{
  resolvconf = false,
  hoststxt = {lua_string(hosts)},
  options = {{
    ["local-zone:"] = ". refuse",
    ["local-data:"] = {lua_string(local_data)},
  }},
}}
modules_enabled = {{
  "roster", "saslauth", "tls", "dialback", "disco", "carbons", "ping", "posix", "offline",
}}
modules_disabled = {{ "s2s_bidi" }}

VirtualHost {lua_string(self.domain)}
  ssl = {{ {ssl} }}

Component {lua_string(self.upload_domain)} "http_file_share"
  ssl = {{ {ssl} }}
  http_host = "127.0.0.1"
  http_external_url = "https://127.0.0.1:{self.https_port}/"
  http_file_share_size_limit = 64 * 1024 * 1024
  http_file_share_daily_quota = 1024 * 1024 * 1024
  http_file_share_expires_after = {self.RETENTION_SECONDS}
"""
        with open(self.config, "w") as out:
            out.write(config)

    def register(self, user, password):
        subprocess.run(["prosodyctl", "--config", self.config, "register", user, self.domain,
                        password], check=True, capture_output=True, timeout=30)

    def write_roster(self, user, contacts):
        """Approved subscriptions, written into the server's storage before it starts (prosody
        0.12's prosodyctl has no roster command)."""
        folder = os.path.join(self.dir, "data", storage_name(self.domain), "roster")
        os.makedirs(folder, exist_ok=True)
        items = "".join(f'  [{lua_string(jid)}] = {{ subscription = "both", groups = {{}} }};\n'
                        for jid in contacts)
        with open(os.path.join(folder, storage_name(user) + ".dat"), "w") as out:
            out.write("return {\n" + items + "  [false] = { version = 1 };\n};\n")

    def start(self):
        log = open(os.path.join(self.dir, "stdout.log"), "a")
        self.launch(["prosody", "-F", "--config", self.config], stdout=log,
                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.wait_listening([self.c2s_port, self.s2s_port, self.https_port], 20,
                            f"prosody for {self.domain} (see {self.log})")



class FileServer:
    """A small HTTPS server of the run (certificate of the run's CA, which the hosts trust with
    --ca) that answers downloads the way a broken or hostile server would. The first segment of
    a path picks the answer:

      whole       the file, 2000 bytes
      dribble     declares 100000 bytes and sends 3 a second
      redirect    a 302 to another path, with a 44-byte body of its own
      missing     a 404 with a body
      cut         declares 100000 bytes, sends 5000 and closes
      declared    declares and sends 2 MiB
      undeclared  sends 2 MiB without declaring a length (the end is the closed connection)
      held        declares 100000 bytes, sends 1000, then nothing until released

    It notes each path asked for and how many body bytes it had sent when its answer ended."""

    WHOLE = bytes(range(250)) * 8
    REDIRECT_BODY = b"<html><body>moved elsewhere</body></html>\r\n\r\n"[:44]

    def __init__(self, ca):
        cert, key = ca.issue("files", ["files.test"])
        self.port = free_port()
        self.asked = []
        self.ended = {}
        self.changed = threading.Condition()
        self.released = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_args):
                pass

            def do_GET(self):
                with owner.changed:
                    owner.asked.append(self.path)
                    owner.changed.notify_all()
                sent = 0
                try:
                    sent = owner._answer(self)
                except OSError as error:  # the host hung up: what it had is what was sent
                    sent = getattr(error, "velmora_sent", sent)
                finally:
                    with owner.changed:
                        owner.ended[self.path] = sent
                        owner.changed.notify_all()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}/{path}"

    def _answer(self, request):
        kind = request.path.strip("/").split("/")[0]
        progress = {"sent": 0}

        def head(status, length=None, extra=()):
            request.send_response(status)
            request.send_header("Content-Type", "application/octet-stream")
            if length is not None:
                request.send_header("Content-Length", str(length))
            for name, value in extra:
                request.send_header(name, value)
            request.end_headers()

        def body(data):
            try:
                request.wfile.write(data)
                request.wfile.flush()
            except OSError as error:
                error.velmora_sent = progress["sent"]
                raise
            progress["sent"] += len(data)

        if kind == "whole":
            head(200, len(self.WHOLE))
            body(self.WHOLE)
        elif kind == "dribble":
            head(200, 100000)
            while progress["sent"] < 100000 and not self.released.is_set():
                body(b"abc")
                time.sleep(1)
        elif kind == "redirect":
            head(302, len(self.REDIRECT_BODY), [("Location", self.url("whole/elsewhere.bin"))])
            body(self.REDIRECT_BODY)
        elif kind == "missing":
            head(404, 9)
            body(b"not here\n")
        elif kind == "cut":
            head(200, 100000)
            body(b"x" * 5000)
        elif kind in ("declared", "undeclared"):
            head(200, 2 * 1024 * 1024 if kind == "declared" else None)
            for _ in range(32):
                body(b"y" * 65536)
        elif kind == "held":
            head(200, 100000)
            body(b"z" * 1000)
            self.released.wait(300)
        else:
            head(404, 0)
        return progress["sent"]

    def wait_asked(self, path, timeout=30):
        """Waits until the path has been asked for."""
        deadline = time.time() + timeout
        with self.changed:
            while "/" + path not in self.asked:
                remaining = deadline - time.time()
                if remaining <= 0:
                    raise AssertionError(f"nobody asked the file server for {path}")
                self.changed.wait(min(remaining, 0.5))

    def has_ended(self, path):
        with self.changed:
            return "/" + path in self.ended

    def stop(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()
