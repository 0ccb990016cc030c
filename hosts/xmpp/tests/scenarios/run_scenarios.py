#!/usr/bin/python3
"""velmora-xmpp on a real XMPP federation: two prosody servers on 127.0.0.1, one domain each,
linked server to server. The serving velmora-xmpp signs in on alpha.test, the requesting one on
beta.test; messages and upload URLs cross the federation.

Scenarios, in order (each builds on the state the one before left):
  session       begin, status, dir, a listing sent as a file, cd, get a 6 MiB file; the bytes
                downloaded from the upload URLs equal the originals
  refusals      a contact not in the serving user's contact list is refused; a second contact
                and then one of the same name on the other domain are told the server is in use
  unasked       a URL offered by a contact the requesting host did not ask is not downloaded
  reconnect     the serving server is killed and restarted mid-session; the host signs in again
                and the session goes on
  plain         a python3-slixmpp client without the plug-in browses with "!" commands and
                downloads a file from the URL it is given, byte for byte
  side-by-side  a third host downloads from a link that dribbles 3 bytes a second while the
                serving host's file reaches it; the dribble is cut as too slow
  refused       a redirect, a 404, a body cut short and files over --max-download-mib are
                failures with their reason, and nothing of them is saved
  quit          a /quit and a SIGTERM during downloads (one beyond --max-transfers refused)
                leave nothing in the received folder
  flood         that client floods the serving host with "!help" while another contact's
                "!help" is answered within a bound; the flooder is told to slow down once and
                the host's memory stays bounded
  service       the host as its system unit runs it (service.py): a configuration and a
                secret file, no console; bad configurations refused before connecting
"""

import asyncio
import hashlib
import os
import shutil
import re
import signal
import ssl
import sys
import threading
import time
import urllib.request

import service
import xmppnet

import slixmpp  # python3-slixmpp, the third-party client

PASSWORDS = {}


class Federation:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        os.chmod(self.work, 0o755)  # prosody may read its configuration as another user
        self.registry = xmppnet.ProcessRegistry(os.path.join(self.work, "pids"))
        self.share = os.path.join(self.work, "share")
        self.ca = xmppnet.CertificateAuthority(self.work)
        self.alpha = xmppnet.Prosody(self.work, self.registry, self.ca, "alpha.test")
        self.beta = xmppnet.Prosody(self.work, self.registry, self.ca, "beta.test")
        self.alpha.federate(self.beta)
        self.beta.federate(self.alpha)
        self.hosts = []
        self.contacts = []
        self.files = None  # the file server of the transfer scenarios

    def setup(self):
        for server in (self.alpha, self.beta):
            server.write_config()
        accounts = {self.alpha: ["serve", "req", "svc"],
                    self.beta: ["req", "other", "plain", "stranger", "fetch", "watch"]}
        for server, users in accounts.items():
            for user in users:
                password = f"pw-{user}-{server.domain}"
                PASSWORDS[f"{user}@{server.domain}"] = password
                server.register(user, password)
        # The serving user's contact list; "stranger@beta.test" is not in it.
        self.alpha.write_roster("serve", ["req@beta.test", "other@beta.test", "plain@beta.test",
                                          "req@alpha.test", "fetch@beta.test"])
        for user in ("req", "other", "plain", "fetch"):
            self.beta.write_roster(user, ["serve@alpha.test"])
        self.alpha.write_roster("req", ["serve@alpha.test"])
        # The account of the service scenario and its one contact.
        self.alpha.write_roster("svc", [service.CONTACT])
        self.beta.write_roster("watch", [service.ACCOUNT])
        self.alpha.start()
        self.beta.start()
        self.files = xmppnet.FileServer(self.ca)

    def server_of(self, jid):
        return self.alpha if jid.endswith("@alpha.test") else self.beta

    def host(self, name, jid, extra):
        password_file = os.path.join(self.work, f"{name}.password")
        with open(password_file, "w") as out:
            out.write(PASSWORDS[jid] + "\n")
        os.chmod(password_file, 0o600)
        server = self.server_of(jid)
        args = ["--jid", jid, "--password-file", password_file,
                "--server", f"127.0.0.1:{server.c2s_port}", "--ca", self.ca.cert,
                "--state", os.path.join(self.work, name), "--unattended"]
        host = xmppnet.VelmoraHost(self.registry, self.args.binary, name, args + extra, self.work)
        self.hosts.append(host)
        return host

    def known_contact(self, jid):
        """The contact signed in already, else a new one."""
        return next((c for c in self.contacts if c.jid == jid), None) or self.contact(jid)

    def contact(self, jid):
        contact = PlainContact(jid, PASSWORDS[jid], self.server_of(jid).c2s_port, self.ca.cert)
        self.contacts.append(contact)
        return contact

    def stop(self):
        for contact in self.contacts:
            contact.stop()
        for host in self.hosts:
            host.stop()
        if self.files:
            self.files.stop()
        self.alpha.stop()
        self.beta.stop()


