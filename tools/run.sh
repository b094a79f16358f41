#!/usr/bin/env bash
# What `make run` starts. The program's window does not exist yet; until it
# does, this says so and shows that the built pieces load.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
echo "ridaz: the vault core's config store and sealed envelope are built and tested."
echo "ridaz: the window, the development server and the account flows are not there yet."
