#!/usr/bin/python3
"""The network hosts' file transfers against a plain copy of the same bytes, on 127.0.0.1, in
one run: velmora-irc sends a file by DCC, offered actively (the contact connects) and passively
(the host connects), and resumed from the middle of the file (DCC RESUME and ACCEPT), against
a plain TCP copy of the bytes sent (a process of its own reading the file and
writing it into the socket 1 MiB at a time, and again handing it over with sendfile) in the same
direction, beside the speed of SHA-256 alone over the file (the host hashes every byte it sends); velmora-xmpp uploads the file to a slot of a
prosody server's HTTP upload, against curl -T of the same bytes, with the same headers, to a slot
of the same server asked for the same way. Both sides of a pair are received by the same
receiver: for DCC a receiver in this process that acknowledges each read as DCC clients do; for
the upload prosody itself. Pairs alternate which side goes first; each row reports the medians,
the median of the pairs' ratios and their spread, and the host's peak resident memory (VmHWM,
started afresh from the resident set just before each send) while it sends.

The servers (ngircd, prosody) run with throwaway configurations from the hosts' scenario kits;
every process started is listed in the work folder's pids file, so that whoever runs this can
end them by id if it is cut short."""

import argparse
import hashlib
import os
import socket
import statistics
import struct
import subprocess
import sys
import ssl
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
for kit in ("irc", "xmpp"):
    sys.path.insert(0, os.path.join(HERE, "..", "hosts", kit, "tests", "scenarios"))

import ircnet  # noqa: E402
import xmppnet  # noqa: E402

MIB = 1 << 20
FILE_NAME = "big.bin"
GOAL = 0.9  # the least share of the plain copy's throughput a host's transfer may have
# The plain copy's reads and writes: of loops of 64 KiB and 1 MiB, and sendfile, this was the
# fastest into the receiver below.
PLAIN_BLOCK = 1 << 20
# The ways of the plain copy: the file read and written PLAIN_BLOCK at a time, or sendfile.
PLAIN_WAYS = ("read and write", "sendfile")


# The DCC receiving side ---------------------------------------------------------------------


def receive_dcc(sock, expected, position=0):
    """Reads the file from a connected socket, from position on, acknowledging each read with
    the count so far from the file's start (32 bits, big-endian, as resuming clients count), and
    returns the seconds from the connection to the last byte. The bytes are checked against the
    original once the clock has stopped."""
    received = bytearray(len(expected) - position)
    view = memoryview(received)
    done = 0
    sock.settimeout(60)
    start = time.perf_counter()
    while done < len(received):
        count = sock.recv_into(view[done:done + (1 << 20)])
        if not count:
            raise AssertionError(f"the sender closed after {done} of {len(received)} bytes")
        done += count
        sock.sendall(struct.pack("!I", (position + done) & 0xFFFFFFFF))
    seconds = time.perf_counter() - start
    if received != expected[position:]:
        raise AssertionError("the bytes received differ from the file sent")
    return seconds


def drain_acknowledgements(sock, size, outcome):
    """Reads acknowledgements until the receiver has counted every byte (as a DCC sender must
    while it sends, or the receiver's acknowledgements fill the connection and stall it)."""
    pending = b""
    while True:
        data = sock.recv(4096)
        if not data:
            return
        pending = (pending + data)[-4:]
        if len(pending) == 4 and struct.unpack("!I", pending)[0] == size & 0xFFFFFFFF:
            outcome.append(True)
            return


def plain_send(path, connect_port, way, position):
    """The plain copy (run as a process of its own): listens on a free port of 127.0.0.1 and
    names it on standard output, or connects to connect_port; writes the file from position on
    into the socket as it reads it, PLAIN_BLOCK at a time, or hands it over with sendfile, while
    a thread reads the acknowledgements."""
    size = os.path.getsize(path)
    if connect_port:
        sock = socket.create_connection(("127.0.0.1", connect_port), timeout=60)
    else:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        print(listener.getsockname()[1], flush=True)
        listener.settimeout(60)
        sock, _ = listener.accept()
        listener.close()
    outcome = []
    with sock, open(path, "rb") as source:
        reader = threading.Thread(target=drain_acknowledgements, args=(sock, size, outcome))
        reader.start()
        source.seek(position)
        if way == "sendfile":
            sock.sendfile(source, position)
        else:
            while block := source.read(PLAIN_BLOCK):
                sock.sendall(block)
        reader.join()
    return 0 if outcome else 1


