#!/usr/bin/python3
"""Works the app's window in the booted system as its user does, one step after another.

Run as the user at the console, on that session's display and bus. The steps come as one JSON
list; each is [verb, accessible name, role or null, seconds to wait or null]:
  "shown"  waits until a control or text with that name is on screen;
  "click"  presses it with the pointer (waiting until it is shown and enabled);
  "type"   types the name's text with the keyboard.
Prints nothing on success; a failed step ends the program with status 1 and says which.
"""

import json
import os
import sys

sys.path.insert(0, os.environ.get("QOR_DESKTOP_DRIVER_DIR", "/qor-test/e2e"))

from desktop_driver import Desktop, Failure  # noqa: E402


def main():
    steps = json.loads(sys.argv[1])
    import pyatspi
    desktop = Desktop(dict(os.environ), pyatspi)
    for verb, name, role, seconds in steps:
        try:
            if verb == "shown":
                desktop.wait_shown(name, role, timeout=seconds or 20.0)
            elif verb == "click":
                desktop.click(name, role)
            elif verb == "type":
                desktop.type(name)
            else:
                raise Failure("unknown step " + verb)
        except Failure as failure:
            print("step %s %r: %s" % (verb, name, failure), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
