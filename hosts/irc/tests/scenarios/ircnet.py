"""The pieces the IRC scenarios stand on: a throwaway network of two linked ngircd servers on
127.0.0.1 (and ::1), bare IRC clients for monitoring and for the crowd of contacts, velmora-irc processes
driven through their console, and a DCC sender on a bare socket."""

import os
import re
import socket
import struct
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


class Ngircd(ServerProcess):
    """One ngircd server in the foreground, with a configuration written for this run only:
    loopback, no DNS, ident or PAM lookups, no per-address connection limit (the crowd comes
    from one address), the flood protection as shipped, and a link to its peer."""

    def __init__(self, workdir, registry, name, port, tls=None, password=None):
        super().__init__(registry)
        self.password = password  # the server password every client must give, or None
        self.workdir = workdir
        self.name = name
        self.port = port
        self.tls = tls  # (cert, key, port) or None
        self.links = []
        self.config = os.path.join(workdir, f"{name}.conf")
        self.log = os.path.join(workdir, f"{name}.log")

    def link(self, peer, my_password, peer_password, connect):
        self.links.append((peer, my_password, peer_password, connect))

    def write_config(self):
        lines = [
            "[Global]",
            f"\tName = {self.name}",
            "\tInfo = Velmora test server",
            "\tAdminInfo1 = Velmora test network",
            "\tAdminInfo2 = loopback only",
            "\tAdminEMail = nobody@invalid",
            "\tListen = 127.0.0.1,::1",
            f"\tPorts = {self.port}",
            *([f"\tPassword = {self.password}"] if self.password else []),
            '\tMotdPhrase = "Velmora test network"',
            "[Limits]",
            "\tMaxConnectionsIP = 0",
            "\tMaxNickLength = 30",
            "\tConnectRetry = 5",
            "[Options]",
            "\tDNS = no",
            "\tIdent = no",
            "\tPAM = no",
        ]
        if self.tls:
            cert, key, tls_port = self.tls
            lines += ["[SSL]", f"\tCertFile = {cert}", f"\tKeyFile = {key}", f"\tPorts = {tls_port}"]
        for peer, my_password, peer_password, connect in self.links:
            lines += ["[Server]", f"\tName = {peer.name}", "\tHost = 127.0.0.1",
                      f"\tMyPassword = {my_password}", f"\tPeerPassword = {peer_password}"]
            if connect:
                lines.append(f"\tPort = {peer.port}")
        with open(self.config, "w") as out:
            out.write("\n".join(lines) + "\n")

    def start(self):
        self.write_config()
        log = open(self.log, "a")
        self.launch(["ngircd", "-n", "-f", self.config], stdout=log, stderr=subprocess.STDOUT,
                    stdin=subprocess.DEVNULL)
        self.wait_listening([self.port], 10, self.name)



IRC_LINE = re.compile(r"^(?::(?P<prefix>\S+) )?(?P<command>\S+)(?P<rest>.*)$")


def parse_line(line):
    match = IRC_LINE.match(line)
    if not match:
        return None, None, []
    rest = match.group("rest")
    params = []
    while rest:
        rest = rest.lstrip(" ")
        if rest.startswith(":"):
            params.append(rest[1:])
            break
        if not rest:
            break
        word, _, rest = rest.partition(" ")
        params.append(word)
    return match.group("prefix"), match.group("command").upper(), params


