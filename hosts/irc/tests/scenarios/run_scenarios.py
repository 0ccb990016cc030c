#!/usr/bin/python3
"""velmora-irc on a real IRC network: two linked ngircd servers on 127.0.0.1 form one network,
a serving velmora-irc sits on one server and a requesting one on the other.

Scenarios, in order (each builds on the state the one before left):
  session       begin, status, dir, a listing sent as a file, cd, get, end; the bytes that
                arrive by DCC equal the originals; a long line arrives split within the line
                limit; a passive (reverse) DCC; a second copy never overwrites the first
  third-party   a python3-irc client asks the serving host for a file and receives it by DCC
  plain         a bare client with no plug-in sends "!" commands; what lies outside the share
                (paths up, absolute paths, links out) is refused exactly as the plug-in's own
                requests are
  weechat       weechat-headless, scripted through its FIFO, holds a session with "!" commands
                and auto-accepts a file of a few MiB by DCC; the bytes and the answers in its
                logs are checked
  weechat-resume  weechat with auto_resume on is cut midway (killed), asks again and resumes:
                the serving host sends only the rest, and the file equals the share's
  irssi-resume  irssi is cut midway through a 2 GiB file (killed), asks again and takes the
                offer with /dcc resume: only the rest is sent, and the file equals the share's
  receiving     the requesting host refuses unasked-for offers and saves asked-for ones under
                safe names that never replace an existing file
  who-was-asked an offer from a user who took the asked nick from another host is refused, and
                a request to a nick that is not online opens nothing; the honest contact's
                file arrives meanwhile
  limits        offers over --max-download-mib and over the received folder's free space are
                refused before anything connects; another contact's file arrives
  pace          a dribbling sender is cut by the pace floor and an offer beyond --max-transfers
                is refused, while another contact's file arrives whole
  leaving       a /quit and a SIGTERM during a receive leave nothing in the received folder
                but the hidden, owner-only partial of what arrived
  resume        a sparse file of 5 GiB, cut past 1 GiB by ending the receiving host, is resumed
                when it is asked for again: the serving host sends only the rest, and the
                file that arrives, and its SHA-256, equal the share's
  race          twenty contacts send "begin" at once: exactly one owns the session, the
                others are told "Sorry, server currently in use", and the paced answers never
                get the serving host disconnected
  flood         bare clients flood the serving host with "!help" and CTCP requests while
                another contact's "!help" is answered within a bound; the flooders are told
                to slow down and the host's memory stays bounded
  reconnect     the serving host's server and then the requesting host's server are killed and
                restarted mid-session; both hosts reconnect and the session goes on
  ipv6          a serving host linked to its server over ::1 offers a file naming its IPv6
                address in text, and a contact on ::1 receives it whole
  services      on inspircd with atheme-services: the serving account and a contact's are
                registered through NickServ, with the host's certificate fingerprint; SASL
                PLAIN and EXTERNAL sign in, a wrong password stops the host with the server's
                reason, the contact owns the session by account from any host while somebody
                else under its nick does not, and a squatter on the serving nick is removed
                through services
  service       the host as its system unit runs it (service.py): a configuration and a
                secret file, no console; bad configurations refused before connecting
"""

import hashlib
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import ircnet
import servicesnet
import service

try:
    import irc.client  # python3-irc, the third-party client
except ImportError:
    irc = None


