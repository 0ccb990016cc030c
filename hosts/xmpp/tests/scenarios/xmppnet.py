"""The pieces the XMPP scenarios stand on: a throwaway federation of two prosody servers on
127.0.0.1 (one domain each, linked server to server with certificates of a CA made for the run),
accounts and rosters made before the servers start, velmora-xmpp processes driven through their
console, and a slixmpp contact.

No name query leaves the machine: each server resolves through unbound with a hosts file of the
run, one SRV record for its peer's server-to-server port and a default zone that refuses every
other name."""

import asyncio
import base64
import http.server
import os
import re
import ssl
import subprocess
import sys
import threading
import time

import slixmpp  # python3-slixmpp, the third-party client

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
    # The upload service's largest file and what one user may upload a day, in bytes; larger
    # files go by Jingle.
    upload_size_limit = 1024 * 1024
    upload_daily_quota = 1024 * 1024 * 1024
    # How much the server reads from a connection at a time; None: prosody's own (4 KiB, with a
    # pause of about a millisecond while TLS holds more, which keeps an upload to a few MiB/s).
    read_size = None

    stop_timeout = 10

    def __init__(self, workdir, registry, ca, domain):
        super().__init__(registry)
        self.domain = domain
        self.upload_domain = f"upload.{domain}"
        self.proxy_domain = f"proxy.{domain}"
        self.proxy = True  # the bytestream proxy (mod_proxy65) runs
        self.dir = os.path.join(workdir, domain)
        os.makedirs(os.path.join(self.dir, "data"))
        self.config = os.path.join(self.dir, "prosody.cfg.lua")
        self.log = os.path.join(self.dir, "prosody.log")
        self.c2s_port = free_port()
        self.s2s_port = free_port()
        self.https_port = free_port()
        self.proxy_port = free_port()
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
        settings = "run_as_root = true\n" if os.geteuid() == 0 else ""
        if self.read_size:
            settings += f"network_default_read_size = {self.read_size}\n"
        ssl = f"certificate = {lua_string(self.cert)}, key = {lua_string(self.key)}"
        config = f"""-- A throwaway server of one test run.
{settings}pidfile = {lua_string(os.path.join(self.dir, "prosody.pid"))}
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
proxy65_ports = {{ {self.proxy_port} }}
proxy65_interfaces = {{ "127.0.0.1" }}

VirtualHost {lua_string(self.domain)}
  ssl = {{ {ssl} }}

Component {lua_string(self.upload_domain)} "http_file_share"
  ssl = {{ {ssl} }}
  http_host = "127.0.0.1"
  http_external_url = "https://127.0.0.1:{self.https_port}/"
  http_file_share_size_limit = {self.upload_size_limit}
  http_file_share_daily_quota = {self.upload_daily_quota}
  http_file_share_expires_after = {self.RETENTION_SECONDS}
"""
        if self.proxy:
            config += f"""
Component {lua_string(self.proxy_domain)} "proxy65"
  proxy65_address = "127.0.0.1"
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
        ports = [self.c2s_port, self.s2s_port, self.https_port]
        self.wait_listening(ports + ([self.proxy_port] if self.proxy else []), 20,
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


class PlainContact:
    """A slixmpp client on a thread of its own: sends chat messages, collects those that
    arrive, asks the upload service for slots, and offers files by Jingle in band."""

    def __init__(self, jid, password, port, ca_file):
        self.jid = jid
        self.messages = []  # (bare sender, body, oob url)
        self.changed = threading.Condition()
        self.online = threading.Event()
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self._run, args=(password, port, ca_file),
                                       daemon=True)
        self.thread.start()
        if not self.online.wait(20):
            raise AssertionError(f"{jid} did not sign in")

    def _run(self, password, port, ca_file):
        asyncio.set_event_loop(self.loop)
        self.client = slixmpp.ClientXMPP(self.jid, password)
        self.client.ca_certs = ca_file
        self.client.register_plugin("xep_0066")
        self.client.register_plugin("xep_0363")
        self.jingle = []  # the Jingle iqs that arrived: (action, sid)
        self.client.register_handler(slixmpp.xmlstream.handler.Callback(
            "jingle", slixmpp.xmlstream.matcher.MatchXPath(
                "{jabber:client}iq/{urn:xmpp:jingle:1}jingle"), self._jingle))
        self.client.add_event_handler("session_start", self._started)
        self.client.add_event_handler("message", self._message)
        self.client.connect(("127.0.0.1", port))
        self.loop.run_forever()

    async def _started(self, _event):
        self.client.send_presence()
        await self.client.get_roster()
        self.online.set()

    def _message(self, message):
        if message["type"] not in ("chat", "normal"):
            return
        with self.changed:
            self.messages.append((message["from"].bare, message["body"], message["oob"]["url"]))
            self.changed.notify_all()

    def _jingle(self, iq):
        element = iq.xml.find("{urn:xmpp:jingle:1}jingle")
        iq.reply().send()
        with self.changed:
            self.jingle.append((element.get("action"), element.get("sid")))
            self.changed.notify_all()

    def wait_jingle(self, action, sid, timeout=30):
        deadline = time.time() + timeout
        with self.changed:
            while (action, sid) not in self.jingle:
                remaining = deadline - time.time()
                if remaining <= 0:
                    raise AssertionError(f"{self.jingle_to}: no {action} for {sid}; got "
                                         f"{self.jingle[-5:]!r}")
                self.changed.wait(min(remaining, 0.5))

    def iq_set(self, to, xml, timeout=30):
        """Sends an iq of type set with the XML as its child; the answer's type."""
        async def send():
            iq = self.client.make_iq_set(ito=to)
            iq.append(slixmpp.xmlstream.ET.fromstring(xml))
            try:
                return (await iq.send(timeout=timeout))["type"]
            except slixmpp.exceptions.IqError as error:
                return error.iq["type"]
        return asyncio.run_coroutine_threadsafe(send(), self.loop).result(timeout + 5)

    def offer_in_band(self, to, sid, name, data, declared_size, declared_hash, transport=None):
        """Offers a file by Jingle with an in-band transport (or another one), and once it is
        accepted sends data in blocks of 4096 bytes and closes."""
        self.jingle_to = to
        transport = transport or (f"<transport xmlns='urn:xmpp:jingle:transports:ibb:1' "
                                  f"sid='{sid}-ibb' block-size='4096'/>")
        answer = self.iq_set(to, f"""<jingle xmlns='urn:xmpp:jingle:1' action='session-initiate'
            initiator='{self.client.boundjid.full}' sid='{sid}'><content creator='initiator'
            name='f' senders='initiator'><description
            xmlns='urn:xmpp:jingle:apps:file-transfer:5'><file><name>{name}</name>
            <size>{declared_size}</size><hash xmlns='urn:xmpp:hashes:2'
            algo='sha-256'>{declared_hash}</hash></file></description>{transport}</content>
            </jingle>""")
        assert answer == "result", answer
        if data is None:
            return
        self.wait_jingle("session-accept", sid)
        ibb = "http://jabber.org/protocol/ibb"
        assert self.iq_set(to, f"<open xmlns='{ibb}' sid='{sid}-ibb' block-size='4096' "
                               f"stanza='iq'/>") == "result"
        for seq, start in enumerate(range(0, len(data), 4096)):
            block = base64.b64encode(data[start:start + 4096]).decode()
            if self.iq_set(to, f"<data xmlns='{ibb}' sid='{sid}-ibb' seq='{seq}'>{block}"
                               f"</data>") != "result":
                break  # the receiver cut the stream
        self.iq_set(to, f"<close xmlns='{ibb}' sid='{sid}-ibb'/>")

    def send(self, to, body, url=None):
        def send():
            message = self.client.make_message(mto=to, mbody=body, mtype="chat")
            if url:
                message["oob"]["url"] = url
            message.send()
        self.loop.call_soon_threadsafe(send)

    def upload_slot(self, service, name, size, timeout=30):
        """An upload slot of the service for a file: (PUT URL, its headers as (name, value)
        pairs, GET URL)."""
        async def ask():
            return await self.client["xep_0363"].request_slot(
                service, name, size, "application/octet-stream", timeout=timeout)
        answer = asyncio.run_coroutine_threadsafe(ask(), self.loop).result(timeout + 5)
        slot = answer["http_upload_slot"]
        headers = [(header["name"], header["value"]) for header in slot["put"]["headers"]]
        return slot["put"]["url"], headers, slot["get"]["url"]

    def wait_message(self, sender, predicate, timeout=30, what="a message"):
        deadline = time.time() + timeout
        with self.changed:
            while True:
                for index, (who, body, url) in enumerate(self.messages):
                    if who == sender and predicate(body):
                        del self.messages[:index + 1]
                        return body, url
                remaining = deadline - time.time()
                if remaining <= 0:
                    raise AssertionError(f"{self.jid}: no {what} from {sender} within {timeout} s;"
                                         f" got {self.messages[-5:]!r}")
                self.changed.wait(min(remaining, 0.5))

    def stop(self):
        async def sign_off():
            await self.client.disconnect(wait=1.0)
            # slixmpp leaves its stream tasks waiting; they end here, not at the exit.
            others = [task for task in asyncio.all_tasks(self.loop)
                      if task is not asyncio.current_task()]
            for task in others:
                task.cancel()
            await asyncio.gather(*others, return_exceptions=True)
            self.loop.stop()
        try:
            asyncio.run_coroutine_threadsafe(sign_off(), self.loop).result(5)
        except Exception:
            self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)
