#!/bin/sh
# Runs a test program against a keyring of its own, unlocked without a prompt, or with
# `--locked` first a keyring only a prompt could unlock. Run it under dbus-run-session: the
# keyring daemon serves that bus and ends with it.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
if [ "${1-}" = --locked ]; then
  shift
  gnome-keyring-daemon --start --components=secrets >/dev/null
else
  printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
"$@"