class Network:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        os.chmod(self.work, 0o755)  # ngircd reads its configuration as an unprivileged user
        self.registry = ircnet.ProcessRegistry(os.path.join(self.work, "pids"))
        self.share = os.path.join(self.work, "share")
        self.tls = self._make_certificate() if self._ngircd_has_tls() else None
        tls_a = (self.tls[0], self.tls[1], ircnet.free_port()) if self.tls else None
        self.a = ircnet.Ngircd(self.work, self.registry, "a.velmora.test", ircnet.free_port(), tls_a)
        self.b = ircnet.Ngircd(self.work, self.registry, "b.velmora.test", ircnet.free_port())
        self.a.link(self.b, "a-to-b", "b-to-a", connect=True)
        self.b.link(self.a, "b-to-a", "a-to-b", connect=False)
        self.hosts = []

    @staticmethod
    def _ngircd_has_tls():
        version = subprocess.run(["ngircd", "--version"], capture_output=True, text=True).stdout
        return "+SSL" in version and shutil.which("openssl") is not None

    def _make_certificate(self):
        cert = os.path.join(self.work, "server-cert.pem")
        key = os.path.join(self.work, "server-key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True)
        os.chmod(key, 0o644)  # a throwaway key for this run, readable by the server's user
        return cert, key

    def start(self):
        self.b.start()
        self.a.start()
        self.wait_linked()

    def wait_linked(self, timeout=40):
        """Both servers see each other's users: a watcher on each looks for one on the other."""
        deadline = time.time() + timeout
        probe = ircnet.RawClient(self.b.port, "linkprobe")
        try:
            while time.time() < deadline:
                watcher = ircnet.RawClient(self.a.port, "linkwatch")
                try:
                    if watcher.is_on("linkprobe"):
                        return
                finally:
                    watcher.close()
                time.sleep(0.5)
        finally:
            probe.close()
        raise AssertionError("the two servers did not link")

    def host(self, name, server, extra):
        args = ["--nick", name, "--state", os.path.join(self.work, name), "--unattended",
                "--dcc-listen", "127.0.0.1"]
        if server is self.a and self.tls:
            args += ["--server", f"127.0.0.1:{self.a.tls[2]}", "--tls", "--tls-ca", self.tls[0]]
        else:
            args += ["--server", f"127.0.0.1:{server.port}"]
        host = ircnet.VelmoraHost(self.registry, self.args.binary, name, args + extra, self.work)
        self.hosts.append(host)
        return host

    def stop(self):
        for host in self.hosts:
            host.stop()
        self.a.stop()
        self.b.stop()


def make_share(root):
    random.seed(7)
    os.makedirs(os.path.join(root, "Big"))
    os.makedirs(os.path.join(root, "Docs"))
    with open(os.path.join(root, "photo.bin"), "wb") as out:
        out.write(os.urandom(3 * 1024 * 1024 + 17))
    with open(os.path.join(root, "Read Me.txt"), "w", encoding="utf-8") as out:
        out.write("Read me first.\r\n" * 50)
    for index in range(150):
        open(os.path.join(root, "Big", f"entry-with-a-rather-long-name-{index:03d}.dat"), "w").close()
    # A listing line under the 1000-character limit that is well over one IRC line in UTF-8.
    for index in range(50):
        open(os.path.join(root, "Docs", f"Résumé-été-{index:02d}.txt"), "w").close()


def read(path):
    with open(path, "rb") as source:
        return source.read()


def wait_for_size(path, size, timeout=20):
    """Until the file a client writes has reached size bytes, or the time is up."""
    deadline = time.time() + timeout
    while (not os.path.exists(path) or os.path.getsize(path) < size) and time.time() < deadline:
        time.sleep(0.2)


def saved_path(host, pattern, timeout=60):
    match = host.expect(r"DCC: received .* saved as (.*)$" if pattern is None else pattern, timeout)
    return match.group(1)


# The scenarios -------------------------------------------------------------------------------


def scenario_session(net, serve, req):
    share = net.share
    serve.type("/xdorvo on")
    serve.expect(r"\[notice\] Directory Set")
    serve.expect(r"\[notice\] Server (enabled|Enabled at)")

    req.type("/xclient begin")
    req.expect(r"^-vserve- Session begun at \d\d:\d\d:\d\d$")
    req.type("/xclient status")
    req.expect(r"^-vserve- Server is enabled$")

    req.type("/xclient dir")
    req.expect(r"^-vserve- \[Big\] \[Docs\]\s*$")
    req.expect(r"^-vserve- photo\.bin,Read Me\.txt$")

    # A listing line of 900 characters but well over 1000 bytes arrives in pieces, each within
    # the line limit and none cut inside a character.
    req.type("/xclient cd Docs")
    req.expect(r"^-vserve- Currently browsing: Z:.*\\Docs$")
    start = req.mark()
    req.type("/xclient dir")
    expected = ",".join(sorted(f"Résumé-été-{index:02d}.txt" for index in range(50)))
    deadline = time.time() + 30
    joined = ""
    while len(joined) < len(expected) and time.time() < deadline:
        pieces = [line[len("-vserve- "):] for line in req.lines_since(start)
                  if line.startswith("-vserve- ")]
        joined = "".join(pieces)
        time.sleep(0.2)
    assert joined == expected, f"the split listing does not join up: {joined!r}"
    assert len(pieces) >= 3, f"expected the line in several messages, got {len(pieces)}"
    assert "\ufffd" not in joined
    req.mark()

    # A listing over 1000 characters comes as the listing file, by DCC.
    req.type("/xclient cd ..")
    req.expect(r"^-vserve- Currently browsing: Z:.*share$")
    req.type("/xclient cd Big")
    req.expect(r"^-vserve- Currently browsing: Z:.*\\Big$")
    req.type("/xclient dir")
    req.expect(r"^-vserve- Too many files in the directory, sending list\.\.\.$")
    listing = saved_path(req, None)
    assert read(listing) == read(os.path.join(net.work, "vserve", "plugin", "TempList.txt"))
    names = read(listing).decode().split("\r\n")
    assert names[0] == "entry-with-a-rather-long-name-000.dat" and len(names) == 151, names[:3]

    req.type("/xclient cd ..")
    req.expect(r"^-vserve- Currently browsing: Z:.*share$")
    req.type("/xclient get photo.bin")
    req.expect(r"^-vserve- Downloading file 'photo\.bin'$")
    photo = saved_path(req, None)
    assert read(photo) == read(os.path.join(share, "photo.bin")), "photo.bin arrived changed"
    assert os.path.basename(photo) == "photo.bin"

    req.type("/xclient get read me.txt")
    req.expect(r"^-vserve- Downloading file 'Read Me\.txt'$")
    readme = saved_path(req, None)
    assert read(readme) == read(os.path.join(share, "Read Me.txt"))

    # The serving user switches to passive DCC: the requesting host listens and is connected
    # to. The second copy of photo.bin gets a new name; the first stays as it was.
    serve.type("/dcc passive")
    serve.expect(r"files are offered passively")
    req.type("/xclient get photo.bin")
    serve.expect(r"DCC: offering photo\.bin .* \(passive\)")
    second = saved_path(req, None)
    assert os.path.basename(second) == "photo (1).bin", second
    assert read(second) == read(os.path.join(share, "photo.bin"))
    assert read(photo) == read(os.path.join(share, "photo.bin"))
    serve.type("/dcc active")
    serve.expect(r"files are offered actively")

    # A request that would not fit one IRC message is not sent cut in two.
    req.type("/xclient get " + "x" * 500)
    req.expect(r"not sent: the request is too long for one IRC message")
    req.type("/xclient get no-such-file.txt")
    req.expect(r"^-vserve- Error, file does not exist$")
    req.type("/xclient end")
    req.expect(r"^-vserve- Session ended at \d\d:\d\d:\d\d$")
    req.expect(r"^-vserve- Session lasted for -?\d+ minutes$")


def scenario_third_party(net, serve, req):
    if irc is None:
        raise AssertionError("python3-irc is not installed")
    reactor = irc.client.IRC()
    connection = reactor.server().connect("127.0.0.1", net.b.port, "thirdparty", username="tp")
    state = {"welcome": False, "messages": [], "offer": None, "data": bytearray(), "closed": False}

    def on_welcome(c, e):
        state["welcome"] = True

    def on_privmsg(c, e):
        if e.source.nick == "vserve":
            state["messages"].append(e.arguments[0])

    def on_privnotice(c, e):
        if e.source and e.source.nick == "vserve":
            state["messages"].append(e.arguments[0])

    def on_ctcp(c, e):
        if e.source.nick != "vserve" or e.arguments[0] != "DCC":
            return
        words = e.arguments[1].split()
        assert words[0] == "SEND", words
        name, address, port, size = words[1], int(words[2]), int(words[3]), int(words[4])
        dotted = ".".join(str((address >> shift) & 255) for shift in (24, 16, 8, 0))
        state["offer"] = (name, size)
        dcc = reactor.dcc("raw")
        dcc.connect(dotted, port)

    def on_dccmsg(c, e):
        state["data"] += e.arguments[0]
        c.send_bytes(struct.pack("!I", len(state["data"]) & 0xFFFFFFFF))
        if state["offer"] and len(state["data"]) >= state["offer"][1]:
            c.disconnect()

    def on_dcc_disconnect(c, e):
        state["closed"] = True

    for event, handler in (("welcome", on_welcome), ("privmsg", on_privmsg),
                           ("privnotice", on_privnotice), ("ctcp", on_ctcp),
                           ("dccmsg", on_dccmsg), ("dcc_disconnect", on_dcc_disconnect)):
        reactor.add_global_handler(event, handler)

    def run_until(condition, timeout, what):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise AssertionError(f"third-party client: timed out waiting for {what}; "
                                     f"messages: {state['messages']}")
            reactor.process_once(0.1)

    def said(pattern):
        return lambda: any(re.search(pattern, text) for text in state["messages"])

    try:
        run_until(lambda: state["welcome"], 15, "registration")
        ircnet.wait_until_visible(net.b.port, "vserve")
        connection.privmsg("vserve", "\tbegin!Begin session")
        run_until(said(r"^Session begun at "), 20, "the session")
        connection.privmsg("vserve", "\tget--!get photo.bin")
        run_until(said(r"^Downloading file 'photo\.bin'$"), 20, "the answer")
        run_until(lambda: state["closed"], 60, "the file")
        assert state["offer"] == ("photo.bin", os.path.getsize(os.path.join(net.share, "photo.bin")))
        assert bytes(state["data"]) == read(os.path.join(net.share, "photo.bin")), \
            "the third-party client got other bytes"
        serve.expect(r"DCC: sent .* to thirdparty: photo\.bin", 30)
        connection.privmsg("vserve", "\tend--!End Session")
        run_until(said(r"^Session lasted for "), 20, "the end of the session")
    finally:
        connection.disconnect("done")


def scenario_plain(net, serve, req):
    """A contact with a bare client and no plug-in: "!" commands, answered as NOTICE, and
    anything outside the share refused exactly as the same request from a plug-in."""
    outside = os.path.join(net.work, "outside.txt")
    with open(outside, "w") as out:
        out.write("not shared")
    links = [os.path.join(net.share, "link-out.txt"), os.path.join(net.share, "up")]
    os.symlink(outside, links[0])
    os.symlink(net.work, links[1])
    contact = ircnet.RawClient(net.b.port, "plainuser")
    ircnet.wait_until_visible(net.a.port, "plainuser")

    def answer(text, pattern=r".", timeout=20):
        start = len(contact.messages)
        contact.privmsg("vserve", text)
        contact.wait(lambda: any(who == "vserve" and re.search(pattern, said)
                                 for who, said in contact.messages[start:]),
                     timeout, f"an answer to {text!r}")
        # The rest of a several-line answer comes paced: wait until the host has been quiet
        # for longer than its pace.
        count = -1
        while count != len(contact.messages):
            count = len(contact.messages)
            quiet_until = time.time() + 1.2
            while time.time() < quiet_until:
                contact.poll(0.1)
        return [said for who, said in contact.messages[start:] if who == "vserve"]

    # The plug-in's own answer as a plain client is shown it: folders relative to the share,
    # and no line that begins with "#".
    browsing = re.compile(r"^#?Currently browsing: Z:.*\\" + re.escape(os.path.basename(net.share))
                          + r"((?:\\.*)?)$")

    def as_plain(lines):
        shown = []
        for line in lines:
            match = browsing.match(line)
            if match:
                line = "Currently browsing: /" + match.group(1).lstrip("\\").replace("\\", "/")
            assert not line.startswith("#"), line
            shown.append(line)
        return shown

    try:
        assert answer("!begin")[0].startswith("Session begun at ")
        help_lines = answer("!help", r"^!end ")
        assert any(line.startswith("!get NAME") for line in help_lines), help_lines
        assert answer("!frobnicate") == ["Unknown command !frobnicate - send !help for the list"]
        for request in ["get ../outside.txt", "get ..\\outside.txt", "get link-out.txt",
                        "cd /etc", "cd up", "cd ..", "get up\\outside.txt"]:
            plain = answer("!" + request)
            code = {"get": "get--", "cd ": "cd---"}[request[:3]]
            own = answer(f"\t{code}!{request}")
            assert plain == as_plain(own), (request, plain, own)
            assert not any(line.startswith("Sending ") for line in plain), (request, plain)
        serve.mark()
        assert answer("!end", r"^Session lasted for ")[0].startswith("Session ended at ")
        # Chat is shown to the serving user and never answered.
        contact.privmsg("vserve", "hello there")
        serve.expect(r"^<plainuser> hello there$")
    finally:
        contact.close()
        for link in links:
            os.remove(link)


class Weechat:
    """weechat-headless in a home folder of its own, driven through its FIFO: it connects to a
    server, auto-accepts DCC files into a folder, and logs every buffer at once."""

    def __init__(self, net, port, nick, home="weechat", extra=()):
        """extra: more settings; a home used before is used again, with what it holds."""
        self.home = os.path.join(net.work, home)
        self.downloads = os.path.join(self.home, "downloads")
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.downloads, exist_ok=True)
        os.makedirs(self.logs, exist_ok=True)
        settings = list(extra) + [
            "/set xfer.file.auto_accept_files on",
            "/set xfer.file.use_nick_in_filename off",
            f"/set xfer.file.download_path {self.downloads}",
            "/set logger.file.flush_delay 0",
            f"/set logger.file.path {self.logs}",
            f"/server add velmora 127.0.0.1/{port} -notls",
            f"/set irc.server.velmora.nicks {nick}",
            f"/set irc.server.velmora.username {nick}",
            "/connect velmora",
        ]
        self.console = open(os.path.join(net.work, f"{home}.out"), "a")
        self.process = subprocess.Popen(
            ["weechat-headless", "--dir", self.home, "--stdout", "-r", ";".join(settings)],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT,
            start_new_session=True)  # a group of its own: its transfers run in children
        net.registry.add(self.process.pid)
        self.registry = net.registry
        self.fifo = os.path.join(self.home, f"weechat_fifo_{self.process.pid}")
        deadline = time.time() + 20
        while not os.path.exists(self.fifo):
            if time.time() > deadline or self.process.poll() is not None:
                raise AssertionError("weechat-headless did not open its FIFO")
            time.sleep(0.1)

    def command(self, text):
        with open(self.fifo, "w") as fifo:
            fifo.write(f"irc.server.velmora *{text}\n")

    def log_text(self):
        text = ""
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), encoding="utf-8", errors="replace") as log:
                text += log.read()
        return text

    def expect_log(self, pattern, timeout=30):
        regex = re.compile(pattern, re.MULTILINE)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if regex.search(self.log_text()):
                return
            time.sleep(0.2)
        raise AssertionError(f"weechat: nothing matching {pattern!r} in its logs:\n"
                             + self.log_text()[-3000:])

    def stop(self):
        if self.process.poll() is None:
            try:
                with open(self.fifo, "w") as fifo:
                    fifo.write("*/quit\n")
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait(5)
        self.registry.remove(self.process.pid)
        self.console.close()


