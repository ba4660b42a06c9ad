#!/usr/bin/python3
"""Drives the real qor_client from outside, the way a person does.

Under a private X server (Xvfb) with the xcb platform, a private D-Bus session with a keyring and the
accessibility bus, the dev backend and the agent (foreground, fake tunnel program, in-memory
firewall): it finds the window's controls through the accessibility tree by their accessible names,
presses them with real pointer events (XTest through xdotool), types with real key events, and
reads the texts back from the same tree. The flow: sign in with a seeded code through the
enter-key sheet, connect, see "Подключено", disconnect; connect again and take the tunnel down with
a second start of the program with "--command disconnect" (the desktop entry's action); a plain
second start hands over too; "Выход" ends the client. Started again (the session restored from the
keyring) and connected, the client ends on SIGTERM, as at log-out, only after the agent has taken the
tunnel down. A picture of the screen is saved at each step. Exits 77 (skipped) when the X server, the accessibility client or xdotool is missing.
"""

import argparse
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from desktop_driver import Desktop, Failure, Screen, wait_for

SKIP = 77
CODE = "QOR-ENDS-MNTH-KEY2"


class Processes:
    """Everything this test starts, ended by process id in reverse order."""

    def __init__(self, logs):
        self.logs = logs
        self.started = []

    def start(self, name, argv, env=None, stdin=None, pass_fds=()):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, pass_fds=pass_fds)
        self.started.append((name, process))
        return process

    def stop_all(self):
        for _, process in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def log(self, name):
        with open(os.path.join(self.logs, name + ".log"), "rb") as f:
            return f.read().decode("utf-8", "replace")