class PlainContact:
    """A slixmpp client on a thread of its own: sends chat messages, collects those that
    arrive."""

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

    def send(self, to, body, url=None):
        def send():
            message = self.client.make_message(mto=to, mbody=body, mtype="chat")
            if url:
                message["oob"]["url"] = url
            message.send()
        self.loop.call_soon_threadsafe(send)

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


def make_share(root):
    os.makedirs(os.path.join(root, "Big"))
    os.makedirs(os.path.join(root, "Docs"))
    with open(os.path.join(root, "video.bin"), "wb") as out:
        out.write(os.urandom(6 * 1024 * 1024))
    with open(os.path.join(root, "photo.bin"), "wb") as out:
        out.write(os.urandom(3 * 1024 * 1024 + 17))
    with open(os.path.join(root, "Read Me.txt"), "w", encoding="utf-8") as out:
        out.write("Read me first.\r\n" * 50)
    for index in range(150):
        open(os.path.join(root, "Big", f"entry-with-a-rather-long-name-{index:03d}.dat"), "w").close()


def read(path):
    with open(path, "rb") as source:
        return source.read()


SERVE = "serve@alpha.test"
REQ = "req@beta.test"


def saved_path(host, timeout=60):
    return host.expect(r"^received .* saved as (.*)$", timeout).group(1)


# The scenarios -------------------------------------------------------------------------------


def scenario_session(net, serve, req):
    serve.type("/xdorvo on")
    serve.expect(r"\[notice\] Directory Set")
    serve.expect(r"\[notice\] Server (enabled|Enabled at)")

    req.type("/xclient begin")
    req.expect(rf"^<{SERVE}> Session begun at \d\d:\d\d:\d\d$", 30)
    req.type("/xclient status")
    req.expect(rf"^<{SERVE}> Server is enabled$")
    req.type("/xclient dir")
    req.expect(rf"^<{SERVE}> \[Big\] \[Docs\]\s*$")
    req.expect(rf"^<{SERVE}> photo\.bin,Read Me\.txt,video\.bin$")

    # A listing over 1000 characters comes as the listing file, by its upload URL.
    req.type("/xclient cd Big")
    req.expect(rf"^<{SERVE}> Currently browsing: Z:.*\\Big$")
    req.type("/xclient dir")
    req.expect(rf"^<{SERVE}> Too many files in the directory, sending list\.\.\.$")
    req.expect(rf"^<{SERVE}> https://127\.0\.0\.1:{net.alpha.https_port}/", 30)
    listing = saved_path(req)
    assert read(listing) == read(os.path.join(net.work, "serve", "plugin", "TempList.txt"))
    names = read(listing).decode().split("\r\n")
    assert names[0] == "entry-with-a-rather-long-name-000.dat" and len(names) == 151, names[:3]

    req.type("/xclient cd ..")
    req.expect(rf"^<{SERVE}> Currently browsing: Z:.*share$")
    req.type("/xclient get video.bin")
    req.expect(rf"^<{SERVE}> Downloading file 'video\.bin'$")
    video = saved_path(req)
    assert read(video) == read(os.path.join(net.share, "video.bin")), "video.bin arrived changed"
    assert os.path.basename(video) == "video.bin"
    serve.expect(r"^uploaded 6\.0 MiB to req@beta\.test: video\.bin$")

    # A second copy gets a new name; the first stays as it was.
    req.type("/xclient get VIDEO.BIN")
    second = saved_path(req)
    assert os.path.basename(second) == "video (1).bin", second
    assert read(second) == read(video)
    received = os.listdir(os.path.dirname(video))
    assert sorted(received) == sorted(["TempList.txt", "video.bin", "video (1).bin"]), received