def scenario_weechat(net, serve, req):
    """A real IRC client, weechat, uses the share with nothing but "!" commands and DCC."""
    if shutil.which("weechat-headless") is None:
        raise AssertionError("weechat-headless is not installed")
    weechat = Weechat(net, net.b.port, "wee")
    try:
        ircnet.wait_until_visible(net.a.port, "wee")
        weechat.command("/msg vserve !begin")
        weechat.expect_log(r"Session begun at \d\d:\d\d:\d\d")
        # Quoted names, and folders relative to the share: none of the serving machine's paths,
        # and no line that begins with "#" (a channel's name to an IRC client).
        weechat.command("/msg vserve !dir")
        weechat.expect_log(r'Folders: "Big", "Docs"$')
        weechat.expect_log(r'Files: "photo\.bin", "Read Me\.txt"$')
        weechat.command("/msg vserve !cd Docs")
        weechat.expect_log(r"\sCurrently browsing: /Docs$")
        weechat.command("/msg vserve !cd Nowhere")
        weechat.expect_log(r"Directory does not exist\n[^\n]*\sCurrently browsing: /Docs$")
        weechat.command("/msg vserve !cd ..")
        weechat.expect_log(r"\sCurrently browsing: /$")
        serve.mark()
        weechat.command("/msg vserve !get photo.bin")
        weechat.expect_log(r"Downloading file 'photo\.bin'")
        weechat.expect_log(r"Sending photo\.bin \(.*\) by DCC SEND: accept the offer")
        # Sent only once weechat has acknowledged every byte.
        serve.expect(r"DCC: sent .* to wee: photo\.bin", 60)
        received = os.path.join(weechat.downloads, "photo.bin")
        original = read(os.path.join(net.share, "photo.bin"))
        wait_for_size(received, len(original))
        assert read(received) == original, "weechat received other bytes"
        weechat.command("/msg vserve !end")
        weechat.expect_log(r"Session lasted for -?\d+ minutes")
    finally:
        weechat.stop()


