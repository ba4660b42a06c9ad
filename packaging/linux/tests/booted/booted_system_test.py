#!/usr/bin/python3
"""The package as a Linux user gets it, on a booted system.

A minimal Debian root of this machine's release (debootstrap from the archive this machine's apt
uses, cached outside the checkout) boots with systemd-nspawn, in a network namespace of its own.
In it, one walk does what a user does, the way the README tells it:

  a user sits at the console (a logind session on seat0 with an X server) -> `apt-get install
  ./qor_*.deb` resolves the package's dependencies from the archive -> the maintainer script has
  started the agent (READY=1 received) and its sandbox is in force, read from the running process
  -> the tunnel program is given by a drop-in -> the app, started from its desktop entry, shows its
  window -> signed in against the dev backend (running in the same system, its CA in the system's
  store), it connects through the installed agent and the kill switch's nftables table appears in
  the system's network, and leaves with the disconnect -> the agent killed with SIGKILL is
  restarted by systemd -> a signed release published on the dev backend is applied from the app
  (the updater in a transient unit of its own, the new programs running afterwards, the app
  relaunched on the session's display) -> `apt-get purge` leaves no unit, no /opt/QOR, no
  /var/lib/QOR and no process.

Pictures of the screen go to OUT/screenshots. Exits 77 (skipped) where this cannot run: not root,
no systemd-nspawn or debootstrap, or systemd-nspawn cannot start a container here.

usage: booted_system_test.py --build BUILD_DIR --source SOURCE_DIR --out OUT_DIR
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The screen pictures are made as the app's other desktop test makes them.
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "client", "tests", "e2e"))

from container import Container, ContainerError  # noqa: E402
from debian_root import DebianRoot, RootUnavailable  # noqa: E402
from desktop_driver import Failure, Screen, wait_for  # noqa: E402

SKIP = 77
USER = "ann"
CODE = "QOR-RUNS-MNTH-KEY2"
NEXT_VERSION = "0.1.39"
RELEASE_FILE = "qor-%s.zip" % NEXT_VERSION
BACKEND = "https://127.0.0.1:8443"
SINGBOX = "/usr/local/bin/sing-box"
DROP_IN_FOLDER = "/etc/systemd/system/qor-agent.service.d"
CODE_FIELD = "Access key, format four characters dash four characters dash four characters"

# Linux capability numbers (linux/capability.h), for the names a unit file uses.
CAPABILITIES = {
    "CAP_CHOWN": 0, "CAP_DAC_OVERRIDE": 1, "CAP_DAC_READ_SEARCH": 2, "CAP_FOWNER": 3, "CAP_FSETID": 4,
    "CAP_KILL": 5, "CAP_SETGID": 6, "CAP_SETUID": 7, "CAP_SETPCAP": 8, "CAP_LINUX_IMMUTABLE": 9,
    "CAP_NET_BIND_SERVICE": 10, "CAP_NET_BROADCAST": 11, "CAP_NET_ADMIN": 12, "CAP_NET_RAW": 13,
    "CAP_IPC_LOCK": 14, "CAP_IPC_OWNER": 15, "CAP_SYS_MODULE": 16, "CAP_SYS_RAWIO": 17, "CAP_SYS_CHROOT": 18,
    "CAP_SYS_PTRACE": 19, "CAP_SYS_PACCT": 20, "CAP_SYS_ADMIN": 21, "CAP_SYS_BOOT": 22, "CAP_SYS_NICE": 23,
    "CAP_SYS_RESOURCE": 24, "CAP_SYS_TIME": 25, "CAP_SYS_TTY_CONFIG": 26, "CAP_MKNOD": 27, "CAP_LEASE": 28,
    "CAP_AUDIT_WRITE": 29, "CAP_AUDIT_CONTROL": 30, "CAP_SETFCAP": 31, "CAP_MAC_OVERRIDE": 32,
    "CAP_MAC_ADMIN": 33, "CAP_SYSLOG": 34, "CAP_WAKE_ALARM": 35, "CAP_BLOCK_SUSPEND": 36, "CAP_AUDIT_READ": 37,
    "CAP_PERFMON": 38, "CAP_BPF": 39, "CAP_CHECKPOINT_RESTORE": 40,
}


class Skip(Exception):
    pass


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Walk:
    def __init__(self, args, work, out):
        self.args = args
        self.work = work
        self.out = out
        self.payload = os.path.join(work, "payload")
        self.releases = os.path.join(work, "releases")
        self.container = None
        self.steps = []
        self.started = time.monotonic()
        self.step_started = self.started
        self.screenshot_count = 0
        self.session_display = None
        self.root = None
        self.root_made = None

    # --- bookkeeping ---

    def step(self, text):
        now = time.monotonic()
        if self.steps:
            self.steps[-1] = (self.steps[-1][0], now - self.step_started)
        self.steps.append((text, None))
        self.step_started = now
        print("-- %s" % text, flush=True)

    def check(self, what, condition, detail=""):
        if not condition:
            raise Failure(what + (": " + detail if detail else ""))
        print("ok: " + what, flush=True)

    # --- inside the booted system ---

    def run(self, argv, **kwargs):
        return self.container.run(argv, **kwargs)

    def read(self, path):
        with open(self.container.path(path), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def exists(self, path):
        return os.path.lexists(self.container.path(path))

    def processes(self):
        return json.loads(self.run(["python3", "/qor-test/harness/processes.py"]).stdout)

    def as_user(self, argv, timeout=120, check=True):
        env = {"DISPLAY": self.session_display["DISPLAY"], "XAUTHORITY": self.session_display["XAUTHORITY"],
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/user/%d/bus" % self.uid, "HOME": "/home/" + USER}
        return self.run(argv, user=USER, env=env, timeout=timeout, check=check)

    def desktop(self, *steps, timeout=180):
        done = self.as_user(["python3", "/qor-test/harness/desktop_steps.py", json.dumps(list(steps))],
                            timeout=timeout, check=False)
        if done.returncode != 0:
            raise Failure("on the desktop: " + (done.stderr.strip() or done.stdout.strip()))

    def launch(self, command):
        """Has the user's desktop start a command in the console session."""
        with open(self.container.path("/run/user/%d/qor-launch" % self.uid), "w") as fifo:
            fifo.write(command + "\n")

    def screenshot(self, name):
        screen = Screen(self.container.path("/run/user/%d/qor-screen" % self.uid), os.path.join(self.out, "screenshots"))
        screen.count = self.screenshot_count
        time.sleep(0.5)  # the last frame drawn
        screen.save(name)
        self.screenshot_count = screen.count

    def agent(self):
        return self.container.unit_properties("qor-agent.service", "ActiveState", "SubState", "MainPID",
                                              "NRestarts", "Type", "UnitFileState", "LoadState")

    def kill_switch_tables(self):
        listed = subprocess.run(["nsenter", "-t", str(self.container.leader), "-n", "nft", "list", "tables"],
                                capture_output=True, text=True, check=True).stdout
        return re.findall(r"^table inet (qor_ks_[0-9a-f]+)$", listed, re.M)

    # --- the walk ---

    def prepare(self):
        self.step("package and root")
        os.makedirs(self.payload)
        os.makedirs(self.releases)
        packaged = subprocess.run(["cpack", "--config", os.path.join(self.args.build, "CPackConfig.cmake"),
                                   "-B", os.path.join(self.work, "cpack")], capture_output=True, text=True)
        if packaged.returncode != 0:
            raise Failure("cpack failed:\n" + packaged.stdout + packaged.stderr)
        built = [f for f in os.listdir(os.path.join(self.work, "cpack")) if re.match(r"qor_.*\.deb$", f)]
        self.check("the package is built", len(built) == 1, str(built))
        self.deb = built[0]
        shutil.copy(os.path.join(self.work, "cpack", self.deb), self.payload)
        shutil.copy(os.path.join(self.args.build, "bin", "fake-singbox"), self.payload)
        shutil.copy(os.path.join(self.args.build, "tools", "dev-backend", "qor-dev-backend"), self.payload)
        with open(os.path.join(self.payload, "seed.json"), "w") as f:
            json.dump({"keys": [{"code": CODE, "plan": "monthly", "valid_days": 30}]}, f)
        depends = subprocess.run(["dpkg-deb", "--field", os.path.join(self.payload, self.deb), "Depends",
                                  "Recommends"], capture_output=True, text=True, check=True).stdout
        print(depends, flush=True)

        cache = os.environ.get("QOR_TEST_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "qor-tests")
        self.root = DebianRoot(cache, os.path.join(self.out, "root.log"))
        made_at = time.monotonic()
        self.root_made = self.root.ensure()
        if self.root_made:
            print("made the Debian root in %.0f s: %s" % (time.monotonic() - made_at, self.root.path), flush=True)
        works, why = nspawn_works(self.root.path)
        if not works:
            raise Skip("systemd-nspawn cannot start a container here: " + why)
        # The dev backend runs in the booted system: its libraries come from the archive too.
        self.backend_packages = library_packages(os.path.join(self.payload, "qor-dev-backend"))
        # The booted system has no way out to the archive: what apt will install is fetched first.
        self.root.download(self.payload, ["./" + self.deb] + self.backend_packages)

    def boot(self):
        self.step("boot")
        options = self.root.apt_binds() + [
            "--bind-ro=%s:/qor-test/payload" % self.payload,
            "--bind-ro=%s:/qor-test/harness" % HERE,
            "--bind-ro=%s:/qor-test/e2e" % os.path.join(self.args.source, "client", "tests", "e2e"),
            "--bind=%s:/srv/qor-releases" % self.releases,
        ]
        self.container = Container(self.root.path, "qor-walk-%d" % os.getpid(), options,
                                   os.path.join(self.out, "nspawn.log"))
        state = self.container.boot()
        print("system %s, init is process %d here" % (state, self.container.leader), flush=True)
        # A Docker-style root would block service starts from maintainer scripts.
        if self.exists("/usr/sbin/policy-rc.d"):
            self.run(["rm", "-f", "/usr/sbin/policy-rc.d"])

    def log_in(self):
        self.step("the user logs in at the console")
        self.run(["useradd", "--create-home", "--shell", "/bin/bash", USER])
        self.uid = int(self.run(["id", "-u", USER]).stdout)
        self.container.start("qor-desktop", ["/bin/sh", "/qor-test/harness/desktop-session.sh"],
                             properties=["PAMName=login", "User=" + USER],
                             env={"XDG_SESSION_TYPE": "x11", "XDG_SEAT": "seat0"})
        wait_for("the desktop", lambda: self.exists("/run/user/%d/qor-launch" % self.uid), timeout=60)
        self.session_display = {"DISPLAY": ":7", "XAUTHORITY": "/run/user/%d/qor-walk.xauth" % self.uid}
        seat = self.run(["loginctl", "show-seat", "seat0", "--property=ActiveSession", "--value"], check=False)
        session = seat.stdout.strip()
        if session and self.run(["loginctl", "show-session", session, "--property=Name", "--value"]).stdout.strip() == USER:
            print("the console is logind's session %s on seat0" % session, flush=True)
        else:
            # Without a seat logind has no console: the agent reads who is there from a session table.
            print("no seat here: the agent gets a session table through a drop-in", flush=True)
            table = {"console": 1, "sessions": [{"id": 1, "state": "active", "uid": self.uid, "gid": self.uid,
                                                 "home": "/home/" + USER}]}
            self.run(["sh", "-c", "mkdir -p /etc/qor-walk %s && printf '%%s' '%s' > /etc/qor-walk/sessions.json && "
                      "printf '[Service]\\nEnvironment=QOR_SESSION_TABLE=/etc/qor-walk/sessions.json\\n' > %s/sessions.conf"
                      % (DROP_IN_FOLDER, json.dumps(table), DROP_IN_FOLDER)])

    def start_backend(self):
        self.step("the dev backend runs in the system")
        self.run(["apt-get", "install", "-y", "-q", "--no-install-recommends"] + self.backend_packages,
                 env={"DEBIAN_FRONTEND": "noninteractive"}, timeout=300)
        self.container.start("qor-dev-backend", ["/qor-test/payload/qor-dev-backend", "--state-dir",
                                                 "/var/lib/qor-dev-backend", "--seed", "/qor-test/payload/seed.json",
                                                 "--packages-dir", "/srv/qor-releases"])
        wait_for("the dev backend", lambda: "ca-file " in self.run(
            ["journalctl", "-u", "qor-dev-backend", "-o", "cat"]).stdout, timeout=30)
        # Its CA joins the system's store, which the app and the agent trust, as a real backend's would be.
        self.run(["sh", "-c", "cp /var/lib/qor-dev-backend/tls/ca.pem /usr/local/share/ca-certificates/qor-dev.crt"
                  " && update-ca-certificates"])

    def install(self):
        self.step("apt-get install ./%s" % self.deb)
        installed = self.run(["apt-get", "install", "-y", "./" + self.deb], cwd="/qor-test/payload",
                             env={"DEBIAN_FRONTEND": "noninteractive"}, timeout=600, check=False)
        with open(os.path.join(self.out, "apt-install.log"), "w") as f:
            f.write(installed.stdout + installed.stderr)
        self.check("apt-get installs the package with its dependencies", installed.returncode == 0,
                   installed.stdout[-3000:] + installed.stderr[-2000:])
        summary = re.search(r"(\d+) newly installed", installed.stdout)
        print("apt installed %s packages" % (summary.group(1) if summary else "?"), flush=True)

        agent = wait_for("the agent to run", lambda: (a := self.agent())["ActiveState"] == "active" and a, timeout=30)
        self.check("the maintainer script enabled and started the agent (notify: READY=1 received)",
                   agent["Type"] == "notify" and agent["SubState"] == "running" and agent["UnitFileState"] == "enabled",
                   str(agent))
        self.check_sandbox(int(agent["MainPID"]))

    def check_sandbox(self, pid):
        unit = self.read("/lib/systemd/system/qor-agent.service")
        bounding = re.search(r"^CapabilityBoundingSet=(.*)$", unit, re.M).group(1).split()
        wanted = sum(1 << CAPABILITIES[name] for name in bounding)
        agent = next(p for p in self.processes() if p["pid"] == pid)
        status = agent["status"]
        self.check("agent's effective capabilities are its bounding set %s" % " ".join(bounding),
                   int(status["CapEff"], 16) == wanted and int(status["CapBnd"], 16) == wanted, str(status))
        self.check("agent runs with NoNewPrivs and a system call filter",
                   status["NoNewPrivs"] == "1" and status["Seccomp"] == "2", str(status))
        mounts = [line.split() for line in self.read("/proc/%d/mountinfo" % pid).splitlines()]

        def read_only(path):
            covering = [m for m in mounts if path == m[4] or path.startswith(m[4].rstrip("/") + "/")]
            return "ro" in covering[-1][5].split(",")

        for folder in ("/usr", "/etc", "/opt/QOR", "/boot", "/var/lib/dpkg"):
            self.check("%s is read-only for the agent" % folder, read_only(folder))
        self.check("/var/lib/QOR is writable for the agent", not read_only("/var/lib/QOR"))

    def give_tunnel_program(self):
        self.step("the agent gets its tunnel program through a drop-in")
        self.run(["sh", "-c", "install -m 755 /qor-test/payload/fake-singbox %s && mkdir -p %s && "
                  "printf '[Service]\\nEnvironment=QOR_SINGBOX_EXE=%s\\n' > %s/sing-box.conf && "
                  "systemctl daemon-reload && systemctl restart qor-agent"
                  % (SINGBOX, DROP_IN_FOLDER, SINGBOX, DROP_IN_FOLDER)])
        agent = self.agent()
        self.check("the agent runs again", agent["ActiveState"] == "active", str(agent))
        token = "/home/%s/.local/share/com.qor/agent.tok" % USER
        wait_for("the console user's token", lambda: self.exists(token), timeout=40)

    def open_app(self):
        self.step("the app starts from its desktop entry")
        if self.exists("/usr/bin/gnome-keyring-daemon"):
            # The recommended Secret Service, unlocked as a login does.
            self.launch("printf walk | gnome-keyring-daemon --foreground --unlock --components=secrets")
        entry = self.read("/usr/share/applications/qor-client.desktop")
        command = re.search(r"^Exec=(.*)$", entry, re.M).group(1)
        self.launch(re.sub(r" %[a-zA-Z]", "", command))
        self.desktop(["shown", "QOR VPN", "frame", 60], ["shown", "Ввести ключ", "push button", 30])
        self.screenshot("window")

    def sign_in_and_connect(self):
        self.step("sign in")
        self.desktop(["click", "Ввести ключ", "push button", None], ["shown", "Введите ключ доступа", None, None],
                     ["click", CODE_FIELD, None, None], ["type", CODE.removeprefix("QOR-").lower(), None, None],
                     ["click", "Активировать", "push button", None], ["shown", "Доступ оформлен", None, 40])
        self.screenshot("signed-in")

        self.step("connect")
        self.desktop(["click", "Подключить", "push button", None], ["shown", "Подключено", None, 60])
        self.screenshot("connected")
        tunnel = [p for p in self.processes() if p["exe"] == SINGBOX]
        self.check("one tunnel program runs", len(tunnel) == 1, str(tunnel))
        self.check("the tunnel program runs in the agent's service, under its sandbox",
                   tunnel[0]["cgroup"].endswith("/qor-agent.service") and tunnel[0]["status"]["NoNewPrivs"] == "1"
                   and tunnel[0]["status"]["Seccomp"] == "2", str(tunnel[0]))
        tables = wait_for("the kill switch's table", self.kill_switch_tables, timeout=20)
        self.check("the kill switch's nftables table is in the system's network", len(tables) == 1, str(tables))

        self.step("disconnect")
        self.desktop(["click", "Отключить", "push button", None], ["shown", "Готов к подключению", None, 40])
        wait_for("the kill switch's table to go", lambda: not self.kill_switch_tables(), timeout=20)
        self.check("the tunnel program has ended", not [p for p in self.processes() if p["exe"] == SINGBOX])

    def kill_agent(self):
        self.step("the agent killed with SIGKILL")
        before = self.agent()
        self.run(["kill", "-KILL", before["MainPID"]])
        after = wait_for("systemd to restart the agent", lambda: (a := self.agent())["ActiveState"] == "active"
                         and a["MainPID"] not in ("0", before["MainPID"]) and a, timeout=30)
        self.check("systemd restarted the agent", int(after["NRestarts"]) == int(before["NRestarts"]) + 1, str(after))

    def update(self):
        self.step("a signed release is published and applied from the app")
        tree = os.path.join(self.work, "release-tree")
        shutil.copytree(self.container.path("/opt/QOR"), tree, symlinks=True)
        # The new release's programs differ from the installed ones by their last bytes (an ELF
        # file runs with anything appended), so the running ones show which release they are.
        for program in ("agent/QOR.Agent", "qor_client"):
            with open(os.path.join(tree, program), "ab") as f:
                f.write(b"\nqor release %s\n" % NEXT_VERSION.encode())
        new_agent = sha256_of(os.path.join(tree, "agent/QOR.Agent"))
        new_client = sha256_of(os.path.join(tree, "qor_client"))
        signed = subprocess.run([os.path.join(self.args.build, "bin", "qor-release"), tree,
                                 os.path.join(self.args.source, "tools", "release", "dev-release-key.txt"),
                                 os.path.join(self.releases, RELEASE_FILE), NEXT_VERSION],
                                capture_output=True, text=True, check=True)
        signature = dict(line.split(" ", 1) for line in signed.stdout.splitlines())
        release = {"platform": "windows", "package_file": RELEASE_FILE,
                   "manifest": {"version": NEXT_VERSION, "url": BACKEND + "/", "package_sig": signature["sig"]}}
        self.run(["python3", "-c", "import sys, urllib.request; urllib.request.urlopen(urllib.request.Request("
                  "sys.argv[1], data=sys.argv[2].encode(), headers={'Content-Type': 'application/json'}))",
                  BACKEND + "/__admin/releases", json.dumps(release)])
        before = self.agent()
        self.desktop(["click", "Обновить до " + NEXT_VERSION, None, None], timeout=120)
        log = "/var/lib/QOR/logs/updater.log"
        wait_for("the updater to finish", lambda: self.exists(log) and (
            "update applied successfully" in self.read(log) or "FATAL" in self.read(log)), timeout=120)
        updater_log = self.read(log)
        self.check("the updater applied the release", "update applied successfully" in updater_log, updater_log)
        self.check("the updater relaunched the app", "UI relaunched in user session" in updater_log, updater_log)

        agent = wait_for("the new agent", lambda: (a := self.agent())["ActiveState"] == "active"
                         and a["MainPID"] not in ("0", before["MainPID"]) and a, timeout=30)
        running_agent = self.run(["sha256sum", "/proc/%s/exe" % agent["MainPID"]]).stdout.split()[0]
        self.check("the new release's agent runs", running_agent == new_agent)
        clients = wait_for("the relaunched app", lambda: [p for p in self.processes()
                                                          if (p["exe"] or "").startswith("/opt/QOR/qor_client")],
                           timeout=30)
        self.check("one app runs, as the user", len(clients) == 1 and clients[0]["uid"] == self.uid, str(clients))
        app = clients[0]
        running_client = self.run(["sha256sum", "/proc/%d/exe" % app["pid"]]).stdout.split()[0]
        self.check("the new release's app runs", running_client == new_client)
        self.check("the app was relaunched on the session's display with its cookie",
                   app["environment"].get("DISPLAY") == self.session_display["DISPLAY"]
                   and app["environment"].get("XAUTHORITY") == self.session_display["XAUTHORITY"], str(app))
        updater_unit = app["cgroup"].rpartition("/")[2]
        self.check("the updater ran as a transient unit of its own",
                   re.fullmatch(r"run-.*\.service", updater_unit) is not None
                   and "qor-updater" in self.run(["journalctl", "-u", updater_unit, "-o", "cat"]).stdout,
                   app["cgroup"])
        self.desktop(["shown", "QOR VPN", "frame", 60], ["shown", "Подключить", "push button", 40])
        self.screenshot("relaunched")

    def purge(self):
        self.step("apt-get purge qor")
        purged = self.run(["apt-get", "purge", "-y", "qor"], env={"DEBIAN_FRONTEND": "noninteractive"},
                          timeout=300, check=False)
        self.check("apt-get purges the package", purged.returncode == 0, purged.stdout[-2000:] + purged.stderr)
        # What the README tells the administrator to remove: the drop-ins they wrote.
        self.run(["sh", "-c", "rm -rf %s && systemctl daemon-reload" % DROP_IN_FOLDER])
        agent = self.agent()
        self.check("no unit is left", agent["LoadState"] == "not-found" and agent["ActiveState"] == "inactive",
                   str(agent))
        for path in ("/opt/QOR", "/var/lib/QOR", "/lib/systemd/system/qor-agent.service",
                     "/etc/systemd/system/multi-user.target.wants/qor-agent.service"):
            self.check("%s is gone" % path, not self.exists(path))
        left = [p for p in self.processes()
                if (p["exe"] or "").startswith(("/opt/QOR/", "/var/lib/QOR/", SINGBOX))]
        self.check("no process of the package runs", not left, str(left))

    def walk(self):
        self.prepare()
        self.boot()
        self.log_in()
        self.install()
        self.start_backend()
        self.give_tunnel_program()
        self.open_app()
        self.sign_in_and_connect()
        self.kill_agent()
        self.update()
        self.purge()
        self.step("done")

    def save_screen(self):
        """The screen as a failed walk left it."""
        if self.container is not None and self.session_display and os.path.exists(
                self.container.path("/run/user/%d/qor-screen/Xvfb_screen0" % self.uid)):
            self.screenshot("failed")

    def save_journal(self):
        """The booted system's journal, for reading after the walk."""
        if self.container.leader is None:
            return
        try:
            journal = self.run(["journalctl", "-b", "--no-pager"], timeout=60, check=False).stdout
            with open(os.path.join(self.out, "journal.txt"), "w") as f:
                f.write(journal)
            print("the booted system's journal: %s" % os.path.join(self.out, "journal.txt"), flush=True)
        except (ContainerError, subprocess.TimeoutExpired):
            pass


def library_packages(binary):
    """The packages of the shared libraries a program of this machine's build links."""
    linked = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    packages = set()
    for path in re.findall(r"=> (/\S+)", linked):
        owner = subprocess.run(["dpkg-query", "--search", os.path.realpath(path)], capture_output=True, text=True)
        if owner.returncode == 0:
            packages.add(owner.stdout.split(":")[0])
    return sorted(packages)


def unavailable():
    if os.geteuid() != 0:
        return "needs root (systemd-nspawn)"
    for tool in ("systemd-nspawn", "debootstrap", "nsenter", "nft", "cpack"):
        if shutil.which(tool) is None:
            return "%s is not installed" % tool
    try:
        subprocess.run(["systemd-nspawn", "--version"], capture_output=True, check=True)
    except subprocess.CalledProcessError:
        return "systemd-nspawn does not run"
    return None


def nspawn_works(root):
    done = subprocess.run(["systemd-nspawn", "--quiet", "--register=no", "--keep-unit", "--volatile=overlay",
                           "--private-network", "-D", root, "/bin/true"], capture_output=True, text=True)
    return done.returncode == 0, done.stderr.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    reason = unavailable()
    if reason:
        print("SKIP: " + reason)
        return SKIP
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with tempfile.TemporaryDirectory(prefix="qor-booted-") as work:
        walk = Walk(args, work, out)
        try:
            walk.walk()
        except Skip as reason:
            print("SKIP: %s" % reason)
            return SKIP
        except RootUnavailable as failure:
            print("FAILED: no Debian root: %s" % failure, file=sys.stderr)
            return 1
        except (Failure, ContainerError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
            detail = failure.stderr if isinstance(failure, subprocess.CalledProcessError) else ""
            print("FAILED: %s %s" % (failure, detail or ""), file=sys.stderr)
            walk.save_screen()
            return 1
        finally:
            if walk.container is not None:
                walk.save_journal()
                walk.container.stop()
            for text, seconds in walk.steps:
                if seconds is not None:
                    print("%6.1f s  %s" % (seconds, text))
            print("walk took %.0f s (%s root)" % (time.monotonic() - walk.started,
                                                   "a new" if walk.root_made else "the cached"), flush=True)
    print("screenshots: %s" % os.path.join(out, "screenshots"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