def scenario_refusals(net, serve, req):
    stranger = net.contact("stranger@beta.test")
    stranger.send(SERVE, "\tbegin!Begin session")
    body, _ = stranger.wait_message(SERVE, lambda b: "contact list" in b, what="a refusal")
    assert body.startswith("Sorry, only the contacts"), body
    serve.expect(r"^\*\*\* refused a request from stranger@beta\.test")

    other = net.contact("other@beta.test")
    other.send(SERVE, "\tbegin!Begin session")
    body, _ = other.wait_message(SERVE, lambda b: True, what="an answer")
    assert body == "Sorry, server currently in use", body
    other.send(SERVE, "!dir")
    body, _ = other.wait_message(SERVE, lambda b: True, what="an answer")
    assert body == "Sorry, server currently in use", body

    # The same name as the session's owner, from the other domain: another person.
    namesake = net.host("namesake", "req@alpha.test", ["--chat", SERVE])
    namesake.expect(r"^\*\*\* contact list: 1 contact", 30)
    namesake.type("/xclient end")
    namesake.expect(rf"^<{SERVE}> Sorry, server currently in use$", 30)
    namesake.stop()

    req.type("/xclient status")
    req.expect(rf"^<{SERVE}> Server is enabled$")  # the owner's session is untouched


def scenario_unasked(net, serve, req):
    other = net.known_contact("other@beta.test")
    url = f"https://127.0.0.1:{net.alpha.https_port}/file_share/forged/evil.bin"
    req.mark()
    other.send(REQ, url, url)
    req.expect(r"^\*\*\* ignored the file offered by other@beta\.test: no file was asked", 30)
    assert not any("evil" in name
                   for name in os.listdir(os.path.join(net.work, "req", "received")))


def scenario_reconnect(net, serve, req):
    serve.mark()
    net.alpha.kill()
    serve.expect(r"^\*\*\* disconnected: ", 20)
    serve.expect(r"^\*\*\* reconnecting in \d+ s", 5)
    net.alpha.start()
    serve.expect(r"^\*\*\* signed in as serve@alpha\.test/", 40)
    serve.expect(r"^\*\*\* contact list: ", 20)
    serve.expect(r"^\*\*\* file upload through upload\.alpha\.test", 20)
    req.mark()
    req.type("/xclient status")
    req.expect(rf"^<{SERVE}> Server is enabled$", 40)  # the session and its owner survived
    req.type("/xclient get Read Me.txt")
    readme = saved_path(req)
    assert read(readme) == read(os.path.join(net.share, "Read Me.txt"))
    req.type("/xclient end")
    req.expect(rf"^<{SERVE}> Session lasted for \d+ minutes$", 30)


PLAIN_HELP = [
    "Commands (send each as a private message to me):",
    "!begin - open a session (one person at a time)",
    "!dir - list the current folder",
    "!cd NAME - go into a folder; !cd .. goes back up",
    "!get NAME - have a file sent to you as a link to download it from",
    "!status - whether the server is on (to the session's owner)",
    "!end - close the session",
]


def scenario_plain(net, serve, req):
    plain = net.contact("plain@beta.test")

    def ask(text, predicate, what):
        plain.send(SERVE, text)
        return plain.wait_message(SERVE, predicate, what=what)

    # The host's own answers are velmora-irc's, but for how a file arrives.
    body, _ = ask("!help", lambda b: True, "the help")
    assert body.splitlines() == PLAIN_HELP, body
    body, _ = ask("!frobnicate", lambda b: True, "an answer")
    assert body == "Unknown command !frobnicate - send !help for the list", body
    body, _ = ask("!cd", lambda b: True, "an answer")
    assert body == "Unknown command !cd - send !help for the list", body
    # A word that makes the plug-in show its own user something gets the host's help, and the
    # notice stays off the serving console.
    start = serve.mark()
    body, _ = ask("!hello", lambda b: True, "an answer")
    assert body.splitlines() == PLAIN_HELP, body
    assert not any("[notice]" in line for line in serve.lines_since(start)), \
        serve.lines_since(start)
    ask("!begin", lambda b: b.startswith("Session begun at "), "the session")
    body, _ = ask("!dir", lambda b: True, "the listing")
    assert body.splitlines() == ["[Big] [Docs] ", "photo.bin,Read Me.txt,video.bin"], body
    body, _ = ask("!get photo.bin", lambda b: True, "the answer")
    assert body == "Downloading file 'photo.bin'", body
    _, url = plain.wait_message(SERVE, lambda b: b.startswith("https://"), 60, "the link")
    assert url and url.startswith(f"https://127.0.0.1:{net.alpha.https_port}/"), url
    context = ssl.create_default_context(cafile=net.ca.cert)
    with urllib.request.urlopen(url, context=context, timeout=30) as response:
        data = response.read()
    assert data == read(os.path.join(net.share, "photo.bin")), "photo.bin arrived changed"
    # Then the line that says it was sent, with the SHA-256 of what was sent.
    done, _ = plain.wait_message(SERVE, lambda b: b.startswith("Sent photo.bin "), 30, "the line")
    assert done.endswith("SHA-256 " + hashlib.sha256(data).hexdigest()), done
    body, _ = ask("!cd Docs", lambda b: True, "the answer")
    assert body.startswith("Currently browsing: ") and body.endswith("\\Docs"), body
    body, _ = ask("!end", lambda b: b.startswith("Session ended at "), "the end")
    assert body.splitlines()[1].startswith("Session lasted for "), body