def scenario_weechat_resume(net, serve, req):
    """weechat, with auto_resume on, is cut midway through a file (it is killed), comes back and
    asks again: it resumes, and the serving host sends only the rest."""
    if shutil.which("weechat-headless") is None:
        raise AssertionError("weechat-headless is not installed")
    folder = os.path.join(net.share, "Resume")
    os.makedirs(folder)
    original = os.urandom(24 << 20)
    with open(os.path.join(folder, "long.bin"), "wb") as out:
        out.write(original)
    # Slow enough to be cut midway: 1 MiB/s.
    extra = ["/set xfer.file.auto_resume on", "/set xfer.network.speed_limit_recv 1024"]
    weechat = Weechat(net, net.b.port, "weer", "weechat-resume", extra)
    received = os.path.join(weechat.downloads, "long.bin")
    try:
        ircnet.wait_until_visible(net.a.port, "weer")
        weechat.command("/msg vserve !begin")
        weechat.expect_log(r"Session begun at \d\d:\d\d:\d\d")
        weechat.command("/msg vserve !cd Resume")
        weechat.expect_log(r"\sCurrently browsing: /Resume$")
        serve.mark()
        weechat.command("/msg vserve !get long.bin")
        # Cut off once a good part has gone, as a crash or a lost link would.
        serve.expect(r"\]\s+([2-8]\d)%.* to weer: long\.bin$", 30)
        os.killpg(weechat.process.pid, signal.SIGKILL)  # with the child receiving the file
        weechat.process.wait(10)
        weechat.stop()
        partial = next((os.path.join(weechat.downloads, name) for name in ("long.bin.part", "long.bin")
                        if os.path.exists(os.path.join(weechat.downloads, name))), None)
        assert partial, f"weechat kept nothing: {os.listdir(weechat.downloads)}"
        serve.expect(r"DCC: sending failed to weer: long\.bin", 30)
        cut_at = os.path.getsize(partial)
        assert cut_at < len(original), cut_at

        weechat = Weechat(net, net.b.port, "weer", "weechat-resume", extra)
        ircnet.wait_until_visible(net.a.port, "weer")
        serve.mark()
        weechat.command("/msg vserve !get long.bin")
        match = serve.expect(r"DCC: resuming long\.bin for weer from .* \(byte (\d+)\)$", 30)
        assert int(match.group(1)) > 0, match.group(0)
        serve.expect(r"DCC: sent .* to weer: long\.bin \(resumed from byte \d+\)$", 60)
        wait_for_size(received, len(original))
        assert read(received) == original, "weechat's resumed file differs from the share's"
        weechat.command("/msg vserve !end")
        weechat.expect_log(r"Session lasted for -?\d+ minutes")
    finally:
        weechat.stop()
        shutil.rmtree(folder, ignore_errors=True)


class Irssi:
    """irssi in a home folder of its own on a pseudo-terminal (it is a full-screen program):
    commands are typed into it, its screen is drained and thrown away."""

    def __init__(self, net, port, nick, home):
        self.home = os.path.join(net.work, home)
        self.downloads = os.path.join(self.home, "downloads")
        os.makedirs(self.downloads, exist_ok=True)
        master, slave = os.openpty()
        self.master = master
        env = dict(os.environ, TERM="xterm", HOME=self.home)
        self.process = subprocess.Popen(
            ["irssi", "--home", self.home, "-n", nick, "-c", "127.0.0.1", "-p", str(port)],
            stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        net.registry.add(self.process.pid)
        self.registry = net.registry
        threading.Thread(target=self._drain, daemon=True).start()
        time.sleep(1)
        self.command(f"/set dcc_download_path {self.downloads}")

    def _drain(self):
        try:
            while os.read(self.master, 65536):
                pass
        except OSError:
            pass

    def command(self, text):
        os.write(self.master, text.encode() + b"\r")
        time.sleep(0.3)

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)
        self.registry.remove(self.process.pid)
        try:
            os.close(self.master)
        except OSError:
            pass


def scenario_irssi_resume(net, serve, req):
    """irssi is cut off midway through a file (killed), comes back, asks again and takes the
    offer with /dcc resume: the serving host sends only the rest."""
    if shutil.which("irssi") is None:
        raise AssertionError("irssi is not installed")
    folder = os.path.join(net.share, "Irssi")
    os.makedirs(folder)
    original = os.path.join(folder, "long.bin")
    size = (2 << 30) + 77
    sparse_file(original, size, [0, 1 << 30, size - (1 << 20)])
    irssi = Irssi(net, net.b.port, "irs", "irssi")
    try:
        ircnet.wait_until_visible(net.a.port, "irs")
        serve.mark()
        irssi.command("/msg vserve !begin")
        serve.expect(r"^-> irs: Session begun at ")
        irssi.command("/msg vserve !cd Irssi")
        serve.expect(r"^-> irs: Currently browsing: .*[\\/]Irssi$")
        irssi.command("/msg vserve !get long.bin")
        serve.expect(r"DCC: offering long\.bin .* to irs")
        irssi.command("/dcc get vserve")
        serve.expect(r"\]\s+([1-8]\d)%.* to irs: long\.bin$", 30)
        irssi.kill()
        serve.expect(r"DCC: sending failed to irs: long\.bin", 30)
        received = os.path.join(irssi.downloads, "long.bin")
        cut_at = os.path.getsize(received)
        assert 0 < cut_at < size, cut_at

        irssi = Irssi(net, net.b.port, "irs", "irssi")
        ircnet.wait_until_visible(net.a.port, "irs")
        serve.mark()
        irssi.command("/msg vserve !get long.bin")
        serve.expect(r"DCC: offering long\.bin .* to irs")
        irssi.command("/dcc resume vserve")
        match = serve.expect(r"DCC: resuming long\.bin for irs from .* \(byte (\d+)\)$", 30)
        assert int(match.group(1)) == cut_at, (match.group(1), cut_at)
        serve.expect(rf"DCC: sent .* to irs: long\.bin \(resumed from byte {cut_at}\)$", 120)
        wait_for_size(received, size)
        assert subprocess.run(["cmp", "-s", original, received]).returncode == 0, \
            "irssi's resumed file differs from the share's"
        irssi.command("/msg vserve !end")
        serve.expect(r"^-> irs: Session lasted for ")
    finally:
        irssi.kill()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_receiving(net, serve, req):
    """The requesting host takes files only from a nick it asked, under safe new names."""
    received = os.path.join(net.work, "vreq", "received")
    before = sorted(os.listdir(received))
    contact = ircnet.RawClient(net.a.port, "sender")
    ircnet.wait_until_visible(net.a.port, "vreq")
    try:
        # Unasked: refused, and nobody connects to the offer.
        unasked = ircnet.RawDccSender(b"nobody asked for this")
        contact.privmsg("vreq", unasked.offer("unasked.txt"))
        req.expect(r'DCC: refused "unasked\.txt" from sender: no file was asked of sender')
        assert not unasked.connected.wait(2), "the requesting host connected to an unasked offer"
        unasked.close()

        # Asked: the request opens the way for one file; a path in the name is dropped and the
        # name of a file already there gets a number.
        req.type("/query sender")
        req.type("/xclient get photo.bin")
        contact.wait_message("vreq", r"^\tget--!get photo\.bin$")
        evil = ircnet.RawDccSender(b"not the photo you asked for")
        contact.privmsg("vreq", evil.offer("../../../photo.bin"))
        path = saved_path(req, None)
        assert os.path.dirname(path) == received, path
        assert os.path.basename(path) == "photo (2).bin", path
        assert read(path) == b"not the photo you asked for"
        assert read(os.path.join(received, "photo.bin")) == read(os.path.join(net.share, "photo.bin"))

        # The request was used up: a second offer is refused again.
        again = ircnet.RawDccSender(b"again")
        contact.privmsg("vreq", again.offer("again.txt"))
        req.expect(r'DCC: refused "again\.txt" from sender')
        again.close()

        # Control characters never reach the file name (nor the terminal).
        req.type("/xclient dir")
        contact.wait_message("vreq", r"^\tdir--!dir$")
        escape = ircnet.RawDccSender(b"escapes")
        contact.privmsg("vreq", escape.offer("\x1b]0;owned\x07list.txt"))
        path = saved_path(req, None)
        assert os.path.basename(path) == "]0;ownedlist.txt", path
        after = set(os.listdir(received)) - set(before)
        assert after == {"photo (2).bin", "]0;ownedlist.txt"}, after
        req.type("/query vserve")
    finally:
        contact.close()


