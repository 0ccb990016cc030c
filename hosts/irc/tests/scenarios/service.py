"""velmora-irc left running as its system unit runs it: a configuration file, a secret file, no
console (standard input closed), log and audit lines on standard error. A python3-irc contact
browses and fetches by DCC; SIGHUP moves the share; SIGTERM ends the session with a line to the
contact, leaves the network and exits 0. Configurations that cannot be used are refused before
anything connects."""

import os
import re
import signal
import time

import ircnet
from ircnet import ServiceHost, expect_refused, refusable_secrets, two_shares, write

try:
    import irc.client  # python3-irc, the third-party client
except ImportError:
    irc = None


class Contact:
    """A python3-irc client that sends requests to one nick, keeps its answers and receives the
    files it is offered by DCC."""

    def __init__(self, port, nick, peer, password):
        self.peer = peer
        self.reactor = irc.client.IRC()
        self.connection = self.reactor.server().connect("127.0.0.1", port, nick,
                                                        password=password, username="svc")
        self.welcome = False
        self.ison = None  # the nicks of the last ISON answer
        self.messages = []
        self.files = {}  # name -> bytes, once the whole size arrived
        self.offer = None
        self.data = bytearray()
        for event, handler in (("welcome", self._welcome), ("privnotice", self._message),
                               ("privmsg", self._message), ("ctcp", self._ctcp),
                               ("dccmsg", self._dccmsg), ("ison", self._ison)):
            self.reactor.add_global_handler(event, handler)
        self.run_until(lambda: self.welcome, 15, "registration")

    def _ison(self, c, e):
        self.ison = e.arguments[0].split() if e.arguments else []

    def _welcome(self, c, e):
        self.welcome = True

    def _message(self, c, e):
        if e.source and e.source.nick == self.peer:
            self.messages.append(e.arguments[0])

    def _ctcp(self, c, e):
        if e.source.nick != self.peer or e.arguments[0] != "DCC":
            return
        words = e.arguments[1].split()
        name, address, port, size = words[1], int(words[2]), int(words[3]), int(words[4])
        dotted = ".".join(str((address >> shift) & 255) for shift in (24, 16, 8, 0))
        self.offer = (name, size)
        self.data = bytearray()
        self.reactor.dcc("raw").connect(dotted, port)

    def _dccmsg(self, c, e):
        self.data += e.arguments[0]
        c.send_bytes(len(self.data).to_bytes(4, "big"))
        if self.offer and len(self.data) >= self.offer[1]:
            self.files[self.offer[0]] = bytes(self.data)

    def run_until(self, condition, timeout, what):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise AssertionError(f"contact: timed out waiting for {what}; "
                                     f"messages: {self.messages[-10:]}")
            self.reactor.process_once(0.1)

    def ask(self, code, text):
        self.connection.privmsg(self.peer, f"\t{code}!{text}")

    def expect(self, pattern, timeout=20):
        regex = re.compile(pattern)
        self.run_until(lambda: any(regex.search(m) for m in self.messages), timeout, pattern)
        return next(regex.search(m) for m in self.messages if regex.search(m))

    def close(self):
        try:
            self.connection.quit("done")
        except Exception:
            pass


def refused_configurations(binary, folder, server_line):
    """Each configuration that cannot be used: a non-zero exit naming the fault, before any
    connection is tried."""
    base = server_line + 'nick = "vbad"\n'
    refusable_secrets(folder)
    cases = [
        ("an unknown key", base + 'colour = "red"\n', [], r'line 3: unknown key "colour"'),
        ("a wrong type", base + 'tls = "yes"\n', [], r'line 3: the key "tls" wants true or false'),
        ("a world-readable secret", base + 'password-file = "open.password"\n', [],
         r"open\.password is readable or writable by group or others"),
        ("a linked secret", base + 'password-file = "link.password"\n', [],
         r"link\.password is a symbolic link"),
        ("a share that does not exist", base + 'share = "nowhere"\n', [],
         r"the share .*nowhere does not exist"),
        ("--password on the command line", base, ["--password", "x"],
         r"--password is not taken"),
    ]
    expect_refused(binary, folder, cases)


def scenario_service(net, binary):
    if irc is None:
        raise AssertionError("python3-irc is not installed")
    folder, first, second = two_shares(net.work, 200 * 1024 + 3)
    # A server of its own that wants a password, which only the secret file gives.
    secret = "svc-" + os.urandom(6).hex()
    server = ircnet.Ngircd(net.work, net.registry, "c.velmora.test", ircnet.free_port(),
                           password=secret)
    server.start()
    port = server.port
    server_line = f'server = "127.0.0.1:{port}"\n'
    refused_configurations(binary, folder, server_line)
    write(os.path.join(folder, "svc.password"), secret + "\n", 0o600)
    config = os.path.join(folder, "svc.toml")

    def configure(share):
        write(config, server_line + 'nick = "vsvc"\npassword-file = "svc.password"\n'
              f'share = "{share}"\nstate = "state"\ndcc-listen = "127.0.0.1"\n'
              'log-level = "info"\n')

    configure(first)
    host = ServiceHost(binary, config, folder, net.registry, "vsvc")
    contact = None
    try:
        host.expect_log(r'serving ".*first"')
        host.expect_log(r"registered as vsvc ", 20, host.stdout_path)
        contact = Contact(port, "svcc", "vsvc", secret)
        contact.ask("begin", "Begin session")
        contact.expect(r"^Session begun at ")
        contact.ask("dir--", "dir")
        contact.expect(r"photo\.bin")
        contact.ask("get--", "get photo.bin")
        done = contact.expect(r"^Sent photo\.bin \(.*\), SHA-256 ([0-9a-f]{64})$", 60)
        contact.run_until(lambda: "photo.bin" in contact.files, 30, "the file")
        original = open(os.path.join(first, "photo.bin"), "rb").read()
        assert contact.files["photo.bin"] == original, "the contact received other bytes"
        digest = host.expect_audited_send(r'[^"]*svcc!~?svc@[^"]*', r"get--!get photo\.bin", "svcc",
                                          "photo.bin", original)
        assert done.group(1) == digest, f"the contact was told {done.group(1)}, not {digest}"
        print(f"  fetched photo.bin, SHA-256 {digest} (told the contact, in the audit line)")

        # A new share, taken on SIGHUP; the next listing shows it.
        configure(second)
        host.process.send_signal(signal.SIGHUP)
        host.expect_log(r'serving ".*second"')
        contact.messages.clear()
        contact.ask("dir--", "dir")
        contact.expect(r"fresh\.txt")
        # A configuration that no longer parses changes nothing.
        write(config, "nick = [\n")
        host.process.send_signal(signal.SIGHUP)
        host.expect_log(r"the configuration is not re-read: .*not valid TOML")
        assert host.process.poll() is None, "a bad reload ended the host"

        contact.messages.clear()
        host.process.send_signal(signal.SIGTERM)
        contact.expect(r"^Session ended by server at ", 10)
        assert host.process.wait(10) == 0, f"exit status {host.process.returncode}"
        watcher = Contact(port, "svcw", "vsvc", secret)
        watcher.connection.ison(["vsvc"])
        watcher.run_until(lambda: watcher.ison is not None, 10, "ISON")
        assert "vsvc" not in watcher.ison, "vsvc is still on the network"
        watcher.close()
        print("  SIGTERM: the contact was told, the host left the network and exited 0")
    finally:
        if contact:
            contact.close()
        host.stop()
        server.stop()
