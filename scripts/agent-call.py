#!/usr/bin/env python3
"""Sends one request to a running QOR.Agent, the way the desktop app does: auth, then the request.

usage: agent-call.py METHOD [PARAMS_JSON]
Reads the pipe path from QOR_AGENT_PIPE and the token from LOCALAPPDATA/com.qor/agent.tok
(LOCALAPPDATA defaults to ~/.local/share).
"""
import json
import os
import socket
import sys


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    pipe = os.environ.get("QOR_AGENT_PIPE", "/run/qor-agent.sock")
    app_data = os.environ.get("LOCALAPPDATA", os.path.expanduser("~/.local/share"))
    with open(os.path.join(app_data, "com.qor", "agent.tok"), encoding="utf-8") as f:
        token = f.read().strip()
    request = {"id": 1, "method": sys.argv[1]}
    if len(sys.argv) > 2:
        request["params"] = json.loads(sys.argv[2])
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(pipe)
        stream = s.makefile("rwb")
        for line in ({"method": "auth", "params": {"token": token}}, request):
            stream.write(json.dumps(line).encode() + b"\n")
            stream.flush()
            reply = stream.readline().decode().rstrip("\n")
            print(reply)
            if not json.loads(reply).get("ok"):
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
