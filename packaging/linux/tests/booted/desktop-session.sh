#!/bin/sh
# The desktop of the user at the console, in the booted system: the main program of a logind
# session (started with PAMName=login, so pam_systemd registers it and starts the user's manager
# and bus). An X server with a cookie file (Xvfb, its screen kept as a file the test turns into
# pictures), the accessibility bus with accessibility switched on (as a desktop with a screen
# reader has it), and a launcher: each line written to $XDG_RUNTIME_DIR/qor-launch is a command
# the desktop starts in this session, as its menu or its autostart would.
set -eu

runtime=$XDG_RUNTIME_DIR
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
export DISPLAY=:7
export XAUTHORITY="$runtime/qor-walk.xauth"

mkdir -p "$runtime/qor-screen"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb "$DISPLAY" -auth "$XAUTHORITY" -screen 0 1280x900x24 -nolisten tcp -fbdir "$runtime/qor-screen" &
while [ ! -S /tmp/.X11-unix/X7 ]; do sleep 0.1; done

/usr/libexec/at-spi-bus-launcher --launch-immediately &
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >/dev/null 2>&1; do
  sleep 0.1
done

launch=$runtime/qor-launch
rm -f "$launch"
mkfifo -m 600 "$launch"
# Held open for writing as well, so the launcher never reads an end of file: a reader that closes
# the FIFO after one writer would drop what a second writer put in meanwhile.
exec 3<>"$launch"
echo "desktop ready"
while read -r command <&3; do
  echo "starting: $command"
  sh -c "$command" 3<&- &
done
