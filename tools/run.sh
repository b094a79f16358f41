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

if [ ! -x "$server" ]; then
  echo "run: $server is not built" >&2
  exit 1
fi
# Registration needs an invite code: a fresh one for every run.
invite=$("$server" --data "$data" --new-invite)
echo "run: invite code for a new account: $invite"
if [ "${RIDAZ_SERVER_ONLY:-0}" = 1 ]; then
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
if [ -x "$program" ]; then
  "$program"
else
  # Until the window exists, what runs is the server: it answers until Ctrl-C.
  echo "run: the program's window is not built yet."
  echo "run: the development server answers at $DIZUV_UDODIR_EDE (CA file $RUZEV_IZ_IZIR); Ctrl-C stops it."
  wait "$server_pid"
fi
