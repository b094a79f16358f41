#!/usr/bin/env bash
# Prints the Debian archive this machine installs its own release from, as
# "URI<TAB>key ring" (the key ring empty when the entry names no key ring
# file), taken from the machine's package sources: one-line entries in
# /etc/apt/sources.list and /etc/apt/sources.list.d/*.list, and deb822
# entries in /etc/apt/sources.list.d/*.sources. Set-up reaches other releases'
# source packages through it, so a machine behind a local mirror keeps using
# that mirror.
#
# The first enabled entry whose suite is the release's own code name (not its
# -updates or -security suites, not a third party's suite) and which has the
# component main wins.
#
# Usage: apt-source.sh [ROOT]   ROOT stands in for / (for trying sample files).
set -euo pipefail

root=${1:-}
codename=$(. "$root/etc/os-release" && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "apt-source: no VERSION_CODENAME in $root/etc/os-release" >&2
  exit 1
fi

# In the order apt reads them: sources.list, then the folder's files by name.
files=()
[ -f "$root/etc/apt/sources.list" ] && files+=("$root/etc/apt/sources.list")
for f in "$root"/etc/apt/sources.list.d/*; do
  case "$f" in
    *.list | *.sources) [ -f "$f" ] && files+=("$f") ;;
  esac
done

one_line() {
  awk -v suite="$codename" '
    { sub(/#.*/, "") }
    $1 == "deb" || $1 == "deb-src" {
      line = $0; options = ""
      if (match(line, /\[[^]]*\]/)) {
        options = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, 1, RSTART - 1) " " substr(line, RSTART + RLENGTH)
      }
      n = split(line, word)
      if (n < 4 || word[3] != suite) next
      main = 0
      for (i = 4; i <= n; i++) if (word[i] == "main") main = 1
      if (!main) next
      key = ""
      m = split(options, option)
      for (i = 1; i <= m; i++) if (option[i] ~ /^signed-by=\//) key = substr(option[i], 11)
      print word[2] "\t" key
      exit
    }' "$1"
}

deb822() {
  awk -v suite="$codename" '
    function has(list, wanted,   n, item, i) {
      n = split(list, item)
      for (i = 1; i <= n; i++) if (item[i] == wanted) return 1
      return 0
    }
    function flush(   uri) {
      if (!done && (has(types, "deb") || has(types, "deb-src")) && enabled != "no" &&
          has(suites, suite) && has(components, "main") && split(uris, uri) > 0) {
        print uri[1] "\t" key
        done = 1
      }
      types = uris = suites = components = key = enabled = field = ""
    }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[[:space:]]/ {
      # A continuation line: only lists continue; an embedded key ring is no file.
      if (field == "types") types = types " " $0
      else if (field == "uris") uris = uris " " $0
      else if (field == "suites") suites = suites " " $0
      else if (field == "components") components = components " " $0
      next
    }
    {
      colon = index($0, ":")
      if (colon == 0) next
      field = tolower(substr($0, 1, colon - 1))
      value = substr($0, colon + 1)
      gsub(/^[[:space:]]+|[[:space:]]+$/, "", value)
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") suites = value
      else if (field == "components") components = value
      else if (field == "enabled") enabled = tolower(value)
      else if (field == "signed-by") key = (value ~ /^\//) ? value : ""
    }
    END { flush() }' "$1"
}

for f in "${files[@]}"; do
  case "$f" in
    *.sources) found=$(deb822 "$f") ;;
    *) found=$(one_line "$f") ;;
  esac
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    exit 0
  fi
done
echo "apt-source: no entry for $codename with component main in the package sources" >&2
exit 1