FETCH = "fetch@beta.test"
OTHER = "other@beta.test"
# The host of the transfer scenarios: small limits, so that a refusal comes quickly.
FETCH_OPTIONS = ["--max-download-mib", "1", "--max-transfers", "2", "--min-transfer-rate", "1",
                 "--stall-seconds", "5"]


def fetch_host(net, name, extra):
    """A host of fetch@beta.test, signed in, talking with other@beta.test; the one before it
    (if any) signed off, so that offers reach this one."""
    for host in net.hosts:
        if host.name.startswith("fetch") and host.process.poll() is None:
            host.stop()
    host = net.host(name, FETCH, extra + ["--chat", OTHER])
    host.expect(r"^\*\*\* contact list: \d+ contact", 30)
    return host


def offer(net, fetch, name, path):
    """fetch asks other@beta.test for a file, which answers with a link to the file server."""
    other = net.known_contact(OTHER)
    fetch.type(f"!get {name}")
    other.wait_message(FETCH, lambda b: b == f"!get {name}", what="the request")
    url = net.files.url(path)
    other.send(FETCH, url, url)


def received_names(host):
    """Everything in the host's received folder, hidden files included."""
    folder = os.path.join(host_state(host), "received")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def host_state(host):
    return host.process.args[host.process.args.index("--state") + 1]


def scenario_side_by_side(net, serve, req):
    fetch = fetch_host(net, "fetch", FETCH_OPTIONS)
    offer(net, fetch, "slow.bin", "dribble/slow.bin")
    net.files.wait_asked("dribble/slow.bin")
    # While the dribble holds one transfer, the serving host's file comes through another.
    fetch.type(f"/chat {SERVE}")
    fetch.type("/xclient begin")
    fetch.expect(rf"^<{SERVE}> Session begun at ", 30)
    fetch.type("/xclient cd ..")  # the plain contact left the server in Docs
    fetch.expect(rf"^<{SERVE}> Currently browsing: Z:.*share$")
    start = fetch.mark()
    fetch.type("/xclient get Read Me.txt")
    readme = fetch.expect(rf"^received .* from {SERVE}: Read Me\.txt saved as (.*)$", 30).group(1)
    assert not net.files.has_ended("dribble/slow.bin"), "the dribble ended before the other file"
    assert read(readme) == read(os.path.join(net.share, "Read Me.txt"))
    assert not any("slow.bin" in line for line in fetch.lines_since(start) if "failed" in line)
    fetch.expect(r"^download failed from other@beta\.test: slow\.bin: "
                 r"too slow: under 1\.0 KiB/s for 5 s$", 30)
    assert received_names(fetch) == ["Read Me.txt"], received_names(fetch)
    fetch.type(f"/chat {OTHER}")


REFUSED_DOWNLOADS = [
    # (name asked for, path on the file server, the reason on the console)
    ("moved.bin", "redirect/moved.bin", r"redirect refused \(HTTP 302\)"),
    ("gone.bin", "missing/gone.bin", r"HTTP 404"),
    ("cut.bin", "cut/cut.bin", r"cut after 5000 of 100000 bytes"),
    ("declared.bin", "declared/declared.bin",
     r"the file is larger than the limit of 1\.0 MiB \(--max-download-mib\)"),
    ("undeclared.bin", "undeclared/undeclared.bin",
     r"the file is larger than the limit of 1\.0 MiB \(--max-download-mib\)"),
]


def scenario_refused(net, serve, req):
    fetch = next(h for h in net.hosts if h.name == "fetch")
    before = received_names(fetch)
    for name, path, reason in REFUSED_DOWNLOADS:
        offer(net, fetch, name, path)
        fetch.expect(rf"^download failed from other@beta\.test: {re.escape(name)}: {reason}$", 30)
        assert received_names(fetch) == before, (name, received_names(fetch))
    # The same server's whole file is taken, and the serving host goes on serving.
    offer(net, fetch, "fine.bin", "whole/fine.bin")
    fine = fetch.expect(r"^received .* from other@beta\.test: fine\.bin saved as (.*)$", 30)
    assert read(fine.group(1)) == xmppnet.FileServer.WHOLE
    fetch.type(f"/chat {SERVE}")
    fetch.type("/xclient get Read Me.txt")
    fetch.expect(rf"^received .* from {SERVE}: Read Me\.txt saved as .*Read Me \(1\)\.txt$", 30)
    fetch.type("/xclient end")
    fetch.expect(rf"^<{SERVE}> Session lasted for ", 30)
    assert received_names(fetch) == sorted(before + ["Read Me (1).txt", "fine.bin"]), \
        received_names(fetch)


