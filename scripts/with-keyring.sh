#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own Secret Service: gnome-keyring,
# unlocked with a throw-away password, under a throw-away HOME and XDG_RUNTIME_DIR. Nothing of
# the user's own keyring or session bus is touched.
#
#   scripts/with-keyring.sh COMMAND [ARG...]
#   scripts/with-keyring.sh --without-keyring COMMAND [ARG...]
#
# --without-keyring gives the same private session with no Secret Service at all (and none that
# the bus could start on demand), for the tests of a machine without one.
set -euo pipefail

mode=keyring
if [[ "${1:-}" == "--without-keyring" ]]; then
  mode=none
  shift
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--without-keyring] COMMAND [ARG...]" >&2
  exit 2
fi

if [[ -z "${CORVANE_PRIVATE_BUS:-}" ]]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-keyring.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/runtime" "$scratch/services"
  chmod 700 "$scratch/runtime"
  # A bus that activates no service: the user's session services (a keyring among them) stay out.
  cat > "$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/runtime</listen>
  <servicedir>$scratch/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_CURRENT_DESKTOP= DESKTOP_SESSION= \
    CORVANE_PRIVATE_BUS=1 \
    dbus-run-session --config-file="$scratch/bus.conf" -- "$0" $([[ $mode == none ]] && echo --without-keyring) "$@" \
    || status=$?
  exit "$status"
fi

# Inside the private session.
if [[ "$mode" == keyring ]]; then
  password=$(head -c 24 /dev/urandom | base64)
  printf %s "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    > "$XDG_RUNTIME_DIR/keyring.env" 2>/dev/null &
  keyring_pid=$!
  unset password
  trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true' EXIT

  owned=no
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      owned=yes
      break
    fi
    sleep 0.1
  done
  if [[ "$owned" != yes ]]; then
    echo "with-keyring: the Secret Service did not start" >&2
    exit 1
  fi
  export CORVANE_SECRET_SERVICE=1
  status=0
  "$@" || status=$?
  exit "$status"
fi

export CORVANE_SECRET_SERVICE=0
exec "$@"
