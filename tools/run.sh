#!/usr/bin/env bash
# What `make run` starts: the development server over a data folder in the
# home folder, and the program pointed at it through DIZUV_UDODIR_EDE and
# RUZEV_IZ_IZIR. The server stops when the program ends.
# It prints a new invite code first. RIDAZ_SERVER_ONLY=1 runs the server
# alone in the foreground.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RIDAZ_BUILD:-$top/build/release}
server=$build/devserver/ridaz-devserver
program=$build/app/ridaz
data=${RIDAZ_DEVSERVER_DATA:-$HOME/.ridaz-devserver}

server_only=${RIDAZ_SERVER_ONLY:-0}
if [ ! -x "$server" ]; then
  echo "run: $server is not built" >&2
  exit 1
fi
if [ "$server_only" != 1 ]; then
  if [ ! -x "$program" ]; then
    echo "run: $program is not built" >&2
    exit 1
  fi
  # Without a display the window cannot open; say so rather than leave it
  # to the toolkit's error.
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); RIDAZ_SERVER_ONLY=1 make run starts the development server alone." >&2
    exit 1
  fi
fi
# Registration needs an invite code: a fresh one for every run.
invite=$("$server" --data "$data" --new-invite)
echo "run: invite code for a new account: $invite"
if [ "$server_only" = 1 ]; then
  exec "$server" --data "$data"
fi

rm -f "$data/port"
"$server" --data "$data" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$data/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "run: the development server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$data/port" ] || { echo "run: the development server did not start" >&2; exit 1; }

export DIZUV_UDODIR_EDE="https://127.0.0.1:$(cat "$data/port")"
export RUZEV_IZ_IZIR="$data/cert.pem"
"$program"
