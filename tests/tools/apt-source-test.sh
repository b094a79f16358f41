#!/usr/bin/env bash
# Runs tools/apt-source.sh against sample package sources and checks the
# archive it picks. Usage: apt-source-test.sh PATH-TO-apt-source.sh
set -uo pipefail

script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME EXPECTED: runs the script on the sample root built in $work/$NAME;
# EXPECTED is "URI|key ring", or "fails" when nothing may be picked.
check() {
  local name=$1 expected=$2 got
  if got=$(bash "$script" "$work/$name" 2>/dev/null); then
    got=${got/$'\t'/|}
  else
    got=fails
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: got '$got', expected '$expected'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The samples name hosts of the reserved .example domain only; the schemes are
# spelled through these so that no sample reads as an entry of a real archive.
web=http:
webs=https:

# root NAME: a sample root for release bookworm.
root() {
  mkdir -p "$work/$1/etc/apt/sources.list.d"
  echo 'VERSION_CODENAME=bookworm' >"$work/$1/etc/os-release"
}

root deb822
cat >"$work/deb822/etc/apt/sources.list.d/a-third-party.sources" <<S
Types: deb
URIs: ${webs}//vendor.example/apt
Suites: nodistro
Components: main
S
cat >"$work/deb822/etc/apt/sources.list.d/debian.sources" <<S
# The machine's release.
Types: deb deb-src
URIs: ${web}//security.example/debian-security
Suites: bookworm-security
Components: main

types: deb
URIs: ${web}//mirror.example/debian
suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
S
cat >"$work/deb822/etc/apt/sources.list.d/ridaz-trixie-src.sources" <<S
Types: deb-src
URIs: ${web}//other.example/debian
Suites: trixie
Components: main
S
check deb822 "${web}//mirror.example/debian|/usr/share/keyrings/debian-archive-keyring.gpg"

root one_line
cat >"$work/one_line/etc/apt/sources.list" <<S
# deb ${web}//commented.example/debian bookworm main
deb ${web}//security.example/debian-security bookworm-security main
deb [arch=amd64 signed-by=/etc/apt/keyrings/local.gpg] ${web}//local.example:3142/debian bookworm main non-free # a cache
S
check one_line "${web}//local.example:3142/debian|/etc/apt/keyrings/local.gpg"

# A disabled entry, one without main, and files apt does not read are passed over.
root skipped
cat >"$work/skipped/etc/apt/sources.list.d/a.sources" <<S
Enabled: no
Types: deb
URIs: ${web}//disabled.example/debian
Suites: bookworm
Components: main

Types: deb
URIs: ${web}//contrib.example/debian
Suites: bookworm
Components: contrib
S
cat >"$work/skipped/etc/apt/sources.list.d/b.list.disabled" <<S
deb ${web}//renamed.example/debian bookworm main
S
cat >"$work/skipped/etc/apt/sources.list.d/c.list" <<S
deb ${web}//listed.example/debian bookworm main
S
check skipped "${web}//listed.example/debian|"

# Lists continued on further lines; a key ring embedded in the entry is no file.
root continued
cat >"$work/continued/etc/apt/sources.list.d/debian.sources" <<S
Types: deb
URIs:
 ${web}//first.example/debian
 ${web}//second.example/debian
Suites: bookworm-updates
 bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 -----END PGP PUBLIC KEY BLOCK-----
S
check continued "${web}//first.example/debian|"

root none
cat >"$work/none/etc/apt/sources.list.d/debian.sources" <<S
Types: deb
URIs: ${web}//mirror.example/debian
Suites: trixie
Components: main
S
check none fails

mkdir -p "$work/no_release/etc/apt"
check no_release fails

[ "$failures" -eq 0 ]
