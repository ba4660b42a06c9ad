#!/usr/bin/python3
"""Prints every process of the booted system as the kernel shows it, as one JSON list: process
id, program file, real uid, control group, what /proc/PID/status says of its privileges
(CapEff, CapBnd, NoNewPrivs, Seccomp) and the display variables of its environment. Run as root.
"""

import json
import os

STATUS_FIELDS = ("Uid", "CapEff", "CapBnd", "NoNewPrivs", "Seccomp")
ENVIRONMENT = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def describe(pid):
    base = "/proc/%d/" % pid
    status = {}
    for line in (read(base + "status") or "").splitlines():
        name, _, value = line.partition(":")
        if name in STATUS_FIELDS:
            status[name] = value.split()[0] if value.split() else ""
    environment = {}
    for entry in (read(base + "environ", "rb") or b"").split(b"\0"):
        name, _, value = entry.decode("utf-8", "replace").partition("=")
        if name in ENVIRONMENT:
            environment[name] = value
    try:
        exe = os.readlink(base + "exe")
    except OSError:
        exe = None
    cgroup = (read(base + "cgroup") or "").strip().rpartition("::")[2]
    return {"pid": pid, "exe": exe, "uid": int(status.pop("Uid", "-1")), "cgroup": cgroup, "status": status,
            "environment": environment}


def main():
    processes = [describe(int(entry)) for entry in os.listdir("/proc") if entry.isdigit()]
    print(json.dumps([p for p in processes if p["exe"] is not None or p["status"]]))


if __name__ == "__main__":
    main()