def start_xvfb(processes, folder):
    read_end, write_end = os.pipe()
    argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
            "-fbdir", folder]
    processes.start("xvfb", argv, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return ":" + number.decode().strip()


def start_session_bus(processes, env):
    processes.start("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env)
    address = wait_for("the session bus", lambda: processes.log("dbus").strip())
    return address.splitlines()[0].strip()


def name_on_bus(env, name):
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                           env=env, capture_output=True, text=True)
    return "boolean true" in reply.stdout


def start_backend(processes, binary, folder):
    seed = {"keys": [{"code": CODE, "plan": "monthly", "valid_days": 30}]}
    seed_file = os.path.join(folder, "seed.json")
    with open(seed_file, "w") as f:
        json.dump(seed, f)
    processes.start("backend", [binary, "--port", "0", "--state-dir", os.path.join(folder, "backend"),
                                "--seed", seed_file])

    def announced():
        lines = processes.log("backend").splitlines()
        return lines if any(l.startswith("ca-file ") for l in lines) else None

    lines = wait_for("the backend", announced)
    origin = lines[0].split("listening on ", 1)[1].strip()
    ca_file = [l for l in lines if l.startswith("ca-file ")][0].split(" ", 1)[1].strip()
    return origin, ca_file


def start_agent(processes, binary, singbox, folder, home):
    table = os.path.join(folder, "sessions.json")
    with open(table, "w") as f:
        json.dump({"console": 1, "sessions": [{"id": 1, "state": "active", "uid": os.getuid(),
                                                "gid": os.getgid(), "home": home}]}, f)
    pipe = os.path.join(folder, "agent.sock")
    env = dict(os.environ, PROGRAMDATA=os.path.join(folder, "programdata"), QOR_AGENT_PIPE=pipe,
               QOR_SESSION_TABLE=table, QOR_SINGBOX_EXE=singbox, QOR_FILTER_ENGINE="memory", NO_COLOR="1")
    os.makedirs(env["PROGRAMDATA"], exist_ok=True)
    processes.start("agent", [binary, "--foreground"], env=env)
    wait_for("the agent's pipe", lambda: os.path.exists(pipe))
    wait_for("the agent's token", lambda: os.path.exists(os.path.join(home, ".local/share/com.qor/agent.tok")))
    return pipe


def run(args, folder):
    processes = Processes(folder)
    try:
        fbdir = os.path.join(folder, "fb")
        os.makedirs(fbdir)
        display = start_xvfb(processes, fbdir)
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_RUNTIME_DIR=home)
        env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(processes, env)

        keyring = processes.start("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                              "--components=secrets"], env=env, stdin=subprocess.PIPE)
        keyring.stdin.write(b"e2e-password")
        keyring.stdin.close()
        wait_for("the keyring", lambda: name_on_bus(env, "org.freedesktop.secrets"))
        processes.start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)
        wait_for("the accessibility bus", lambda: name_on_bus(env, "org.a11y.Bus"))

        origin, ca_file = start_backend(processes, args.backend, folder)
        pipe = start_agent(processes, args.agent, args.singbox, folder, home)

        client_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                          QT_LOGGING_RULES="qor.client.debug=true",
                          QOR_AGENT_PIPE=pipe, QOR_DEV_BACKEND_ORIGIN=origin, QOR_DEV_BACKEND_CA_FILE=ca_file)
        client_env.pop("QT_QUICK_BACKEND", None)
        client = processes.start("client", [args.client], env=client_env)

        # The accessibility client talks to this test's buses and X server.
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
        import pyatspi
        desktop = Desktop(env, pyatspi)
        screen = Screen(fbdir, args.screenshots)

        desktop.wait_shown("QOR VPN", "frame")
        desktop.wait_shown("Требуется доступ")
        time.sleep(0.3)
        screen.save("no-key")

        desktop.click("Ввести ключ", "push button")
        desktop.wait_shown("Введите ключ доступа")
        desktop.click("Access key, format four characters dash four characters dash four characters")
        desktop.type(CODE.removeprefix("QOR-").lower())
        time.sleep(0.3)
        screen.save("code-typed")
        desktop.click("Активировать", "push button")
        desktop.wait_shown("Доступ оформлен", timeout=30)
        desktop.wait_shown(CODE)
        time.sleep(0.3)
        screen.save("signed-in")

        desktop.click("Подключить", "push button")
        desktop.wait_shown("sing-box запущен, system-proxy активен", timeout=40)
        desktop.wait_shown("Подключено")
        time.sleep(0.3)
        screen.save("connected")

        desktop.click("Отключить", "push button")
        desktop.wait_shown("Готов к подключению", timeout=30)
        time.sleep(0.3)
        screen.save("disconnected")

        # The desktop entry's action: a second start with a command hands it to the running client
        # and ends at once; the running client takes the tunnel down.
        desktop.click("Подключить", "push button")
        desktop.wait_shown("Подключено", timeout=40)
        second = subprocess.run([args.client, "--command", "disconnect"], env=client_env, timeout=20,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if second.returncode != 0:
            raise Failure("the start with --command disconnect ended with %d" % second.returncode)
        desktop.wait_shown("Готов к подключению", timeout=30)
        wait_for('"cmd disconnect" in the client log', lambda: "jumplist.info cmd disconnect" in processes.log("client"))
        wait_for('"disconnect ok" in the client log', lambda: "jumplist.info disconnect ok" in processes.log("client"))
        time.sleep(0.3)
        screen.save("disconnected-by-command")
        # A plain second start only brings the running window forward.
        plain = subprocess.run([args.client], env=client_env, timeout=20, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        if plain.returncode != 0 or client.poll() is not None:
            raise Failure("a plain second start did not hand over to the running client")

        # The sidebar's exit: the client ends by itself.
        desktop.click("Выход")
        try:
            code = client.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the client did not end after \"Выход\"")
        if code != 0:
            raise Failure("the client ended with %d after \"Выход\"" % code)

        # The session ends (log-out sends SIGTERM): the tunnel goes down before the client does.
        client = processes.start("client-again", [args.client], env=client_env)
        # The restored session is checked first: the button is pressed once the key is shown.
        desktop.wait_shown("Готов к подключению", timeout=30)
        desktop.wait_shown(CODE, timeout=30)
        desktop.click("Подключить", "push button")
        desktop.wait_shown("Подключено", timeout=40)
        stops = processes.log("agent").count("stopping sing-box")
        client.send_signal(signal.SIGTERM)
        try:
            code = client.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the client did not end after SIGTERM")
        if code != 0:
            raise Failure("the client ended with %d after SIGTERM" % code)
        if processes.log("agent").count("stopping sing-box") != stops + 1:
            raise Failure("the agent did not take the tunnel down before the client ended")
        print("end-to-end flow passed", flush=True)
        return 0
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        for name in ("client", "client-again", "agent", "backend"):
            try:
                print("---- %s log ----\n%s" % (name, processes.log(name)[-4000:]), file=sys.stderr)
            except OSError:
                pass
        return 1
    finally:
        processes.stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--backend", required=True)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--singbox", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()

    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-daemon", "gnome-keyring-daemon")
               if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher")
    # Only looked for here: importing it connects to the accessibility bus, which must be this test's.
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP
    with tempfile.TemporaryDirectory(prefix="qor-e2e-") as folder:
        return run(args, folder)


if __name__ == "__main__":
    sys.exit(main())