def ask_for_file(host, contact, name):
    """The host asks a contact (a bare client) for a file, and the request arrives."""
    host.type(f"/query {contact.nick}")
    host.type(f"/xclient get {name}")
    contact.wait_message(host.name, rf"^\tget--!get {re.escape(name)}$")


def expect_from(host, start, pattern, timeout=20):
    """A line matching pattern anywhere from the index start on, whatever came between."""
    host.cursor = start
    return host.expect(pattern, timeout)


def entries(folder):
    """Every name in a folder, hidden ones included; none when it was never made."""
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def scenario_who_was_asked(net, serve, req):
    received = os.path.join(net.work, "vreq", "received")
    before = set(entries(received))
    victim = ircnet.RawClient(net.a.port, "victim")
    honest = ircnet.RawClient(net.a.port, "honest")
    others = []
    try:
        ircnet.wait_until_visible(net.b.port, "victim")
        ircnet.wait_until_visible(net.b.port, "honest")
        ask_for_file(req, victim, "photo.bin")
        ask_for_file(req, honest, "notes.txt")

        # The user asked leaves; somebody on another host takes the nick and offers a file.
        victim.close()
        ircnet.wait_until_visible(net.b.port, "victim", present=False)
        usurper = ircnet.RawClient(net.b.port, "victim", source="127.0.0.2")
        others.append(usurper)
        planted = ircnet.RawDccSender(b"not what was asked for")
        usurper.privmsg("vreq", planted.offer("photo.bin"))
        req.expect(r'DCC: refused "photo\.bin" from victim: '
                   r'no file was asked of victim!~victim@127\.0\.0\.2$')

        # The contact asked is served all the same.
        notes = ircnet.RawDccSender(b"the notes asked for")
        honest.privmsg("vreq", notes.offer("notes.txt"))
        path = saved_path(req, r"DCC: received .* from honest: notes\.txt saved as (.*)$")
        assert read(path) == b"the notes asked for"
        assert not planted.connected.wait(1), "the host connected to the usurper's offer"
        planted.close()

        # A request to a nick that is not online opens nothing, not even for who takes it next.
        req.type("/query ghost")
        req.type("/xclient get photo.bin")
        req.expect(r"DCC: ghost is not on the network: no file will be taken for that request$")
        ghost = ircnet.RawClient(net.b.port, "ghost")
        others.append(ghost)
        haunt = ircnet.RawDccSender(b"boo")
        ghost.privmsg("vreq", haunt.offer("photo.bin"))
        req.expect(r'DCC: refused "photo\.bin" from ghost: no file was asked of ghost!~ghost@')
        assert not haunt.connected.wait(1), "the host connected to an offer nobody asked for"
        haunt.close()
        assert set(entries(received)) - before == {os.path.basename(path)}, entries(received)
        req.type("/query vserve")
    finally:
        for client in [honest] + others:
            client.close()


def scenario_limits(net, serve, req):
    received = os.path.join(net.work, "vreq", "received")
    before = set(entries(received))
    bulky = ircnet.RawClient(net.a.port, "bulky")
    modest = ircnet.RawClient(net.a.port, "modest")
    try:
        ircnet.wait_until_visible(net.b.port, "modest")
        refused = []
        sizes = [(net.limit + (1 << 30), r"is over the limit of .* \(--max-download-mib\)$")]
        if net.beyond_free:
            sizes.append((net.beyond_free, r"is more than the free space in .*received$"))
        else:
            print("limits: over a TiB free here, so only the size limit is shown", flush=True)
        for size, why in sizes:
            ask_for_file(req, bulky, "huge.bin")
            sender = ircnet.RawDccSender(b"only the start of it", declared=size)
            bulky.privmsg("vreq", sender.offer("huge.bin"))
            req.expect(r'DCC: refused "huge\.bin" from bulky: \S+ \S+ ' + why)
            refused.append(sender)
        ask_for_file(req, modest, "small.bin")
        small = ircnet.RawDccSender(b"a file within every limit")
        modest.privmsg("vreq", small.offer("small.bin"))
        path = saved_path(req, r"DCC: received .* from modest: small\.bin saved as (.*)$")
        assert read(path) == b"a file within every limit"
        for sender in refused:
            assert not sender.connected.is_set(), "the host connected to an offer over a limit"
            sender.close()
        assert set(entries(received)) - before == {"small.bin"}, entries(received)
        req.type("/query vserve")
    finally:
        bulky.close()
        modest.close()


