"""velmora-xmpp left running as its system unit runs it: a configuration file, a secret file, no
console (standard input closed), log and audit lines on standard error. A slixmpp contact browses
with "!" commands and fetches a file by its link; SIGHUP moves the share; SIGTERM ends the session
with a line to the contact, closes the stream and exits 0. Configurations that cannot be used are
refused before anything connects."""

import os
import signal
import ssl
import threading
import urllib.request

from xmppnet import ServiceHost, expect_refused, refusable_secrets, two_shares, write

ACCOUNT = "svc@alpha.test"
CONTACT = "watch@beta.test"


def refused_configurations(binary, folder, base):
    """Each configuration that cannot be used: a non-zero exit naming the fault, before any
    connection is tried."""
    refusable_secrets(folder)
    own = 'password-file = "own.password"\n'
    cases = [
        ("an unknown key", base + own + "colour = 1\n", [], r'unknown key "colour"'),
        ("a wrong type", base + own + "anyone = 1\n", [], r'the key "anyone" wants true or false'),
        ("a world-readable secret", base + 'password-file = "open.password"\n', [],
         r"open\.password is readable or writable by group or others"),
        ("a linked secret", base + 'password-file = "link.password"\n', [],
         r"link\.password is a symbolic link"),
        ("a share that does not exist", base + own + 'share = "nowhere"\n', [],
         r"the share .*nowhere does not exist"),
        ("--password on the command line", base + own, ["--password", "x"],
         r"--password is not taken"),
    ]
    expect_refused(binary, folder, cases)


def scenario_service(net, binary, password):
    folder, first, second = two_shares(net.work, 300 * 1024 + 5)
    base = (f'jid = "{ACCOUNT}"\nserver = "127.0.0.1:{net.alpha.c2s_port}"\n'
            f'ca = "{net.ca.cert}"\n')
    refused_configurations(binary, folder, base)
    write(os.path.join(folder, "svc.password"), password + "\n", 0o600)
    config = os.path.join(folder, "svc.toml")

    def configure(share):
        write(config, base + 'password-file = "svc.password"\n'
              f'share = "{share}"\nstate = "state"\nlog-level = "info"\n')

    configure(first)
    host = ServiceHost(binary, config, folder, net.registry, "svc")
    contact = net.contact(CONTACT)
    offline = threading.Event()
    contact.loop.call_soon_threadsafe(
        contact.client.add_event_handler, "got_offline",
        lambda presence: offline.set() if presence["from"].bare == ACCOUNT else None)

    def ask(text, predicate, what, timeout=30):
        contact.send(ACCOUNT, text)
        return contact.wait_message(ACCOUNT, predicate, timeout, what)

    try:
        host.expect_log(r'serving ".*first"')
        host.expect_log(r"file upload through", 30, host.stdout_path)
        ask("!begin", lambda b: b.startswith("Session begun at "), "the session")
        ask("!dir", lambda b: "photo.bin" in b, "the listing")
        ask("!get photo.bin", lambda b: "photo.bin" in b, "the answer")
        body, url = contact.wait_message(ACCOUNT, lambda b: b.startswith("photo.bin: https://"),
                                         60, "the link")
        assert body == f"photo.bin: {url}", body
        done, _ = contact.wait_message(ACCOUNT, lambda b: b.startswith("Sent photo.bin "), 30,
                                       "the line that says it was sent")
        context = ssl.create_default_context(cafile=net.ca.cert)
        with urllib.request.urlopen(url, context=context, timeout=30) as response:
            data = response.read()
        original = open(os.path.join(first, "photo.bin"), "rb").read()
        assert data == original, "the link gave other bytes"
        digest = host.expect_audited_send(CONTACT, r"!get photo\.bin", CONTACT, "photo.bin",
                                          original)
        assert done.endswith(f"SHA-256 {digest}"), f"the contact was told {done!r}, not {digest}"
        print(f"  fetched photo.bin, SHA-256 {digest} (told the contact, in the audit line)")

        configure(second)
        host.process.send_signal(signal.SIGHUP)
        host.expect_log(r'serving ".*second"')
        ask("!dir", lambda b: "fresh.txt" in b, "the new share's listing")
        write(config, "jid = [\n")
        host.process.send_signal(signal.SIGHUP)
        host.expect_log(r"the configuration is not re-read: .*not valid TOML")
        assert host.process.poll() is None, "a bad reload ended the host"

        host.process.send_signal(signal.SIGTERM)
        contact.wait_message(ACCOUNT, lambda b: b.startswith("Session ended by server at "), 10,
                             "the closing line")
        assert host.process.wait(10) == 0, f"exit status {host.process.returncode}"
        assert offline.wait(10), "the contact never saw the account go offline"
        print("  SIGTERM: the contact was told, the stream was closed and the host exited 0")
    finally:
        host.stop()
