#!/usr/bin/python3
"""velmora-xmpp on a real XMPP federation: two prosody servers on 127.0.0.1, one domain each,
linked server to server. The serving velmora-xmpp signs in on alpha.test, the requesting one on
beta.test; messages and upload URLs cross the federation.

Scenarios, in order (each builds on the state the one before left):
  session       begin, status, dir, a listing sent as a file, cd, get a 6 MiB file (over the
                upload limit: by Jingle through the proxy); the bytes equal the originals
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
  jingle-refused  Jingle offers from a slixmpp contact: unasked, of a transport nobody asked
                for, an in-band stream nobody negotiated, a wrong SHA-256 and more bytes than
                declared are refused or cut with nothing saved; a whole in-band file is saved
  quit          a /quit and a SIGTERM during downloads (one beyond --max-transfers refused)
                leave nothing in the received folder
  flood         that client floods the serving host with "!help" while another contact's
                "!help" is answered within a bound; the flooder is told to slow down once and
                the host's memory stays bounded
  libervia      Libervia, a third-party client, asks with "!get" for a file over the upload
                limit and accepts it with "li file receive": it comes by Jingle through
                alpha.test's SOCKS5 proxy, bytes and SHA-256 equal
  in-band       with alpha.test's proxy off, the same file goes in band to the requesting host
                and to Libervia
  direct        a serving host that offers 127.0.0.1 as a direct candidate sends it straight
  service       the host as its system unit runs it (service.py): a configuration and a
                secret file, no console; bad configurations refused before connecting
"""

import base64
import hashlib
import os
import shutil
import re
import signal
import ssl
import sys
import time
import urllib.request

import service
import xmppnet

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
        self.libervia = None  # the third-party client that receives by Jingle

    def setup(self):
        for server in (self.alpha, self.beta):
            server.write_config()
        accounts = {self.alpha: ["serve", "req", "svc"],
                    self.beta: ["req", "other", "plain", "stranger", "fetch", "libervia",
                                "watch"]}
        for server, users in accounts.items():
            for user in users:
                password = f"pw-{user}-{server.domain}"
                PASSWORDS[f"{user}@{server.domain}"] = password
                server.register(user, password)
        # The serving user's contact list; "stranger@beta.test" is not in it.
        self.alpha.write_roster("serve", ["req@beta.test", "other@beta.test", "plain@beta.test",
                                          "req@alpha.test", "fetch@beta.test",
                                          "libervia@beta.test"])
        for user in ("req", "other", "plain", "fetch", "libervia"):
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
        if "--jingle-address" not in extra:
            # The machine's own addresses would make the path a file takes depend on where
            # the run happens; a scenario that wants a direct connection names its address.
            args += ["--jingle-address", "none"]
        host = xmppnet.VelmoraHost(self.registry, self.args.binary, name, args + extra, self.work)
        self.hosts.append(host)
        return host

    def known_contact(self, jid):
        """The contact signed in already, else a new one."""
        return next((c for c in self.contacts if c.jid == jid), None) or self.contact(jid)

    def contact(self, jid):
        contact = xmppnet.PlainContact(jid, PASSWORDS[jid], self.server_of(jid).c2s_port, self.ca.cert)
        self.contacts.append(contact)
        return contact

    def stop(self):
        for contact in self.contacts:
            contact.stop()
        for host in self.hosts:
            host.stop()
        if self.files:
            self.files.stop()
        if self.libervia:
            self.libervia.stop()
        self.alpha.stop()
        self.beta.stop()