class PlainSender:
    """This very script started in its plain-copy mode."""

    def __init__(self, path, way, connect_port=None, position=0):
        command = [sys.executable, os.path.abspath(__file__), "--plain-send", path, "--way", way,
                   "--from", str(position)]
        if connect_port:
            command += ["--connect", str(connect_port)]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.port = None if connect_port else int(self.process.stdout.readline())

    def wait(self):
        if self.process.wait(60) != 0:
            raise AssertionError("the plain sender did not see its last byte acknowledged")


def dotted(number):
    return ".".join(str((int(number) >> shift) & 255) for shift in (24, 16, 8, 0))


# The IRC host ---------------------------------------------------------------------------------


class IrcBench:
    """One ngircd, a serving velmora-irc sharing the file, and a bare client as the contact."""

    def __init__(self, args, work, registry, share):
        self.args = args
        self.server = ircnet.Ngircd(work, registry, "bench.velmora.test", ircnet.free_port())
        self.server.start()
        self.host = ircnet.VelmoraHost(
            registry, args.irc_binary, "vserve",
            ["--nick", "vserve", "--server", f"127.0.0.1:{self.server.port}",
             "--state", os.path.join(work, "vserve"), "--unattended", "--share", share,
             "--dcc-listen", "127.0.0.1", "--pace-ms", "0"], work)
        self.host.expect(r"^\*\*\* registered as vserve on ")
        self.host.type("/xdorvo on")
        self.host.expect(r"\[notice\] Server (enabled|Enabled at)")
        self.contact = ircnet.RawClient(self.server.port, "bench")
        self.contact.privmsg("vserve", "!begin")
        self.contact.wait_message("vserve", r"^Session begun at ")
        self.asked = 1
        self.last_asked = time.monotonic()

    def offer(self):
        """Asks for the file; the words of the host's DCC SEND offer. Once the host's burst of
        requests is spent, the requests keep to its rate of one a second."""
        self.asked += 1
        if self.asked > 5:
            time.sleep(max(0.0, self.last_asked + 1.1 - time.monotonic()))
        self.last_asked = time.monotonic()
        self.contact.messages.clear()
        self.contact.privmsg("vserve", f"!get {FILE_NAME}")
        text = self.contact.wait_message("vserve", r"^\x01DCC SEND ")
        return text.strip("\x01").split()

    def host_send(self, expected, passive, position=0):
        """The host's transfer, resumed from position unless 0 (actively offered): (seconds, peak
        KiB while sending, resident KiB before)."""
        self.host.mark()
        before = self.host.resident_kib()
        self.host.reset_peak()
        words = self.offer()
        name, address, port, size = words[2], words[3], int(words[4]), int(words[5])
        assert (name, size) == (FILE_NAME, len(expected)), words
        if passive:
            assert port == 0 and len(words) == 7, words
            with socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                listener.settimeout(30)
                answer = f"DCC SEND {name} 2130706433 {listener.getsockname()[1]} {size} {words[6]}"
                self.contact.privmsg("vserve", f"\x01{answer}\x01")
                sock, _ = listener.accept()
        else:
            if position:
                self.contact.messages.clear()
                self.contact.privmsg("vserve", f"\x01DCC RESUME {name} {port} {position}\x01")
                self.contact.wait_message(
                    "vserve", rf"^\x01DCC ACCEPT {name} {port} {position}\x01$")
            sock = socket.create_connection((dotted(address), port), timeout=30)
        with sock:
            seconds = receive_dcc(sock, expected, position)
        resumed = rf" \(resumed from byte {position}\)" if position else ""
        self.host.expect(rf"DCC: sent .* to bench: {FILE_NAME}{resumed}$", 30)
        return seconds, self.host.peak_kib(), before

    def plain_send(self, path, expected, passive, way, position=0):
        if passive:
            with socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                listener.settimeout(30)
                sender = PlainSender(path, way, listener.getsockname()[1], position)
                sock, _ = listener.accept()
        else:
            sender = PlainSender(path, way, position=position)
            sock = socket.create_connection(("127.0.0.1", sender.port), timeout=30)
        with sock:
            seconds = receive_dcc(sock, expected, position)
        sender.wait()
        return seconds

    def set_passive(self, passive):
        self.host.type("/dcc passive" if passive else "/dcc active")
        self.host.expect(rf"files are offered {'passively' if passive else 'actively'}")

    def stop(self):
        self.contact.close()
        self.host.stop()
        self.server.stop()


