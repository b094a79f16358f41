#!/usr/bin/env bash
# Runs tests/support/test-batch.sh on a stand-in test program whose batches
# end in the ways a real one can, and checks each test's filed outcome.
# Usage: test-batch-test.sh PATH-TO-test-batch.sh
set -uo pipefail

runner=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The stand-in: run with one test it passes it; run with several it plays
# the batch named by the first test's suite (see the cases below).
cat >"$work/program" <<'PROGRAM'
#!/usr/bin/env bash
filter=${1#--gtest_filter=}
IFS=: read -r -a names <<<"$filter"
ok() { echo "[ RUN      ] $1"; echo "[       OK ] $1 (1 ms)"; }
if [ "${#names[@]}" -eq 1 ]; then
    ok "${names[0]}"
    echo "[==========] 1 test from 1 test suite ran. (1 ms total)"
    exit 0
fi
case "${names[0]}" in
Whole.*) for n in "${names[@]}"; do ok "$n"; done
         echo "[==========] ${#names[@]} tests from 1 test suite ran. (2 ms total)"; exit 0 ;;
# Cut off by the batch's time limit while the second test ran.
Slow.*)  ok "${names[0]}"; echo "[ RUN      ] ${names[1]}"; exit 124 ;;
# The process died during the second test.
Crash.*) ok "${names[0]}"; echo "[ RUN      ] ${names[1]}"; exit 134 ;;
esac
exit 2
PROGRAM
chmod +x "$work/program"

# check CASE EXPECTED-RUN-STATUS EXPECTED-OUTCOMES...: runs the batch of the
# case's two tests and compares the run's status and each test's outcome.
check() {
    local name=$1 want_status=$2
    shift 2
    local folder="$work/$name" got_status got=()
    bash "$runner" run "$folder" 5 "$work/program" "$name.one" "$name.two" >"$work/$name.out" 2>&1
    got_status=$?
    local i
    for i in 0 1; do
        if bash "$runner" result "$folder/$i" >/dev/null 2>&1; then got+=(passed); else got+=(failed); fi
    done
    if [ "$got_status" != "$want_status" ] || [ "${got[*]}" != "$*" ]; then
        echo "FAIL $name: run status $got_status, outcomes ${got[*]}; expected $want_status, $*"
        cat "$work/$name.out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check Whole 0 passed passed
check Slow 0 passed passed
check Crash 0 passed failed

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