class RawClient:
    """A bare IRC client: registers, answers PING, collects private messages and notices."""

    def __init__(self, port, nick, timeout=15, source="127.0.0.1"):
        """source: the loopback address to connect from, which the server shows as the host;
        "::1" connects over IPv6."""
        self.nick = nick
        server = "::1" if ":" in source else "127.0.0.1"
        self.sock = socket.create_connection((server, port), timeout=timeout,
                                             source_address=(source, 0))
        self.buffer = b""
        self.messages = []  # (sender nick, text)
        self.replies = []   # numerics and other lines
        self.send(f"NICK {nick}")
        self.send(f"USER {nick} 0 * :Velmora test contact")
        self.wait(lambda: any(command == "001" for command, _ in self.replies), timeout,
                  f"{nick} registration")

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def privmsg(self, target, text):
        self.send(f"PRIVMSG {target} :{text}")

    def poll(self, timeout):
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return
        if not data:
            raise AssertionError(f"{self.nick}: the server closed the connection")
        self.buffer += data
        while b"\r\n" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\r\n", 1)
            prefix, command, params = parse_line(raw.decode("utf-8", "replace"))
            if command == "PING":
                self.send("PONG :" + (params[0] if params else ""))
            elif command in ("PRIVMSG", "NOTICE") and prefix and "!" in prefix and len(params) >= 2:
                # Answers come as NOTICE, chat as PRIVMSG; either is a message from a user.
                self.messages.append((prefix.split("!")[0], params[1]))
            elif command:
                self.replies.append((command, params))

    def wait(self, condition, timeout, what):
        deadline = time.time() + timeout
        while not condition():
            remaining = deadline - time.time()
            if remaining <= 0:
                raise AssertionError(f"timed out waiting for {what}")
            self.poll(min(remaining, 0.2))

    def wait_message(self, sender, pattern, timeout=20):
        regex = re.compile(pattern)
        found = []

        def seen():
            for who, text in self.messages:
                if who.lower() == sender.lower() and regex.search(text):
                    found.append(text)
                    return True
            return False

        self.wait(seen, timeout, f"{self.nick}: a message from {sender} matching {pattern!r}")
        return found[0]

    def is_on(self, nick):
        """Whether the network knows the nick, as this client's server sees it (ISON)."""
        self.replies.clear()
        self.send(f"ISON {nick}")
        self.wait(lambda: any(command == "303" for command, _ in self.replies), 10, "ISON")
        answer = next(params for command, params in self.replies if command == "303")
        return nick.lower() in answer[-1].lower().split()

    def close(self):
        try:
            self.send("QUIT :done")
        except OSError:
            pass
        self.sock.close()


def wait_until_visible(port, nick, timeout=40, present=True):
    """Waits until the server on port sees nick: the network is linked and the nick is on (or,
    present=False, until the nick is gone from the whole network)."""
    watcher = RawClient(port, f"watch{os.getpid() % 10000}{int(time.time() * 1000) % 1000}")
    try:
        deadline = time.time() + timeout
        while time.time() < deadline:
            if watcher.is_on(nick) == present:
                return
            time.sleep(0.5)
        raise AssertionError(f"{nick} never {'came' if present else 'went'} on port {port}")
    finally:
        watcher.close()




class RawDccSender:
    """Serves one DCC SEND on a bare socket: accepts one connection, writes the content (all at
    once, or chunk bytes every interval seconds; only its first stop_after bytes, and then
    holds the connection open), then reads acknowledgements until the receiver has everything
    or closes. The offer declares the content's size unless told another (declared)."""

    def __init__(self, content, declared=None, chunk=None, interval=0.0, stop_after=None):
        self.content = content
        self.declared = len(content) if declared is None else declared
        self.chunk = chunk
        self.interval = interval
        self.stop_after = stop_after
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(20)
        self.port = self.listener.getsockname()[1]
        self.connected = threading.Event()
        self.sent = threading.Event()    # everything it means to send is written
        self.closed = threading.Event()  # the receiver closed, or everything was acknowledged
        self.acknowledged = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def offer(self, name):
        return f"\x01DCC SEND {name} 2130706433 {self.port} {self.declared}\x01"

    def _write(self, peer):
        data = self.content if self.stop_after is None else self.content[:self.stop_after]
        step = self.chunk or len(data) or 1
        for start in range(0, len(data), step):
            peer.sendall(data[start:start + step])
            if self.interval:
                time.sleep(self.interval)
        self.sent.set()

    def _serve(self):
        try:
            peer, _ = self.listener.accept()
        except OSError:
            return
        self.connected.set()
        with peer:
            try:
                self._write(peer)
                peer.settimeout(60)
                data = b""
                while self.acknowledged != len(self.content):
                    chunk = peer.recv(4)
                    if not chunk:
                        break
                    data += chunk
                    while len(data) >= 4:
                        (self.acknowledged,), data = struct.unpack("!I", data[:4]), data[4:]
            except OSError:
                pass  # the receiver cut the transfer
        self.closed.set()

    def close(self):
        self.listener.close()
