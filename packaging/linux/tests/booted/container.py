"""A Debian root booted with systemd-nspawn: systemd as PID 1 (with logind and journald), a
network namespace of its own, and every change in a throw-away overlay.

This machine need not run systemd itself: the container is not registered with machined and
stays in the caller's control group (--register=no --keep-unit). Commands run inside through
nsenter into all its namespaces and systemd-run, so that they are services of the booted system
like any other, and their output and exit status come back.
"""

import os
import signal
import subprocess
import time


class ContainerError(Exception):
    pass


class Container:
    def __init__(self, root, name, options, log):
        self.root = root
        self.name = name
        self.options = options
        self.log = log
        self.process = None
        self.leader = None

    def boot(self, timeout=90):
        argv = ["systemd-nspawn", "-D", self.root, "--volatile=overlay", "--boot", "--register=no", "--keep-unit",
                "--private-network", "--machine=" + self.name, "--console=passive"] + self.options
        out = open(self.log, "ab")
        self.process = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        start_new_session=True)
        deadline = time.monotonic() + timeout
        while self.leader is None:
            if self.process.poll() is not None:
                raise ContainerError("systemd-nspawn ended with %d while booting" % self.process.returncode)
            if time.monotonic() > deadline:
                raise ContainerError("the container's init did not appear")
            self.leader = self._init_process()
            time.sleep(0.1)
        # systemctl answers once systemd listens on its socket, and then when the boot is done.
        while True:
            state = self.nsenter(["systemctl", "is-system-running", "--wait"],
                                 timeout=max(1, deadline - time.monotonic())).stdout.strip()
            if state in ("running", "degraded"):
                return state
            if state or time.monotonic() > deadline:
                raise ContainerError("the container's system is %r" % state)
            time.sleep(0.1)

    def _init_process(self):
        """The container's PID 1 as this machine sees it: systemd, a child of systemd-nspawn."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            if parent == self.process.pid and name == "systemd":
                return int(entry)
        return None

    def nsenter(self, argv, timeout=60, check=False):
        done = subprocess.run(["nsenter", "-t", str(self.leader), "-a"] + argv, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=timeout)
        if check and done.returncode != 0:
            raise ContainerError("%s: exit %d\n%s%s" % (" ".join(argv), done.returncode, done.stdout, done.stderr))
        return done

    def run(self, argv, user=None, env=None, cwd=None, timeout=120, check=True):
        """Runs a command as a service of the booted system and waits for it."""
        unit = ["systemd-run", "--quiet", "--wait", "--pipe", "--collect", "--service-type=exec"]
        if user:
            unit.append("--uid=" + user)
        if cwd:
            unit.append("--working-directory=" + cwd)
        for name, value in (env or {}).items():
            unit.append("--setenv=%s=%s" % (name, value))
        return self.nsenter(unit + ["--"] + argv, timeout=timeout, check=check)

    def start(self, unit, argv, properties=(), env=None):
        """Starts a long-running service of the booted system."""
        command = ["systemd-run", "--quiet", "--unit=" + unit]
        command += ["--property=" + p for p in properties]
        for name, value in (env or {}).items():
            command.append("--setenv=%s=%s" % (name, value))
        self.nsenter(command + ["--"] + argv, check=True)

    def unit_properties(self, unit, *names):
        shown = self.nsenter(["systemctl", "show", unit, "--property=" + ",".join(names)], check=True).stdout
        return dict(line.split("=", 1) for line in shown.splitlines() if "=" in line)

    def path(self, inside):
        """Where a path of the running container is from this machine."""
        return "/proc/%d/root%s" % (self.leader, inside)

    def stop(self, timeout=30):
        if self.process is None or self.process.poll() is not None:
            return
        # systemd-nspawn shuts the container's system down on SIGTERM.
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Ending its init ends everything in the container's process namespace.
            if self.leader is not None:
                os.kill(self.leader, signal.SIGKILL)
            self.process.kill()
            self.process.wait()