def scenario_pace(net, serve, req):
    """A host of its own with a short window and two transfers at once."""
    host = net.host("vpace", net.b, ["--stall-seconds", "3", "--max-transfers", "2"])
    host.expect(r"^\*\*\* registered as vpace on ")
    received = os.path.join(net.work, "vpace", "received")
    contacts = [ircnet.RawClient(net.a.port, nick) for nick in ("drip", "fast", "extra")]
    drip, fast, extra = contacts
    try:
        ircnet.wait_until_visible(net.b.port, "extra")
        for contact, name in ((drip, "slow.bin"), (fast, "fast.bin"), (extra, "extra.bin")):
            ask_for_file(host, contact, name)
        start = host.mark()
        slow = ircnet.RawDccSender(os.urandom(100000), chunk=10, interval=0.5)  # 20 B/s
        drip.privmsg("vpace", slow.offer("slow.bin"))
        assert slow.connected.wait(10), "the dribbler's offer was not taken"
        content = os.urandom(200 * 1024)
        quick = ircnet.RawDccSender(content, chunk=16 * 1024, interval=0.15)  # some 2 s
        fast.privmsg("vpace", quick.offer("fast.bin"))
        assert quick.connected.wait(10), "the second offer was not taken"
        third = ircnet.RawDccSender(b"one too many")
        extra.privmsg("vpace", third.offer("extra.bin"))
        expect_from(host, start, r'DCC: refused "extra\.bin" from extra: the limit of 2 '
                    r'transfers at once is reached \(--max-transfers\)$')
        path = saved_path(host, r"DCC: received .* from fast: fast\.bin saved as (.*)$", 30)
        assert read(path) == content, "the other contact's file arrived changed"
        expect_from(host, start, r"DCC: receiving failed from drip: slow\.bin: slower than "
                    r"1\.0 KiB/s over 3 s", 20)
        assert slow.closed.wait(10), "the dribbler was not cut off"
        assert not third.connected.is_set(), "the offer beyond the limit was connected to"
        third.close()
        # The dribbler's bytes wait, hidden, for a resume; nothing else of it is there.
        names = entries(received)
        assert len(names) == 2 and names[0].startswith(".velmora-partial-") \
            and names[1] == "fast.bin", names
    finally:
        for contact in contacts:
            contact.close()
        host.stop()


def scenario_leaving(net, serve, req):
    """A host that quits, or is ended by SIGTERM, in the middle of a receive."""
    for how in ("quit", "term"):
        nick = f"vleave{how}"
        host = net.host(nick, net.b, [])
        host.expect(rf"^\*\*\* registered as {nick} on ")
        received = os.path.join(net.work, nick, "received")
        contact = ircnet.RawClient(net.a.port, f"giver{how}")
        try:
            ircnet.wait_until_visible(net.b.port, contact.nick)
            ask_for_file(host, contact, "big.bin")
            sender = ircnet.RawDccSender(os.urandom(100000), stop_after=5000)
            contact.privmsg(nick, sender.offer("big.bin"))
            assert sender.sent.wait(10), "the offer was not taken"
            host.expect(rf" of 97\.7 KiB  from giver{how}: big\.bin")  # written, not all
            if how == "quit":
                host.type("/quit")
            else:
                host.process.send_signal(signal.SIGTERM)
            assert host.process.wait(10) == 0, f"{nick} did not end cleanly"
            host.expect(rf"DCC: receiving failed from giver{how}: big\.bin: the host is closing$")
            assert sender.closed.wait(10), "the sender was not cut off"
            # What arrived waits under a hidden, owner-only name for a resume; nothing else.
            names = entries(received)
            assert len(names) == 1 and names[0].startswith(".velmora-partial-"), (how, names)
            partial = os.path.join(received, names[0])
            assert os.stat(partial).st_mode & 0o777 == 0o600, oct(os.stat(partial).st_mode)
            assert 0 < os.path.getsize(partial) <= 5000, os.path.getsize(partial)
        finally:
            contact.close()
            host.stop()


