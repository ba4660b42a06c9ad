"""A minimal Debian root of this machine's release, made with debootstrap from the Debian archive
this machine's apt uses, and kept in a cache outside the checkout so that later runs boot it at
once.

The archive comes from apt's own configuration (`apt-get indextargets`): the entries of this
machine's Debian release and its update suites, whatever host and sources file they name. The
root holds what booting and the tests' own tools need, never what the package under test needs:
apt must find that in the archive. apt's lists and its downloaded packages live beside the root,
shared by every run (mounted into each container), so a run downloads a package only once and
the root itself is never written after it was made.
"""

import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import time

# Booting (systemd as init, the D-Bus system bus, logind sessions with a user manager and bus).
BOOT_PACKAGES = ["systemd", "systemd-sysv", "dbus", "dbus-user-session", "libpam-systemd"]
# The walk's own tools: trusting the dev backend's CA, an X server with a cookie, the accessibility
# client and pointer events that drive the app, and Python for both.
TOOL_PACKAGES = ["ca-certificates", "xvfb", "xauth", "xdotool", "python3", "python3-pyatspi", "at-spi2-core"]
LISTS_MAX_AGE = 24 * 3600


class RootUnavailable(Exception):
    pass


def default_cache():
    """Where the root and apt's downloads are kept between runs, outside any checkout."""
    return os.environ.get("QOR_TEST_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "qor-tests")


def host_release():
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    codename = fields.get("VERSION_CODENAME", "").strip('"')
    if fields.get("ID", "").strip('"') != "debian" or not codename:
        raise RootUnavailable("this machine runs no Debian release (/etc/os-release)")
    return codename


def archive_entries(codename):
    """The machine's binary entries of its Debian release, as one-line sources entries."""
    listed = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)",
                             "Created-By: Packages"], capture_output=True, text=True, check=True)
    components = {}
    for line in listed.stdout.splitlines():
        fields = line.split()
        if len(fields) != 3:
            continue
        uri, release, component = fields
        if release != codename and not release.startswith(codename + "-"):
            continue
        components.setdefault((uri, release), [])
        if component not in components[(uri, release)]:
            components[(uri, release)].append(component)
    if not components:
        raise RootUnavailable("apt's configuration names no archive of Debian %s" % codename)
    return ["deb %s %s %s" % (uri, release, " ".join(parts)) for (uri, release), parts in sorted(components.items())]


def mirror_of(entries, codename):
    for entry in entries:
        _, uri, release = entry.split()[:3]
        if release == codename:
            return uri
    raise RootUnavailable("apt's configuration has no entry for the suite %s itself" % codename)


class DebianRoot:
    """The cached root and apt's shared lists and downloads beside it."""

    def __init__(self, cache, log):
        self.codename = host_release()
        self.arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                   check=True).stdout.strip()
        self.entries = archive_entries(self.codename)
        recipe = "\n".join(self.entries + BOOT_PACKAGES + TOOL_PACKAGES)
        digest = hashlib.sha256(recipe.encode()).hexdigest()[:12]
        self.cache = cache
        self.path = os.path.join(cache, "debian-%s-%s-%s" % (self.codename, self.arch, digest))
        self.lists = os.path.join(cache, "apt-lists")
        self.archives = os.path.join(cache, "apt-archives")
        self.log = log

    def apt_binds(self):
        """nspawn options that give a container the shared lists and downloads."""
        return ["--bind=%s:/var/lib/apt/lists" % self.lists, "--bind=%s:/var/cache/apt/archives" % self.archives]

    def ensure(self):
        """Makes the root when it is missing; returns True when it had to be made."""
        os.makedirs(self.cache, exist_ok=True)
        for folder in (self.lists, os.path.join(self.lists, "partial"),
                       self.archives, os.path.join(self.archives, "partial")):
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(self.cache, "root.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.isdir(self.path):
                return False
            self._make()
            return True

    def _run(self, argv):
        with open(self.log, "ab") as out:
            out.write(("$ " + " ".join(argv) + "\n").encode())
            out.flush()
            done = subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise RootUnavailable("%s failed (%d), see %s" % (argv[0], done.returncode, self.log))

    def in_root(self, root, command, volatile, options=()):
        """A command run in the root without booting it, on this machine's network."""
        argv = ["systemd-nspawn", "--quiet", "--register=no", "--keep-unit", "-D", root,
                "--resolv-conf=copy-host", "--setenv=DEBIAN_FRONTEND=noninteractive"] + self.apt_binds()
        if volatile:
            argv += ["--volatile=overlay"]
        return argv + list(options) + command

    def _make(self):
        partial = self.path + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        self._run(["debootstrap", "--variant=minbase", "--include=" + ",".join(BOOT_PACKAGES),
                   "--components=main", self.codename, partial, mirror_of(self.entries, self.codename)])
        with open(os.path.join(partial, "etc/apt/sources.list"), "w") as f:
            f.write("\n".join(self.entries) + "\n")
        self.refresh_lists(partial, force=True)
        self._run(self.in_root(partial, ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + TOOL_PACKAGES,
                               volatile=False))
        # The boot needs no machine id of its own (systemd makes one in the volatile overlay).
        with open(os.path.join(partial, "etc/machine-id"), "w"):
            pass
        os.rename(partial, self.path)

    def refresh_lists(self, root=None, force=False):
        """apt's lists, fetched again once a day at most (a package's old version leaves the mirror)."""
        stamp = os.path.join(self.lists, ".updated")
        if not force and os.path.exists(stamp) and time.time() - os.path.getmtime(stamp) < LISTS_MAX_AGE:
            return
        self._run(self.in_root(root or self.path, ["apt-get", "update", "-q"], volatile=root is None))
        with open(stamp, "w"):
            pass

    def download(self, payload, packages):
        """Fetches every package that installing `packages` (names, or files in `payload` as "./NAME")
        takes into the shared downloads."""
        self.refresh_lists()
        self._run(self.in_root(self.path, ["apt-get", "install", "-y", "-q", "--download-only"] + packages,
                               volatile=True, options=["--bind-ro=%s:/qor-payload" % payload, "--chdir=/qor-payload"]))


def main():
    """Makes the cached root ahead of the walk: the test command starts this while it builds, the
    root waiting on the network while the build keeps the processors busy. The walk waits on the
    same lock, so it finds the root made or takes over where this left off."""
    if len(sys.argv) != 2:
        print("usage: debian_root.py LOG", file=sys.stderr)
        return 2
    try:
        root = DebianRoot(default_cache(), sys.argv[1])
        started = time.monotonic()
        if root.ensure():
            print("made the Debian root in %.0f s: %s" % (time.monotonic() - started, root.path))
    except (RootUnavailable, OSError, subprocess.CalledProcessError) as error:
        print("the Debian root was not made ahead: %s" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
