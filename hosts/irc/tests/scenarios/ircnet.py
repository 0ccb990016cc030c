"""The pieces the IRC scenarios stand on: a throwaway network of two linked ngircd servers on
127.0.0.1, bare IRC clients for monitoring and for the crowd of contacts, velmora-irc processes
driven through their console, and a DCC sender on a bare socket."""

import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ProcessRegistry:
    """Every process the scenarios start, written to a file so the stage can end them by id
    even if the driver itself is cut short."""

    def __init__(self, path):
        self.path = path
        self.pids = set()
        open(path, "w").close()

    def add(self, pid):
        self.pids.add(pid)
        self._write()

    def remove(self, pid):
        self.pids.discard(pid)
        self._write()

    def _write(self):
        with open(self.path, "w") as out:
            out.write("".join(f"{pid}\n" for pid in sorted(self.pids)))


class Ngircd:
    """One ngircd server in the foreground, with a configuration written for this run only:
    loopback, no DNS, ident or PAM lookups, no per-address connection limit (the crowd comes
    from one address), the flood protection as shipped, and a link to its peer."""

    def __init__(self, workdir, registry, name, port, tls=None):
        self.workdir = workdir
        self.registry = registry
        self.name = name
        self.port = port
        self.tls = tls  # (cert, key, port) or None
        self.links = []
        self.config = os.path.join(workdir, f"{name}.conf")
        self.log = os.path.join(workdir, f"{name}.log")
        self.process = None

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
            "\tListen = 127.0.0.1",
            f"\tPorts = {self.port}",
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
        self.process = subprocess.Popen(["ngircd", "-n", "-f", self.config], stdout=log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.registry.add(self.process.pid)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError(f"{self.name} did not start listening")

    def kill(self):
        """Ends the server at once, as a crash would."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)
        if self.process:
            self.registry.remove(self.process.pid)
        self.process = None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if self.process:
            self.registry.remove(self.process.pid)
        self.process = None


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

    def __init__(self, port, nick, timeout=15):
        self.nick = nick
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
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


def wait_until_visible(port, nick, timeout=40):
    """Waits until the server on port sees nick: the network is linked and the nick is on."""
    watcher = RawClient(port, f"watch{os.getpid() % 10000}{int(time.time() * 1000) % 1000}")
    try:
        deadline = time.time() + timeout
        while time.time() < deadline:
            if watcher.is_on(nick):
                return
            time.sleep(0.5)
        raise AssertionError(f"{nick} never became visible on port {port}")
    finally:
        watcher.close()


class VelmoraHost:
    """A velmora-irc process driven through its console: lines typed on standard input, lines
    printed collected for the scenario to wait on."""

    def __init__(self, registry, binary, name, args, workdir):
        self.name = name
        self.registry = registry
        self.lines = []
        self.cursor = 0
        self.changed = threading.Condition()
        self.log = open(os.path.join(workdir, f"{name}.log"), "w")
        self.process = subprocess.Popen([binary] + args, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, encoding="utf-8", errors="replace", bufsize=1)
        registry.add(self.process.pid)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            self.log.write(line + "\n")
            self.log.flush()
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def type(self, line):
        self.log.write(f"<<< {line}\n")
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def mark(self):
        with self.changed:
            self.cursor = len(self.lines)
            return self.cursor

    def expect(self, pattern, timeout=20):
        """The first line from the cursor on that matches; the cursor moves past it."""
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        with self.changed:
            while True:
                for index in range(self.cursor, len(self.lines)):
                    match = regex.search(self.lines[index])
                    if match:
                        self.cursor = index + 1
                        return match
                remaining = deadline - time.time()
                if remaining <= 0 or not self.reader.is_alive():
                    tail = "\n    ".join(self.lines[-25:])
                    raise AssertionError(f"{self.name}: no line matching {pattern!r} within "
                                         f"{timeout} s; last lines:\n    {tail}")
                self.changed.wait(min(remaining, 0.5))

    def lines_since(self, start):
        with self.changed:
            return list(self.lines[start:])

    def stop(self):
        if self.process.poll() is None:
            try:
                self.type("/quit")
                self.process.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.process.terminate()
                try:
                    self.process.wait(5)
                except subprocess.TimeoutExpired:
                    self.process.kill()
        self.registry.remove(self.process.pid)


class RawDccSender:
    """Serves one DCC SEND on a bare socket: accepts one connection, writes the content, reads
    acknowledgements until the receiver has everything."""

    def __init__(self, content):
        self.content = content
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(20)
        self.port = self.listener.getsockname()[1]
        self.connected = threading.Event()
        self.acknowledged = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def offer(self, name):
        return f"\x01DCC SEND {name} 2130706433 {self.port} {len(self.content)}\x01"

    def _serve(self):
        try:
            peer, _ = self.listener.accept()
        except OSError:
            return
        self.connected.set()
        with peer:
            peer.sendall(self.content)
            peer.settimeout(10)
            data = b""
            while self.acknowledged != len(self.content):
                chunk = peer.recv(4)
                if not chunk:
                    break
                data += chunk
                while len(data) >= 4:
                    (self.acknowledged,), data = struct.unpack("!I", data[:4]), data[4:]

    def close(self):
        self.listener.close()
