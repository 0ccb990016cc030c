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
  receiving     the requesting host refuses unasked-for offers and saves asked-for ones under
                safe names that never replace an existing file
  who-was-asked an offer from a user who took the asked nick from another host is refused, and
                a request to a nick that is not online opens nothing; the honest contact's
                file arrives meanwhile
  limits        offers over --max-download-mib and over the received folder's free space are
                refused before anything connects; another contact's file arrives
  pace          a dribbling sender is cut by the pace floor and an offer beyond --max-transfers
                is refused, while another contact's file arrives whole
  leaving       a /quit and a SIGTERM during a receive leave nothing in the received folder,
                not even a hidden temporary
  race          twenty contacts send "begin" at once: exactly one owns the session, the
                others are told "Sorry, server currently in use", and the paced answers never
                get the serving host disconnected
  flood         bare clients flood the serving host with "!help" and CTCP requests while
                another contact's "!help" is answered within a bound; the flooders are told
                to slow down and the host's memory stays bounded
  reconnect     the serving host's server and then the requesting host's server are killed and
                restarted mid-session; both hosts reconnect and the session goes on
  service       the host as its system unit runs it (service.py): a configuration and a
                secret file, no console; bad configurations refused before connecting
"""

import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

import ircnet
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
            assert plain == own, (request, plain, own)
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

    def __init__(self, net, port, nick):
        self.home = os.path.join(net.work, "weechat")
        self.downloads = os.path.join(self.home, "downloads")
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.downloads)
        os.makedirs(self.logs)
        settings = [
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
        self.console = open(os.path.join(net.work, "weechat.out"), "w")
        self.process = subprocess.Popen(
            ["weechat-headless", "--dir", self.home, "--stdout", "-r", ";".join(settings)],
            stdin=subprocess.DEVNULL, stdout=self.console, stderr=subprocess.STDOUT)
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
        weechat.command("/msg vserve !dir")
        weechat.expect_log(r"\[Big\] \[Docs\]")
        weechat.command("/msg vserve !cd Docs")
        weechat.expect_log(r"Currently browsing: Z:.*\\Docs")
        weechat.command("/msg vserve !cd ..")
        weechat.expect_log(r"Currently browsing: Z:.*share$")
        serve.mark()
        weechat.command("/msg vserve !get photo.bin")
        weechat.expect_log(r"Downloading file 'photo\.bin'")
        weechat.expect_log(r"Sending photo\.bin \(.*\) by DCC SEND: accept the offer")
        # Sent only once weechat has acknowledged every byte.
        serve.expect(r"DCC: sent .* to wee: photo\.bin", 60)
        received = os.path.join(weechat.downloads, "photo.bin")
        deadline = time.time() + 20
        original = read(os.path.join(net.share, "photo.bin"))
        while (not os.path.exists(received) or os.path.getsize(received) < len(original)) \
                and time.time() < deadline:
            time.sleep(0.2)
        assert read(received) == original, "weechat received other bytes"
        weechat.command("/msg vserve !end")
        weechat.expect_log(r"Session lasted for -?\d+ minutes")
    finally:
        weechat.stop()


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
        assert entries(received) == ["fast.bin"], entries(received)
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
            assert entries(received) == [], (how, entries(received))
        finally:
            contact.close()
            host.stop()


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


SCENARIOS = [
    ("session", scenario_session),
    ("third-party", scenario_third_party),
    ("plain", scenario_plain),
    ("weechat", scenario_weechat),
    ("receiving", scenario_receiving),
    ("who-was-asked", scenario_who_was_asked),
    ("limits", scenario_limits),
    ("pace", scenario_pace),
    ("leaving", scenario_leaving),
    ("race", scenario_race),
    ("flood", scenario_flood),
    ("reconnect", scenario_reconnect),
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