def make_share(root):
    os.makedirs(os.path.join(root, "Big"))
    os.makedirs(os.path.join(root, "Docs"))
    with open(os.path.join(root, "video.bin"), "wb") as out:
        out.write(os.urandom(6 * 1024 * 1024))
    with open(os.path.join(root, "photo.bin"), "wb") as out:
        out.write(os.urandom(512 * 1024 + 17))  # under the upload limit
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
    # The link comes beside the file's name.
    req.expect(rf"^<{SERVE}> TempList\.txt: https://127\.0\.0\.1:{net.alpha.https_port}/.*"
               r"/TempList\.txt$", 30)
    listing = saved_path(req)
    assert read(listing) == read(os.path.join(net.work, "serve", "plugin", "TempList.txt"))
    names = read(listing).decode().split("\r\n")
    assert names[0] == "entry-with-a-rather-long-name-000.dat" and len(names) == 151, names[:3]

    req.type("/xclient cd ..")
    req.expect(rf"^<{SERVE}> Currently browsing: Z:.*share$")
    req.type("/xclient get video.bin")
    req.expect(rf"^<{SERVE}> Downloading file 'video\.bin'$")
    # Well within the 30 s a Jingle session waits on each step: a stream must end when its
    # bytes are through (a proxy that holds the last ones until the sender closes must not
    # make the file wait on a timeout).
    video = saved_path(req, 20)
    assert read(video) == read(os.path.join(net.share, "video.bin")), "video.bin arrived changed"
    assert os.path.basename(video) == "video.bin"
    # Over the upload limit of the servers: it came by Jingle, through alpha.test's proxy.
    serve.expect(r"^sent by Jingle 6\.0 MiB to req@beta\.test: video\.bin "
                 r"\(through the proxy proxy\.alpha\.test\)$")

    # A second copy gets a new name; the first stays as it was.
    req.type("/xclient get VIDEO.BIN")
    second = saved_path(req, 20)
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
    "Commands (send each as a chat message to me):",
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
        # At a person's pace: the host takes a burst of requests, then one a second.
        time.sleep(0.6)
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
    # Quoted names, so that none runs into the next.
    assert body.splitlines() == ['Folders: "Big", "Docs"',
                                 'Files: "photo.bin", "Read Me.txt", "video.bin"'], body
    body, _ = ask("!get photo.bin", lambda b: True, "the answer")
    assert body == "Downloading file 'photo.bin'", body
    body, url = plain.wait_message(SERVE, lambda b: b.startswith("photo.bin: https://"), 60,
                                   "the link")
    assert url and url.startswith(f"https://127.0.0.1:{net.alpha.https_port}/"), url
    assert body == f"photo.bin: {url}", body
    context = ssl.create_default_context(cafile=net.ca.cert)
    with urllib.request.urlopen(url, context=context, timeout=30) as response:
        data = response.read()
    assert data == read(os.path.join(net.share, "photo.bin")), "photo.bin arrived changed"
    # Then the line that says it was sent, with the SHA-256 of what was sent.
    done, _ = plain.wait_message(SERVE, lambda b: b.startswith("Sent photo.bin "), 30, "the line")
    assert done.endswith("SHA-256 " + hashlib.sha256(data).hexdigest()), done
    # A name that a link can hold only encoded comes as it is beside the link.
    body, _ = ask("!get Read Me.txt", lambda b: b.startswith("Downloading "), "the answer")
    assert body == "Downloading file 'Read Me.txt'", body
    body, url = plain.wait_message(SERVE, lambda b: b.startswith("Read Me.txt: https://"), 60,
                                   "the link")
    assert body == f"Read Me.txt: {url}", body
    # Folders relative to the share, never the serving machine's paths.
    # Over the upload limit, and slixmpp's client takes no files by Jingle: it is told so.
    body, _ = ask("!get video.bin", lambda b: "video.bin" in b and "cannot" in b, "the refusal")
    assert "none of your clients that are online takes files by Jingle" in body, body
    serve.expect(r"^\*\*\* cannot send video\.bin to plain@beta\.test: no client of theirs", 30)
    body, _ = ask("!cd Docs", lambda b: True, "the answer")
    assert body == "Currently browsing: /Docs", body
    body, _ = ask("!cd Nowhere", lambda b: True, "the answer")
    assert body == "Directory does not exist\nCurrently browsing: /Docs", body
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
                 r"slower than 1\.0 KiB/s over 5 s \(.* moved\)$", 30)
    assert received_names(fetch) == ["Read Me.txt"], received_names(fetch)
    fetch.type(f"/chat {OTHER}")


