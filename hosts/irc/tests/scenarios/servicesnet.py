"""A network with services, as real networks run: inspircd with atheme-services linked to it,
on 127.0.0.1, with a configuration written for this run only (a temporary folder, every
process ended by its id). Accounts are registered through NickServ like any user does."""

import os
import subprocess

import ircnet

LINK_PASSWORD = "velmora-link-secret"
SERVICES = "services.velmora.test"


class Inspircd(ircnet.ServerProcess):
    """inspircd in the foreground: a plain and a TLS port for clients (the TLS one asks for a
    client certificate, whose fingerprint services may know), SASL through services, account
    tags, and a server port for atheme."""

    def __init__(self, workdir, registry, cert, key):
        super().__init__(registry)
        self.workdir = workdir
        self.port = ircnet.free_port()
        self.tls_port = ircnet.free_port()
        self.link_port = ircnet.free_port()
        self.cert, self.key = cert, key
        self.config = os.path.join(workdir, "inspircd.conf")
        self.log = os.path.join(workdir, "inspircd.log")

    def write_config(self):
        modules = ["cap", "ircv3", "ircv3_accounttag", "services_account", "sasl", "spanningtree",
                   "ssl_gnutls", "sslinfo", "svshold"]
        lines = [
            '<server name="irc.velmora.test" description="Velmora services test" '
            'network="VelmoraNet">',
            '<admin name="nobody" nick="nobody" email="nobody@invalid">',
            f'<bind address="127.0.0.1" port="{self.port}" type="clients">',
            f'<bind address="127.0.0.1" port="{self.tls_port}" type="clients" sslprofile="main">',
            f'<bind address="127.0.0.1" port="{self.link_port}" type="servers">',
            '<connect name="main" allow="*" timeout="60" pingfreq="120" sendq="1048576" '
            'recvq="16384" localmax="1000" globalmax="1000" limit="5000" threshold="1000" '
            'commandrate="100000" fakelag="off" useident="no" resolvehostnames="no">',
            f'<pid file="{os.path.join(self.workdir, "inspircd.pid")}">',
            f'<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" '
            f'target="{self.log}">',
            '<options allowzerolimit="no" defaultmodes="" hostintopic="no">',
            '<security hideserver="" userstats="Pu" runasuser="" runasgroup="">',
            '<performance softlimit="1024" clonesonconnect="no" timeskipwarn="0">',
            '<dns timeout="1">',
        ]
        lines += [f'<module name="{name}">' for name in modules]
        lines += [
            f'<sslprofile name="main" provider="gnutls" certfile="{self.cert}" '
            f'keyfile="{self.key}" hash="sha256" requestclientcert="yes" '
            f'dhfile="" mindhbits="1024">',
            f'<link name="{SERVICES}" ipaddr="127.0.0.1" port="{self.link_port}" '
            f'allowmask="127.0.0.0/8" sendpass="{LINK_PASSWORD}" recvpass="{LINK_PASSWORD}">',
            f'<uline server="{SERVICES}" silent="yes">',
            f'<sasl target="{SERVICES}">',
        ]
        with open(self.config, "w") as out:
            out.write("\n".join(lines) + "\n")

    def start(self):
        self.write_config()
        log = open(os.path.join(self.workdir, "inspircd.out"), "a")
        # inspircd refuses root unless told: a test run in a container is often root.
        as_root = ["--runasroot"] if os.geteuid() == 0 else []
        self.launch(["inspircd", "--nofork", "--nopid", "--config", self.config] + as_root,
                    stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.wait_listening([self.port, self.tls_port, self.link_port], 20, "inspircd")


class Atheme(ircnet.ServerProcess):
    """atheme-services in the foreground with NickServ (REGISTER, IDENTIFY, CERT, GHOST and
    REGAIN) and SaslServ (PLAIN and EXTERNAL), linked to the inspircd above."""

    def __init__(self, workdir, registry, ircd):
        super().__init__(registry)
        self.workdir = os.path.join(workdir, "atheme")
        os.makedirs(self.workdir, exist_ok=True)
        self.ircd = ircd
        self.config = os.path.join(self.workdir, "atheme.conf")
        self.log = os.path.join(self.workdir, "atheme.log")

    def write_config(self):
        modules = ["protocol/inspircd", "backend/opensex", "crypto/pbkdf2v2", "nickserv/main",
                   "nickserv/register", "nickserv/identify", "nickserv/ghost", "nickserv/cert",
                   "nickserv/info", "nickserv/set_core", "saslserv/main", "saslserv/plain",
                   "saslserv/external"]
        lines = [f'loadmodule "modules/{name}";' for name in modules]
        lines += [
            "serverinfo {",
            f'  name = "{SERVICES}";',
            '  desc = "Velmora test services";',
            '  numeric = "00A";',
            "  recontime = 2;",
            '  netname = "VelmoraNet";',
            '  hidehostsuffix = "users.velmora.test";',
            '  adminname = "nobody";',
            '  adminemail = "nobody@velmora.test";',
            "  auth = none;",
            "  loglevel = { all; };",
            "  maxlogins = 5;",
            "  maxusers = 0;",
            "  maxnicks = 5;",
            "  maxchans = 5;",
            "  mdlimit = 30;",
            "  emaillimit = 10;",
            "  emailtime = 300;",
            "};",
            "general {",
            '  helpchan = "#help";',
            "  uflags = { hidemail; };",
            "  cflags = { guard; };",
            "  raw = no;",
            "  secure = no;",
            "  flood_msgs = 0;",
            "  flood_time = 10;",
            "  ratelimit_uses = 0;",
            "  ratelimit_period = 60;",
            "  kline_time = 7;",
            "  commit_interval = 1;",
            "  expire = 30;",
            "};",
            'uplink "irc.velmora.test" {',
            '  host = "127.0.0.1";',
            f'  password = "{LINK_PASSWORD}";',
            f"  port = {self.ircd.link_port};",
            "};",
            "nickserv {",
            '  nick = "NickServ";',
            '  user = "NickServ";',
            '  host = "services.velmora.test";',
            '  real = "Nickname Services";',
            "  spam;",
            "  maxnicks = 5;",
            "  expire = 30;",
            "  enforce_delay = 30;",
            '  enforce_prefix = "Guest";',
            "};",
            "saslserv {",
            '  nick = "SaslServ";',
            '  user = "SaslServ";',
            '  host = "services.velmora.test";',
            '  real = "SASL Authentication Agent";',
            "};",
            f'logfile "{self.log}" {{ debug; }};',
        ]
        with open(self.config, "w") as out:
            out.write("\n".join(lines) + "\n")

    def start(self):
        self.write_config()
        log = open(os.path.join(self.workdir, "atheme.out"), "a")
        self.launch(["atheme-services", "-n", "-c", self.config, "-D", self.workdir,
                     "-p", os.path.join(self.workdir, "atheme.pid"), "-l", self.log],
                    stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def wait_ready(self, port, timeout=30):
        """Services answer once they have linked: NickServ is on the network."""
        ircnet.wait_until_visible(port, "NickServ", timeout)