# The XMPP host --------------------------------------------------------------------------------


SERVE = "serve@bench.test"
# How long velmora-xmpp's PUT waits for "100 Continue" before it sends the body, in seconds.
UPLOAD_CONTINUE_WAIT = "0.02"
CONTACT = "bench@bench.test"


class XmppBench:
    """One prosody with its HTTP upload (its federation peer is configured, never started), a
    serving velmora-xmpp sharing the file, and a slixmpp contact in its contact list."""

    def __init__(self, args, work, registry, share, size):
        self.ca = xmppnet.CertificateAuthority(work)
        self.server = xmppnet.Prosody(work, registry, self.ca, "bench.test")
        self.server.upload_size_limit = size
        self.server.upload_daily_quota = 1 << 40
        # Reads of 256 KiB, so that the server's own reading does not set the pace.
        self.server.read_size = 256 * 1024
        self.server.federate(xmppnet.Prosody(work, registry, self.ca, "peer.test"))
        self.server.write_config()
        passwords = {user: f"pw-{user}-{os.getpid()}" for user in ("serve", "bench")}
        for user, password in passwords.items():
            self.server.register(user, password)
        self.server.write_roster("serve", [CONTACT])
        self.server.write_roster("bench", [SERVE])
        self.server.start()
        password_file = os.path.join(work, "serve.password")
        with open(password_file, "w") as out:
            out.write(passwords["serve"] + "\n")
        os.chmod(password_file, 0o600)
        self.host = xmppnet.VelmoraHost(
            registry, args.xmpp_binary, "serve",
            ["--jid", SERVE, "--password-file", password_file,
             "--server", f"127.0.0.1:{self.server.c2s_port}", "--ca", self.ca.cert,
             "--state", os.path.join(work, "serve"), "--unattended", "--share", share], work)
        self.host.expect(r"^\*\*\* file upload through upload\.bench\.test", 30)
        self.host.type("/xdorvo on")
        self.host.expect(r"\[notice\] Server (enabled|Enabled at)")
        self.contact = xmppnet.PlainContact(CONTACT, passwords["bench"], self.server.c2s_port,
                                            self.ca.cert)
        self.contact.send(SERVE, "!begin")
        self.contact.wait_message(SERVE, lambda body: body.startswith("Session begun at "))
        self.checked = set()

    def check(self, url, path, who):
        """The first upload of each side is fetched back and compared, outside the clock."""
        if who in self.checked:
            return
        context = ssl.create_default_context(cafile=self.ca.cert)
        with urllib.request.urlopen(url, context=context, timeout=60) as response, \
                open(path, "rb") as original:
            if response.read() != original.read():
                raise AssertionError(f"the file uploaded by {who} came back changed")
        self.checked.add(who)

    def host_send(self, path, size):
        """The host's own time for the PUT, as its audit line gives it: taken on the transfer's
        thread around the whole request (connection, TLS, the upload and the answer), as curl's
        total time is. (The console's lines about it come from the host's main loop, which
        wakes every 50 ms: timed between them, an upload took up to 50 ms more.)"""
        self.host.mark()
        before = self.host.resident_kib()
        self.host.reset_peak()
        self.contact.send(SERVE, f"!get {FILE_NAME}")
        shown = f"{size / MIB:.1f} MiB"
        audit = self.host.expect(
            rf'transfer contact="{CONTACT}" name="{FILE_NAME}" outcome=acknowledged '
            rf"bytes={size} size={size} seconds=([0-9.]+) ", 60)
        seconds = float(audit.group(1))
        self.host.expect(rf"^uploaded {shown} to {CONTACT}: {FILE_NAME}$", 30)
        peak = self.host.peak_kib()
        # The link's message: "NAME: URL" in the body, the URL alone as its out-of-band data.
        _, url = self.contact.wait_message(SERVE, lambda body: f"{FILE_NAME}: https://" in body,
                                           30)
        self.check(url, path, "velmora-xmpp")
        return seconds, peak, before

    def plain_send(self, path, size):
        """curl -T to a slot the contact asks for, with the headers the host sends and its wait
        for "100 Continue" (UPLOAD_CONTINUE_WAIT); curl's own total time (connection, TLS, the
        upload and the answer)."""
        put_url, headers, get_url = self.contact.upload_slot(
            self.server.upload_domain, FILE_NAME, size)
        command = ["curl", "-sS", "--fail", "--cacert", self.ca.cert, "-T", path,
                   "-H", "Expect: 100-continue", "--expect100-timeout", UPLOAD_CONTINUE_WAIT,
                   "-H", "Content-Type: application/octet-stream",
                   "-o", "/dev/null", "-w", "%{time_total}"]
        for name, value in headers:
            command += ["-H", f"{name}: {value}"]
        result = subprocess.run(command + [put_url], capture_output=True, text=True, timeout=120,
                                check=True)
        self.check(get_url, path, "curl")
        return float(result.stdout)

    def stop(self):
        self.contact.stop()
        self.host.stop()
        self.server.stop()