REFUSED_DOWNLOADS = [
    # (name asked for, path on the file server, the reason on the console)
    ("moved.bin", "redirect/moved.bin", r"redirect refused \(HTTP 302\)"),
    ("gone.bin", "missing/gone.bin", r"HTTP 404"),
    ("cut.bin", "cut/cut.bin", r"cut after 5000 of 100000 bytes"),
    ("declared.bin", "declared/declared.bin",
     r"the file is over the limit of 1\.0 MiB \(--max-download-mib\)"),
    ("undeclared.bin", "undeclared/undeclared.bin",
     r"the file is over the limit of 1\.0 MiB \(--max-download-mib\)"),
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


def scenario_jingle_refused(net, serve, req):
    """Jingle offers that break the rules, from a python3-slixmpp contact: each refused or
    cut with its reason, nothing saved; then a whole file offered in band is saved."""
    fetch = next(h for h in net.hosts if h.name == "fetch")
    other = net.known_contact(OTHER)
    fetch.type(f"/chat {OTHER}")
    to = "fetch@beta.test/velmora"
    before = received_names(fetch)
    good = os.urandom(20000)
    good_hash = base64.b64encode(hashlib.sha256(good).digest()).decode()

    def asked(name):
        fetch.type(f"!get {name}")
        other.wait_message(FETCH, lambda b: b == f"!get {name}", what="the request")

    # Unasked: nothing was asked of other@beta.test.
    other.offer_in_band(to, "unasked", "unasked.bin", None, len(good), good_hash)
    fetch.expect(r"^\*\*\* refused the file offered by other@beta\.test: no file was asked", 30)
    # A transport nobody asked for.
    asked("odd.bin")
    other.offer_in_band(to, "odd", "odd.bin", None, len(good), good_hash,
                        "<transport xmlns='urn:xmpp:jingle:transports:webrtc-datachannel:1' "
                        "sid='odd-t'/>")
    fetch.expect(r"^\*\*\* refused the file offered by other@beta\.test: a transport this "
                 r"host does not speak$", 30)
    # An in-band stream that no session negotiated.
    assert other.iq_set(to, "<open xmlns='http://jabber.org/protocol/ibb' sid='stray' "
                            "block-size='4096' stanza='iq'/>") == "error"
    fetch.expect(r"^\*\*\* refused an in-band stream from other@beta\.test/.*: nobody asked", 30)
    # Streams that break what their offer declared.
    broken = [
        ("forged.bin", os.urandom(len(good)), good_hash, r"the SHA-256 is not the one offered"),
        ("long.bin", good + b"more", good_hash, rf"the stream sent more than the {len(good)} "
                                                r"bytes offered"),
    ]
    for name, data, declared, reason in broken:
        asked(name)
        other.offer_in_band(to, name.split(".")[0], name, data, len(good), declared)
        fetch.expect(rf"^download failed from other@beta\.test: {re.escape(name)}: {reason}$", 30)
        assert received_names(fetch) == before, (name, received_names(fetch))
    # The session goes on: a whole file offered the same way is saved.
    asked("fine-jingle.bin")
    other.offer_in_band(to, "fine", "fine-jingle.bin", good, len(good), good_hash)
    saved = fetch.expect(r"^received .* from other@beta\.test: fine-jingle\.bin saved as (.*)$", 30)
    assert read(saved.group(1)) == good
    assert received_names(fetch) == sorted(before + ["fine-jingle.bin"]), received_names(fetch)


def scenario_quit(net, serve, req):
    for how in ("quit", "sigterm"):
        # A window long enough that only the quit ends the held downloads.
        fetch = fetch_host(net, f"fetch-{how}", ["--max-transfers", "2", "--stall-seconds", "600"])
        held = [f"{how}-{index}.bin" for index in range(2)]
        for name in held:
            offer(net, fetch, name, f"held/{name}")
            net.files.wait_asked(f"held/{name}")
        offer(net, fetch, "third.bin", f"held/{how}-third.bin")
        fetch.expect(r"^\*\*\* did not take the file offered by other@beta\.test: the limit of 2 "
                     r"transfers at once is reached \(--max-transfers\); ask for it again later$",
                     30)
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


LIBERVIA = "libervia@beta.test"


def libervia_gets(net, serve, name, via):
    """Libervia asks for the file with "!get" and accepts it with "li file receive"; the bytes
    and the SHA-256 are the share's."""
    if net.libervia is None:
        net.libervia = xmppnet.Libervia(net.work, net.registry, net.ca, LIBERVIA,
                                        PASSWORDS[LIBERVIA], net.beta)
    libervia = net.libervia
    start = serve.mark()
    libervia.receive_from(SERVE)
    libervia.send(SERVE, "!begin")
    serve.expect(rf"^\* {LIBERVIA} types: !begin$", 30)
    libervia.send(SERVE, f"!get {name}")
    serve.expect(rf"^sent by Jingle .* to {LIBERVIA}: {re.escape(name)} \({via}\)$", 120)
    assert libervia.wait_received(60) == 0, "li file receive did not end well"
    got = os.path.join(libervia.received, name)
    original = os.path.join(net.share, name)
    assert read(got) == read(original), f"{name} reached Libervia changed"
    assert hashlib.sha256(read(got)).digest() == hashlib.sha256(read(original)).digest()
    os.remove(got)
    libervia.send(SERVE, "!end")
    serve.expect(rf"^-> {LIBERVIA}: Session ended at ", 30)
    assert not any("Jingle transfer failed" in line for line in serve.lines_since(start))


def scenario_libervia(net, serve, req):
    libervia_gets(net, serve, "video.bin", r"through the proxy proxy\.alpha\.test")


def req_gets_video(net, serve, req, via):
    """In a session of its own, the requesting host gets the 6 MiB file by Jingle (via names
    how) and it arrives byte for byte."""
    req.mark()
    req.type("/xclient begin")
    req.expect(rf"^<{SERVE}> Session begun at ", 40)
    req.type("/xclient get video.bin")
    saved = saved_path(req, 120)
    assert read(saved) == read(os.path.join(net.share, "video.bin")), "video.bin arrived changed"
    serve.expect(rf"^sent by Jingle 6\.0 MiB to req@beta\.test: video\.bin \({via}\)$", 30)
    req.type("/xclient end")
    req.expect(rf"^<{SERVE}> Session lasted for ", 30)


def scenario_in_band(net, serve, req):
    """With alpha.test's proxy off (and the hosts offering no direct address), a file over
    the upload limit goes in band."""
    serve.mark()
    net.alpha.kill()
    net.alpha.proxy = False
    net.alpha.write_config()
    net.alpha.start()
    serve.expect(r"^\*\*\* signed in as serve@alpha\.test/", 40)
    serve.expect(r"^\*\*\* file upload through upload\.alpha\.test", 20)
    req_gets_video(net, serve, req, r"in band")
    if net.libervia is not None:
        libervia_gets(net, serve, "video.bin", r"in band")


def scenario_direct(net, serve, req):
    """A serving host that offers 127.0.0.1 as a direct candidate (and, its server's proxy
    being off, nothing else): the requesting host connects to it and the file comes straight."""
    serve.stop()
    direct = net.host("serve-direct", SERVE, ["--share", net.share, "--jingle-address",
                                               "127.0.0.1"])
    direct.expect(r"^\*\*\* file upload through upload\.alpha\.test", 40)
    direct.type("/xdorvo on")
    direct.expect(r"\[notice\] Server (enabled|Enabled at)", 30)
    req_gets_video(net, direct, req, r"directly")


SCENARIOS = [
    ("session", scenario_session),
    ("refusals", scenario_refusals),
    ("unasked", scenario_unasked),
    ("reconnect", scenario_reconnect),
    ("plain", scenario_plain),
    ("side-by-side", scenario_side_by_side),
    ("refused", scenario_refused),
    ("jingle-refused", scenario_jingle_refused),
    ("quit", scenario_quit),
    ("flood", scenario_flood),
    ("libervia", scenario_libervia),
    ("in-band", scenario_in_band),
    ("direct", scenario_direct),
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
