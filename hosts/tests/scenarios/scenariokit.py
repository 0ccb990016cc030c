"""What the scenarios of the network hosts (velmora-irc, velmora-xmpp) stand on alike: free
loopback ports, a file of every process started (so the stage can end them by id), a server
process that is started, killed and stopped, a velmora host driven through its console, and the
run of the scenarios in order."""

import argparse
import hashlib
import os
import re
import signal
import socket
import subprocess
import threading
import time
import traceback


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


class ServerProcess:
    """A server the scenarios run: self.process is its Popen while it runs."""

    stop_timeout = 5

    def __init__(self, registry):
        self.registry = registry
        self.process = None

    def launch(self, command, **popen_args):
        self.process = subprocess.Popen(command, **popen_args)
        self.registry.add(self.process.pid)

    def wait_listening(self, ports, timeout, what):
        """Returns once every port takes connections on 127.0.0.1."""
        deadline = time.time() + timeout
        for port in ports:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.time() > deadline or self.process.poll() is not None:
                        raise AssertionError(f"{what} did not start listening")
                    time.sleep(0.1)

    def kill(self):
        """Ends the server at once, as a crash would."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)
        self._forget()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(self.stop_timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self._forget()

    def _forget(self):
        if self.process:
            self.registry.remove(self.process.pid)
        self.process = None


class VelmoraHost:
    """A velmora host process driven through its console: lines typed on standard input, lines
    printed collected for the scenario to wait on."""

    def __init__(self, registry, binary, name, args, workdir, env=None):
        self.name = name
        self.registry = registry
        self.lines = []
        self.stamps = []  # when each line was read (time.monotonic())
        self.matched_at = None  # when the line the last expect matched was read
        self.cursor = 0
        self.changed = threading.Condition()
        self.log = open(os.path.join(workdir, f"{name}.log"), "w")
        self.process = subprocess.Popen([binary] + args, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, encoding="utf-8", errors="replace", bufsize=1,
                                        env=env)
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
                self.stamps.append(time.monotonic())
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def type(self, line):
        self.log.write(f"<<< {line}\n")
        self.log.flush()
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def _status_kib(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError(f"{self.name}: no {field}")

    def resident_kib(self):
        """The host process's resident memory in KiB, from /proc."""
        return self._status_kib("VmRSS")

    def peak_kib(self):
        """The host process's peak resident memory in KiB since it started or since the last
        reset_peak."""
        return self._status_kib("VmHWM")

    def reset_peak(self):
        """Starts the peak afresh from the memory resident now."""
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as out:
            out.write("5")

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
                        self.matched_at = self.stamps[index]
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


class ServiceHost:
    """A velmora host started as its system unit starts it: --config only, standard input
    closed; its standard output and error (the log) kept in files."""

    def __init__(self, binary, config, work, registry, name):
        self.registry = registry
        self.stderr_path = os.path.join(work, f"{name}.stderr")
        self.stdout_path = os.path.join(work, f"{name}.stdout")
        self.stdout = open(self.stdout_path, "w")
        self.stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen([binary, "--config", config], stdin=subprocess.DEVNULL,
                                        stdout=self.stdout, stderr=self.stderr)
        registry.add(self.process.pid)

    def log(self, path=None):
        with open(path or self.stderr_path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def expect_log(self, pattern, timeout=20, path=None):
        """A line of standard error (or of the file path) that matches."""
        regex = re.compile(pattern, re.MULTILINE)
        deadline = time.time() + timeout
        while time.time() < deadline:
            match = regex.search(self.log(path))
            if match:
                return match
            if self.process.poll() is not None:
                break
            time.sleep(0.2)
        raise AssertionError(f"no log line matching {pattern!r}:\n{self.log()[-3000:]}")

    def expect_audited_send(self, asked, request, sent_to, name, content):
        """The audit lines of a file offered on a request (asked and request are patterns) and
        sent whole to sent_to, with its SHA-256; that digest."""
        digest = hashlib.sha256(content).hexdigest()
        size = len(content)
        self.expect_log(rf'request contact="{asked}" request="{request}" '
                        rf'outcome=offered name="{re.escape(name)}" size={size}')
        self.expect_log(rf'transfer contact="{re.escape(sent_to)}" name="{re.escape(name)}" '
                        rf'outcome=acknowledged bytes={size} size={size} seconds=[0-9.]+ '
                        rf'sha256="?{digest}"?')
        return digest

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)
        self.registry.remove(self.process.pid)


def write(path, text, mode=0o644):
    """A small text file with the given permissions."""
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def two_shares(work, size):
    """The service scenario's folder and two shares in it: "first" holds photo.bin, "second"
    fresh.txt (each of random bytes); the three paths."""
    folder = os.path.join(work, "service")
    first, second = os.path.join(folder, "first"), os.path.join(folder, "second")
    for share, name in ((first, "photo.bin"), (second, "fresh.txt")):
        os.makedirs(share, exist_ok=True)
        with open(os.path.join(share, name), "wb") as out:
            out.write(os.urandom(size))
    return folder, first, second


def refusable_secrets(folder):
    """Secret files beside a configuration: own.password (as it must be), open.password (others
    may read it) and link.password (a link to the first)."""
    write(os.path.join(folder, "open.password"), "x\n", 0o644)
    write(os.path.join(folder, "own.password"), "x\n", 0o600)
    link = os.path.join(folder, "link.password")
    if not os.path.lexists(link):
        os.symlink(os.path.join(folder, "own.password"), link)


def expect_refused(binary, folder, cases):
    """Each case (what, configuration text, more arguments, what the error must say) is a
    configuration the host cannot use: a non-zero exit naming the fault, before it connects."""
    for what, text, extra, named in cases:
        config = os.path.join(folder, "bad.toml")
        write(config, text + f'state = "{folder}/bad-state"\n')
        done = subprocess.run([binary, "--config", config] + extra, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=20)
        output = done.stdout + done.stderr
        assert done.returncode != 0, f"{what}: exit 0\n{output}"
        assert re.search(named, output), f"{what}: the error does not say {named!r}:\n{output}"
        assert "connecting" not in output, f"{what}: it connected first:\n{output}"
        print(f"  refused ({what}): exit {done.returncode}: "
              f"{next(line for line in output.splitlines() if re.search(named, line))}")


def scenario_arguments(description, program):
    """The drivers' command line: the host program, a scratch folder and --only."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--binary", required=True, help=f"the {program} program")
    parser.add_argument("--service-binary",
                        help=f"the {program} that the service scenario runs (default --binary)")
    parser.add_argument("--work", required=True, help="a scratch folder, emptied first")
    parser.add_argument("--only", help="run only the scenarios whose names contain this")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.service_binary = os.path.abspath(args.service_binary or args.binary)
    return args


def run_in_order(scenarios, only, *context):
    """Runs each (name, function) whose name contains only (all when None) with the context,
    and stops at the first that fails, for they build on each other; the names that failed."""
    for name, scenario in scenarios:
        if only and only not in name:
            continue
        started = time.time()
        try:
            scenario(*context)
            print(f"PASS {name} ({time.time() - started:.1f} s)", flush=True)
        except Exception:
            print(f"FAIL {name} ({time.time() - started:.1f} s)", flush=True)
            traceback.print_exc()
            return [name]
    return []


def report(work, failures, what):
    """The summary line and the exit status."""
    print(f"logs in {work}")
    if failures:
        print(f"failed: {', '.join(failures)}")
        return 1
    print(f"all {what} scenarios passed")
    return 0