def sparse_file(path, size, pieces):
    """A file of size bytes that is mostly a hole, with random bytes at the given offsets."""
    with open(path, "wb") as out:
        out.truncate(size)
        for offset in pieces:
            out.seek(offset)
            out.write(os.urandom(min(1 << 20, size - offset)))


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        while chunk := source.read(8 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def scenario_resume(net, serve, req):
    """Past 4 GiB, and resumed: a cut copy of a 5 GiB file is continued, not fetched again."""
    folder = os.path.join(net.share, "Huge")
    os.makedirs(folder)
    original = os.path.join(folder, "huge.bin")
    size = (5 << 30) + 1234
    sparse_file(original, size, [0, (4 << 30) - (1 << 19), size - (1 << 20)])
    received = os.path.join(net.work, "vresume", "received")
    extra = ["--query", "vserve", "--max-download-mib", "8192"]
    host = net.host("vresume", net.b, extra)
    try:
        host.expect(r"^\*\*\* registered as vresume on ")
        ircnet.wait_until_visible(net.a.port, "vresume")
        host.type("/xclient begin")
        host.expect(r"^-vserve- Session begun at ")
        host.type("/xclient cd Huge")
        host.expect(r"^-vserve- Currently browsing: Z:.*\\Huge$")
        serve.mark()
        host.type("/xclient get huge.bin")
        serve.expect(r"DCC: offering huge\.bin \(5\.0 GiB\) to vresume")
        # Cut once more than 1 GiB has arrived: the receiving host is ended.
        deadline = time.time() + 60
        partial = None
        while time.time() < deadline:
            names = [name for name in entries(received) if name.startswith(".velmora-partial-")]
            if names and os.path.getsize(os.path.join(received, names[0])) > (1 << 30):
                partial = os.path.join(received, names[0])
                break
            time.sleep(0.05)
        assert partial, f"no partial past 1 GiB: {entries(received)}"
        host.process.send_signal(signal.SIGTERM)
        assert host.process.wait(30) == 0, "vresume did not end cleanly"
        serve.expect(r"DCC: sending failed to vresume: huge\.bin", 30)
        cut_at = os.path.getsize(partial)
        assert (1 << 30) < cut_at < size, cut_at
        host.stop()

        # The same host again asks for the same file: it resumes from where it was cut.
        host = net.host("vresume", net.b, extra)
        host.expect(r"^\*\*\* registered as vresume on ")
        ircnet.wait_until_visible(net.a.port, "vresume")
        serve.mark()
        host.type("/xclient get huge.bin")
        match = serve.expect(r"DCC: resuming huge\.bin for vresume from .* \(byte (\d+)\)$")
        assert int(match.group(1)) == cut_at, (match.group(1), cut_at)
        match = host.expect(r"DCC: received 5\.0 GiB \(sha256 ([0-9a-f]{64}), resumed from "
                            rf"byte {cut_at}\) from vserve: huge\.bin saved as (.*)$", 180)
        digest, saved = match.group(1), match.group(2)
        serve.expect(rf"DCC: sent 5\.0 GiB to vresume: huge\.bin \(resumed from byte {cut_at}\)",
                     30)
        assert os.path.getsize(saved) == size, os.path.getsize(saved)
        assert subprocess.run(["cmp", "-s", original, saved]).returncode == 0, \
            "the resumed file differs from the share's"
        assert digest == file_digest(original), "the SHA-256 given is not the file's"
        assert entries(received) == ["huge.bin"], entries(received)
        host.type("/xclient end")
        host.expect(r"^-vserve- Session lasted for ", 30)
    finally:
        host.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(received, ignore_errors=True)


def scenario_race(net, serve, req):
    crowd = [ircnet.RawClient(net.a.port if index % 2 else net.b.port, f"racer{index:02d}")
             for index in range(20)]
    try:
        ircnet.wait_until_visible(net.a.port, "racer00")  # the crowd on b is known on a too
        start = serve.mark()
        gate = threading.Barrier(len(crowd))

        def rush(client):
            gate.wait()
            client.privmsg("vserve", "\tbegin!Begin session")

        threads = [threading.Thread(target=rush, args=(client,)) for client in crowd]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        answers = {}
        deadline = time.time() + 60
        for client in crowd:
            text = client.wait_message(
                "vserve", r"^(Session begun at \d\d:\d\d:\d\d|Sorry, server currently in use)$",
                max(1, deadline - time.time()))
            answers[client.nick] = text
        owners = [nick for nick, text in answers.items() if text.startswith("Session begun")]
        refused = [nick for nick, text in answers.items() if text == "Sorry, server currently in use"]
        assert len(owners) == 1 and len(refused) == 19, answers
        # Nobody got two answers.
        for client in crowd:
            from_server = [text for who, text in client.messages if who == "vserve"]
            assert len(from_server) == 1, (client.nick, from_server)
        winner = next(client for client in crowd if client.nick == owners[0])
        winner.privmsg("vserve", "\tend--!End Session")
        winner.wait_message("vserve", r"^Session lasted for ")
        log = serve.lines_since(start)
        assert not any("disconnected" in line for line in log), "the serving host was disconnected"
    finally:
        for client in crowd:
            client.close()


def scenario_flood(net, serve, req):
    """A flood of requests from some contacts never holds back another's answer by more than a
    few lines, the flooders hear once that they ask too much, and memory stays bounded."""
    flooders = [ircnet.RawClient(net.b.port, f"flooder{index}") for index in range(3)]
    fair = ircnet.RawClient(net.a.port, "fairuser")
    refusal = r"^Sorry, too many requests: wait for the answers, then ask again$"
    try:
        ircnet.wait_until_visible(net.a.port, "flooder2")
        start = serve.mark()
        before = serve.resident_kib()
        burst = "".join("PRIVMSG vserve :!help\r\n" for _ in range(60))
        burst += "".join(f"PRIVMSG vserve :\x01{'VERSION' if index % 2 else 'PING 1'}\x01\r\n"
                         for index in range(20))
        for flooder in flooders:
            flooder.sock.sendall(burst.encode())
        time.sleep(3)
        asked = time.time()
        fair.privmsg("vserve", "!help")
        fair.wait_message("vserve", r".", 10)
        waited = time.time() - asked
        assert waited < 10, f"another contact waited {waited:.1f} s behind the flood"
        # The refusal follows the lines each flooder was still owed, paced in turn.
        for flooder in flooders:
            flooder.wait_message("vserve", refusal, 90)
        # Until the flooders' queues drain the memory they cost is at its height.
        peak = before
        for _ in range(20):
            peak = max(peak, serve.resident_kib())
            time.sleep(0.25)
        assert peak - before < 16 * 1024, f"memory grew from {before} KiB to {peak} KiB"
        # Each flooder is told only a few times, and far fewer lines reach it than it asked for.
        deadline = time.time() + 60
        for flooder in flooders:
            count = -1
            while count != len(flooder.messages) and time.time() < deadline:
                count = len(flooder.messages)
                quiet_until = time.time() + 2
                while time.time() < quiet_until:
                    flooder.poll(0.2)
            said = [text for who, text in flooder.messages if who == "vserve"]
            told = [text for text in said if re.match(refusal, text)]
            assert 1 <= len(told) <= 3, (flooder.nick, len(told))
            assert len(said) < 60 * 8, (flooder.nick, len(said))
        log = serve.lines_since(start)
        assert any("too many requests from flooder" in line for line in log), "no console line"
        assert not any("disconnected" in line for line in log), "the serving host was disconnected"
    finally:
        for flooder in flooders:
            flooder.close()
        fair.close()


def scenario_reconnect(net, serve, req):
    req.type("/xclient begin")
    req.expect(r"^-vserve- Session begun at ")

    # The serving host's server dies and comes back.
    serve.mark()
    net.a.kill()
    serve.expect(r"^\*\*\* disconnected from ", 20)
    serve.expect(r"^\*\*\* reconnecting in \d+ s", 5)
    net.a.start()
    serve.expect(r"^\*\*\* registered as vserve on ", 40)
    ircnet.wait_until_visible(net.b.port, "vserve")
    req.mark()
    req.type("/xclient status")
    req.expect(r"^-vserve- Server is enabled$", 30)  # the session and its owner survived

    # Then the requesting host's server.
    req.mark()
    net.b.kill()
    req.expect(r"^\*\*\* disconnected from ", 20)
    net.b.start()
    req.expect(r"^\*\*\* registered as vreq on ", 40)
    ircnet.wait_until_visible(net.a.port, "vreq")
    ircnet.wait_until_visible(net.b.port, "vserve")
    req.type("/xclient dir")
    req.expect(r"^-vserve- \[Big\] \[Docs\]\s*$", 30)
    req.type("/xclient end")
    req.expect(r"^-vserve- Session lasted for ", 30)


def dcc_receive(host, port, size, timeout=30):
    """Takes a DCC SEND as a client does: connects, acknowledges every piece, and returns the
    bytes once the whole size is there."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    data = bytearray()
    with socket.create_connection((host, port), timeout=timeout) as peer:
        assert peer.family == family
        while len(data) < size:
            chunk = peer.recv(65536)
            if not chunk:
                break
            data += chunk
            peer.sendall(struct.pack("!I", len(data) & 0xFFFFFFFF))
    return bytes(data)


def scenario_ipv6(net, serve, req):
    host = ircnet.VelmoraHost(
        net.registry, net.args.binary, "vsix",
        ["--nick", "vsix", "--state", os.path.join(net.work, "vsix"), "--unattended",
         "--share", net.share, "--server", f"[::1]:{net.a.port}"], net.work)
    net.hosts.append(host)
    contact = None
    try:
        host.expect(r"^\*\*\* registered as vsix on ")
        host.type("/xdorvo on")
        host.expect(r"\[notice\] Server (enabled|Enabled at)")
        contact = ircnet.RawClient(net.a.port, "sixer", source="::1")
        contact.privmsg("vsix", "!begin")
        contact.wait_message("vsix", r"^Session begun at ")
        contact.privmsg("vsix", "!get photo.bin")
        offer = contact.wait_message("vsix", r"^\x01DCC SEND ")
        words = offer.strip("\x01").split()
        assert words[:3] == ["DCC", "SEND", "photo.bin"] and words[3] == "::1", offer
        original = read(os.path.join(net.share, "photo.bin"))
        assert int(words[5]) == len(original), offer
        assert dcc_receive("::1", int(words[4]), len(original)) == original
        host.expect(r"DCC: sent .* to sixer: photo\.bin", 30)
        contact.privmsg("vsix", "!end")
        contact.wait_message("vsix", r"^Session lasted for ")
    finally:
        if contact:
            contact.close()
        host.stop()


def client_certificate(work, name):
    """A self-signed client certificate with its key in one owner-only PEM file, and the
    SHA-256 fingerprint services know it by."""
    cert, key, both = (os.path.join(work, f"{name}-{part}.pem") for part in ("cert", "key", "tls"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-keyout", key, "-out", cert, "-subj", f"/CN={name}"],
                   check=True, capture_output=True)
    with open(both, "w") as out:
        out.write(read(cert).decode() + read(key).decode())
    os.chmod(both, 0o600)
    fingerprint = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint",
                                  "-sha256"], check=True, capture_output=True, text=True).stdout
    return both, fingerprint.split("=", 1)[1].strip().replace(":", "").lower()


def secret_file(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w") as out:
        out.write(text + "\n")
    os.chmod(path, 0o600)
    return path


def nickserv(client, command, pattern):
    """A command to NickServ, and its answer."""
    start = len(client.messages)
    client.privmsg("NickServ", command)
    client.wait(lambda: any(who == "NickServ" and re.search(pattern, text)
                            for who, text in client.messages[start:]), 20,
                f"NickServ's answer to {command.split()[0]}: {client.messages[start:]}")


def scenario_services(net, serve, req):
    work = os.path.join(net.work, "services")
    os.makedirs(work)
    os.chmod(work, 0o755)
    cert, key = (net.tls[0], net.tls[1]) if net.tls else net._make_certificate()
    ircd = servicesnet.Inspircd(work, net.registry, cert, key)
    atheme = servicesnet.Atheme(work, net.registry, ircd)
    clients, hosts = [], []

    def contact(nick, source="127.0.0.1"):
        client = ircnet.RawClient(ircd.port, nick, source=source)
        clients.append(client)
        return client

    def serving_host(extra, tls=False):
        server = f"127.0.0.1:{ircd.tls_port}" if tls else f"127.0.0.1:{ircd.port}"
        args = ["--nick", "vsvc", "--state", os.path.join(work, "vsvc"), "--unattended",
                "--dcc-listen", "127.0.0.1", "--share", net.share, "--server", server]
        if tls:
            args += ["--tls", "--tls-ca", cert]
        host = ircnet.VelmoraHost(net.registry, net.args.binary, "vsvc", args + extra, work)
        hosts.append(host)
        return host

    try:
        ircd.start()
        atheme.start()
        atheme.wait_ready(ircd.port)
        tls_file, fingerprint = client_certificate(work, "vsvc")
        owner = contact("vsvc")
        nickserv(owner, "REGISTER serving-secret vsvc@velmora.test", r"is now registered")
        nickserv(owner, f"CERT ADD {fingerprint}", fingerprint)
        owner.close()
        alice = contact("alice")
        nickserv(alice, "REGISTER alice-secret alice@velmora.test", r"is now registered")
        password = secret_file(work, "password", "serving-secret")
        wrong = secret_file(work, "wrong-password", "not-the-password")
        sasl = ["--sasl-account", "vsvc", "--sasl-password-file"]

        # A wrong password: the host stops, non-zero, with the server's reason.
        host = serving_host(sasl + [wrong])
        host.expect(r"SASL PLAIN sign-in failed: SASL authentication failed$")
        assert host.process.wait(20) == 1, "a failed sign-in did not end the host with 1"

        # PLAIN: signed in, then serving; the contact owns the session by its account.
        host = serving_host(sasl + [password])
        host.expect(r"^\*\*\* signed in to services as vsvc$")
        host.expect(r"^\*\*\* registered as vsvc on ")
        host.type("/xdorvo on")
        host.expect(r"\[notice\] Server (enabled|Enabled at)")
        alice.privmsg("vsvc", "!begin")
        alice.wait_message("vsvc", r"^Session begun at ")
        alice.close()
        # The same person from another host, under another nick, keeps the session...
        again = contact("alice-laptop", source="127.0.0.2")
        nickserv(again, "IDENTIFY alice alice-secret", r"now (identified|logged in)")
        again.privmsg("vsvc", "!status")
        again.wait_message("vsvc", r"^Server is enabled$")
        # ...and somebody else under the nick, not logged in, does not get it.
        impostor = contact("alice", source="127.0.0.3")
        impostor.privmsg("vsvc", "!status")
        impostor.wait_message("vsvc", r"^Sorry, server currently in use$")
        impostor.close()
        again.privmsg("vsvc", "!end")
        again.wait_message("vsvc", r"^Session lasted for ")
        host.stop()

        # EXTERNAL: the certificate's fingerprint is the proof, no password at all.
        host = serving_host(["--tls-cert", tls_file], tls=True)
        host.expect(r"^\*\*\* signed in to services as vsvc$")
        host.expect(r"^\*\*\* registered as vsvc on ")
        host.stop()

        # A squatter on the serving nick is removed through services; the host never serves
        # under another nick.
        squatter = contact("vsvc", source="127.0.0.4")
        host = serving_host(sasl + [password])
        host.expect(r"nick vsvc is held by somebody else: asking services for it")
        host.expect(r"^\*\*\* registered as vsvc on ", 30)
        assert not any(re.search(r"registered as vsvc_", line) for line in host.lines_since(0)), \
            "the host served under another nick"
        # Services cut the squatter off (REGAIN); its connection is closed.
        try:
            squatter.wait(lambda: False, 5, "the squatter to be cut off")
            raise AssertionError("the squatter still holds a connection")
        except AssertionError as cut:
            assert "closed the connection" in str(cut), cut
        host.stop()
    finally:
        for client in clients:
            client.close()
        for host in hosts:
            host.stop()
        atheme.stop()
        ircd.stop()


SCENARIOS = [
    ("session", scenario_session),
    ("third-party", scenario_third_party),
    ("plain", scenario_plain),
    ("weechat", scenario_weechat),
    ("weechat-resume", scenario_weechat_resume),
    ("irssi-resume", scenario_irssi_resume),
    ("receiving", scenario_receiving),
    ("who-was-asked", scenario_who_was_asked),
    ("limits", scenario_limits),
    ("pace", scenario_pace),
    ("leaving", scenario_leaving),
    ("resume", scenario_resume),
    ("race", scenario_race),
    ("flood", scenario_flood),
    ("reconnect", scenario_reconnect),
    ("ipv6", scenario_ipv6),
    ("services", scenario_services),
    ("service", lambda net, serve, req: service.scenario_service(net, net.args.service_binary)),
]


def main():
    args = ircnet.scenario_arguments(__doc__.splitlines()[0], "velmora-irc")

    net = Network(args)
    failures = []
    try:
        make_share(net.share)
        net.start()
        print(f"network: {net.a.name} on {net.a.port}"
              f"{f' (TLS on {net.a.tls[2]})' if net.tls else ' (no TLS in this ngircd)'}, "
              f"{net.b.name} on {net.b.port}, linked", flush=True)
        serve = net.host("vserve", net.a, ["--share", net.share])
        # The requesting host's size limit lies above this disk's free space, so that an offer
        # can be over the free space and within the limit.
        free = shutil.disk_usage(net.work).free
        limit_mib = min((free + (16 << 30)) >> 20, 1024 * 1024)
        net.limit = limit_mib << 20
        net.beyond_free = free + (8 << 30) if free + (8 << 30) < net.limit else None
        req = net.host("vreq", net.b, ["--query", "vserve", "--max-download-mib", str(limit_mib)])
        serve.expect(r"^\*\*\* registered as vserve on ")
        req.expect(r"^\*\*\* registered as vreq on ")
        ircnet.wait_until_visible(net.b.port, "vserve")
        failures = ircnet.run_in_order(SCENARIOS, args.only, net, serve, req)
    finally:
        net.stop()
    return ircnet.report(net.work, failures, "IRC")


if __name__ == "__main__":
    sys.exit(main())