class Libervia:
    """Libervia (libervia-backend and libervia-cli, Debian packages) as a third-party client:
    its backend on a session D-Bus of its own, with a home folder of the run, signed in to one
    account through the run's server, trusting the run's CA. Commands of its CLI run against
    that bus."""

    def __init__(self, workdir, registry, ca, jid, password, server):
        self.jid = jid
        self.profile = jid.split("@")[0]
        self.dir = os.path.join(workdir, "libervia")
        self.received = os.path.join(self.dir, "received")
        os.makedirs(self.received)
        self.bus = ServerProcess(registry)
        self.backend = ServerProcess(registry)
        self.backend.stop_timeout = 15
        self.log = os.path.join(self.dir, "backend.log")
        socket_path = os.path.join(self.dir, "bus")
        self.env = {
            "HOME": self.dir, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={socket_path}",
            # OpenSSL's default trust, which the backend's TLS uses, is the run's CA alone.
            "SSL_CERT_FILE": ca.cert,
            # Mends Libervia 0.9.0's reading of XEP-0300 hashes (see the file).
            "PYTHONPATH": os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "libervia_shim"),
        }
        self.bus.launch(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                         f"--address=unix:path={socket_path}"], env=self.env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while not os.path.exists(socket_path):
            if time.time() > deadline:
                raise AssertionError("the session D-Bus for Libervia did not start")
            time.sleep(0.1)
        out = open(self.log, "a")
        self.backend.launch(["/usr/bin/python3", "/usr/bin/libervia-backend", "fg"], env=self.env,
                            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._wait_log("Backend is ready", 60)
        self.cli("profile", "create", "-j", jid, "-x", password, "-p", "", self.profile)
        self.cli("param", "set", "-p", self.profile, "Connection", "Force server", "127.0.0.1")
        self.cli("param", "set", "-p", self.profile, "Connection", "Force port",
                 str(server.c2s_port))
        self.cli("profile", "connect", "-p", self.profile, "-c")
        self.receiving = None

    def _wait_log(self, text, timeout):
        deadline = time.time() + timeout
        while True:
            with open(self.log, errors="replace") as log:
                if text in log.read():
                    return
            if time.time() > deadline or self.backend.process.poll() is not None:
                raise AssertionError(f"Libervia: no '{text}' (see {self.log})")
            time.sleep(0.2)

    def cli(self, *args, stdin=None, timeout=60):
        result = subprocess.run(["/usr/bin/libervia-cli", *args], env=self.env, input=stdin,
                                capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError(f"libervia-cli {' '.join(args)} failed ({result.returncode}):"
                                 f" {result.stdout[-2000:]}{result.stderr[-2000:]}")
        return result.stdout

    def send(self, to, body):
        self.cli("message", "send", "-p", self.profile, to, stdin=body)

    def receive_from(self, sender):
        """Starts "li file receive", which accepts one file offered by sender."""
        log = open(os.path.join(self.dir, "receive.log"), "a")
        self.receiving = subprocess.Popen(
            ["/usr/bin/libervia-cli", "file", "receive", "-p", self.profile, "--path",
             self.received, sender], env=self.env, stdout=log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        self.bus.registry.add(self.receiving.pid)

    def wait_received(self, timeout):
        """Waits for "li file receive" to end; its exit status."""
        try:
            return self.receiving.wait(timeout)
        finally:
            if self.receiving.poll() is None:
                self.receiving.kill()
                self.receiving.wait(5)
            self.bus.registry.remove(self.receiving.pid)

    def stop(self):
        if self.receiving and self.receiving.poll() is None:
            self.receiving.kill()
            self.receiving.wait(5)
        self.backend.stop()
        self.bus.stop()
