#!/usr/bin/env python3
"""Runs a command (a Windows test under Wine) while the development backend serves on loopback.

The backend is the Linux build's qor-dev-backend on a free port with a private state folder and the
given seed; the command finds it through QOR_TEST_BACKEND_ORIGIN and QOR_TEST_BACKEND_CA_FILE (a
path Wine maps onto its Z: drive). The backend is ended by its process id when the command is done;
the command's exit code is this script's.

usage: with_dev_backend.py BACKEND SEED_FILE -- COMMAND...
"""
import os
import signal
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    backend_exe, seed = sys.argv[1], sys.argv[2]
    command = sys.argv[4:]
    with tempfile.TemporaryDirectory(prefix="qor-dev-backend-") as state:
        backend = subprocess.Popen(
            [backend_exe, "--port", "0", "--state-dir", state, "--seed", seed, "--quiet"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            origin = ca_file = None
            while origin is None or ca_file is None:
                line = backend.stdout.readline()
                if not line:
                    sys.exit("with_dev_backend: the backend ended before naming its origin: " + backend.stderr.read())
                if line.startswith("listening on "):
                    origin = line[len("listening on "):].strip()
                elif line.startswith("ca-file "):
                    ca_file = line[len("ca-file "):].strip()
            environment = dict(os.environ, QOR_TEST_BACKEND_ORIGIN=origin, QOR_TEST_BACKEND_CA_FILE=ca_file)
            return subprocess.run(command, env=environment).returncode
        finally:
            backend.send_signal(signal.SIGTERM)
            try:
                backend.wait(timeout=10)
            except subprocess.TimeoutExpired:
                backend.kill()
                backend.wait()


if __name__ == "__main__":
    sys.exit(main())