def scenario_quit(net, serve, req):
    for how in ("quit", "sigterm"):
        # A window long enough that only the quit ends the held downloads.
        fetch = fetch_host(net, f"fetch-{how}", ["--max-transfers", "2", "--stall-seconds", "600"])
        held = [f"{how}-{index}.bin" for index in range(2)]
        for name in held:
            offer(net, fetch, name, f"held/{name}")
            net.files.wait_asked(f"held/{name}")
        offer(net, fetch, "third.bin", f"held/{how}-third.bin")
        fetch.expect(r"^\*\*\* did not take the file offered by other@beta\.test: 2 transfers "
                     r"are running already \(--max-transfers\); ask for it again later$", 30)
        start = fetch.mark()
        if how == "quit":
            fetch.type("/quit")
        else:
            fetch.process.send_signal(signal.SIGTERM)
        assert fetch.process.wait(20) == 0, f"the host ended with {fetch.process.returncode}"
        fetch.reader.join(5)
        said = fetch.lines_since(start)
        for name in held:  # in whichever order the two transfers gave up
            line = f"download failed from other@beta.test: {name}: cancelled: the host is quitting"
            assert line in said, (line, said)
        assert received_names(fetch) == [], (how, received_names(fetch))
        assert not net.files.has_ended(f"held/{how}-third.bin")
        fetch.stop()
def scenario_flood(net, serve, req):
    def contact(jid):
        return next((c for c in net.contacts if c.jid == jid), None) or net.contact(jid)

    flooder = contact("plain@beta.test")
    fair = contact("other@beta.test")
    refusal = "Sorry, too many requests: wait for the answers, then ask again"
    start = serve.mark()
    before = serve.resident_kib()
    for _ in range(200):
        flooder.send(SERVE, "!help")
    flooder.wait_message(SERVE, lambda b: b == refusal, 30, "the refusal")
    asked = time.time()
    fair.send(SERVE, "!help")
    body, _ = fair.wait_message(SERVE, lambda b: True, 10, "the help")
    assert body.splitlines() == PLAIN_HELP, body
    assert time.time() - asked < 10
    time.sleep(3)  # what the flood left to answer is answered
    with flooder.changed:
        told = [body for who, body, _ in flooder.messages if who == SERVE and body == refusal]
        answered = [body for who, body, _ in flooder.messages if who == SERVE and body != refusal]
    # The refusal seen above was taken from the list; no second one follows in this flood.
    assert not told, f"told {len(told) + 1} times"
    assert len(answered) < 40, f"{len(answered) + 10} answers to 200 requests"
    assert serve.resident_kib() - before < 16 * 1024, "the host's memory grew"
    assert any("too many requests from plain@beta.test" in line
               for line in serve.lines_since(start)), "no console line"


SCENARIOS = [
    ("session", scenario_session),
    ("refusals", scenario_refusals),
    ("unasked", scenario_unasked),
    ("reconnect", scenario_reconnect),
    ("plain", scenario_plain),
    ("side-by-side", scenario_side_by_side),
    ("refused", scenario_refused),
    ("quit", scenario_quit),
    ("flood", scenario_flood),
    ("service", lambda net, serve, req: service.scenario_service(
        net, net.args.service_binary, PASSWORDS[service.ACCOUNT])),
]


def main():
    args = xmppnet.scenario_arguments(__doc__.splitlines()[0], "velmora-xmpp")

    net = Federation(args)
    failures = []
    try:
        make_share(net.share)
        net.setup()
        print(f"federation: alpha.test c2s {net.alpha.c2s_port} s2s {net.alpha.s2s_port} "
              f"https {net.alpha.https_port}; beta.test c2s {net.beta.c2s_port} "
              f"s2s {net.beta.s2s_port} https {net.beta.https_port}", flush=True)
        serve = net.host("serve", SERVE, ["--share", net.share])
        req = net.host("req", REQ, ["--chat", SERVE])
        for host in (serve, req):
            host.expect(r"^\*\*\* contact list: 1 contact|^\*\*\* contact list: \d+ contact", 30)
        serve.expect(r"^\*\*\* file upload through upload\.alpha\.test", 20)
        failures = xmppnet.run_in_order(SCENARIOS, args.only, net, serve, req)
    finally:
        net.stop()
    return xmppnet.report(net.work, failures, "XMPP")


if __name__ == "__main__":
    sys.exit(main())