# The run --------------------------------------------------------------------------------------


def measure(pairs, host_send, plain_send, size):
    """size: the bytes that go over the connection."""
    """Alternates the host's transfer and the plain copy; per pair the throughputs (MiB/s) and
    the ratio, with the host's memory."""
    rows = []
    for index in range(pairs):
        if index % 2 == 0:
            host, peak, before = host_send()
            plain = plain_send()
        else:
            plain = plain_send()
            host, peak, before = host_send()
        rows.append({"host": size / MIB / host, "plain": size / MIB / plain,
                     "ratio": plain / host, "peak": peak, "before": before})
        print(f"    pair {index + 1}: host {rows[-1]['host']:.0f} MiB/s, plain "
              f"{rows[-1]['plain']:.0f} MiB/s, {rows[-1]['ratio']:.2f} x", flush=True)
    return rows


def summary(transfer, plain_name, rows):
    ratios = sorted(row["ratio"] for row in rows)
    return {
        "transfer": transfer, "plain_name": plain_name, "pairs": len(rows),
        "host": statistics.median(row["host"] for row in rows),
        "plain": statistics.median(row["plain"] for row in rows),
        "ratio": statistics.median(ratios), "low": ratios[0], "high": ratios[-1],
        "peak": max(row["peak"] for row in rows) / 1024,
        "before": max(row["before"] for row in rows) / 1024,
    }


def sha256_speed(expected):
    """MiB/s of SHA-256 alone over the file in memory, on one core (Python's hashlib is the
    same OpenSSL the hosts use): the most a send that hashes each byte as it goes out can reach."""
    runs = []
    for _ in range(5):
        start = time.perf_counter()
        hashlib.sha256(expected).digest()
        runs.append(time.perf_counter() - start)
    return len(expected) / MIB / statistics.median(runs)


def table(results, size, seconds, sha256):
    lines = [
        f"{size // MIB} MiB from the page cache, on 127.0.0.1; medians of {results[0]['pairs']} "
        f"pairs, the host's transfer and the plain copy in turn; x is the median of the pairs' "
        f"ratios of the host's throughput to the plain copy's (their range beside it); the peak "
        f"is the host's resident maximum while it sends, the resident set before beside it. "
        f"The whole run took {seconds:.0f} s. A resumed send starts from the middle of the file "
        f"(its plain copies send the same half). SHA-256 alone over the file: {sha256:.0f} "
        f"MiB/s (median of 5, one core).",
        "",
        "| transfer | plain copy | host MiB/s | plain MiB/s | x | x range | host peak MiB "
        "| resident before MiB |",
        "|---|---|---:|---:|---:|---|---:|---:|",
    ]
    for row in results:
        lines.append(
            f"| {row['transfer']} | {row['plain_name']} | {row['host']:.0f} | {row['plain']:.0f} "
            f"| {row['ratio']:.2f} | {row['low']:.2f}-{row['high']:.2f} | {row['peak']:.1f} "
            f"| {row['before']:.1f} |")
    lines += ["", "Goals:", ""]
    for row in results:
        met = "met" if row["ratio"] >= GOAL else "**not met**"
        lines.append(f"- {row['transfer']} at least {GOAL} x the plain copy ({row['plain_name']}): "
                     f"{row['ratio']:.2f} x, {met}")
    grown = max(row["peak"] - row["before"] for row in results)
    streamed = "met" if grown < size / MIB / 4 else "**not met**"
    lines.append(f"- the file streamed, never held whole: the peak while sending at most "
                 f"{grown:.1f} MiB over the resident set before, against the {size // MIB} MiB "
                 f"file, {streamed}")
    return "\n".join(lines) + "\n"


def make_file(share, size):
    os.makedirs(share)
    path = os.path.join(share, FILE_NAME)
    with open(path, "wb") as out:
        for _ in range(size // MIB):
            out.write(os.urandom(MIB))
        out.write(os.urandom(size % MIB))
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--irc-binary", help="the velmora-irc program")
    parser.add_argument("--xmpp-binary", help="the velmora-xmpp program")
    parser.add_argument("--work", help="a scratch folder, emptied first")
    parser.add_argument("--table", help="where to write the results as markdown")
    parser.add_argument("--mib", type=int, default=64, help="the file's size in MiB")
    parser.add_argument("--pairs", type=int, default=5, help="pairs per transfer")
    parser.add_argument("--only", choices=("irc", "xmpp"), help="time only this host")
    parser.add_argument("--plain-send", help=argparse.SUPPRESS)
    parser.add_argument("--connect", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--way", choices=PLAIN_WAYS, help=argparse.SUPPRESS)
    parser.add_argument("--from", dest="position", type=int, default=0, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.plain_send:
        return plain_send(args.plain_send, args.connect, args.way, args.position)
    if not (args.irc_binary and args.xmpp_binary and args.work):
        parser.error("--irc-binary, --xmpp-binary and --work are needed")

    started = time.monotonic()
    work = os.path.abspath(args.work)
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    os.chmod(work, 0o755)  # the servers may read their configurations as another user
    registry = ircnet.ProcessRegistry(os.path.join(work, "pids"))
    size = args.mib * MIB
    share = os.path.join(work, "share")
    path = make_file(share, size)
    with open(path, "rb") as source:
        expected = source.read()

    results = []
    if args.only != "xmpp":
        time_irc(args, work, registry, share, path, expected, results)
    if args.only != "irc":
        time_xmpp(args, work, registry, share, path, results)
    text = table(results, size, time.monotonic() - started, sha256_speed(expected))
    if args.table:
        with open(args.table, "w") as out:
            out.write(text)
    print(text)
    return 0


def time_irc(args, work, registry, share, path, expected, results):
    size = len(expected)
    irc = IrcBench(args, work, registry, share)
    middle = size // 2
    try:
        # (mode, passive, resumed from)
        for mode, passive, position in (("active", False, 0), ("passive", True, 0),
                                        ("resumed", False, middle)):
            irc.set_passive(passive)
            for way in PLAIN_WAYS:
                rows = measure(args.pairs, lambda: irc.host_send(expected, passive, position),
                               lambda: irc.plain_send(path, expected, passive, way, position),
                               size - position)
                results.append(summary(f"velmora-irc, DCC {mode}", f"{way}, "
                                       + ("connecting" if passive else "accepting"), rows))
                print(f"=== DCC {mode} against {way}: {results[-1]['ratio']:.2f} x", flush=True)
    finally:
        irc.stop()


def time_xmpp(args, work, registry, share, path, results):
    size = os.path.getsize(path)
    xmpp = XmppBench(args, work, registry, share, size)
    try:
        rows = measure(args.pairs, lambda: xmpp.host_send(path, size),
                       lambda: xmpp.plain_send(path, size), size)
        results.append(summary("velmora-xmpp, HTTP upload", "`curl -T`", rows))
        print(f"=== HTTP upload: {results[-1]['ratio']:.2f} x", flush=True)
    finally:
        xmpp.stop()


if __name__ == "__main__":
    sys.exit(main())
