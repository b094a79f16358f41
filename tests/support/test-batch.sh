#!/usr/bin/env bash
# One process runs a batch of a test program's tests; every test keeps a CTest
# entry of its own, which reports the outcome and output filed for it here.
#
#   test-batch.sh run FOLDER LIMIT PROGRAM TEST...   runs the batch, files each test's outcome
#   test-batch.sh result FOLDER/INDEX                 prints one test's output, fails as it failed
#
# A sanitised process costs seconds to start and to check for leaks at its
# end, more than most tests take; sharing one is where the time is saved.
# What a shared process must not do is hide a fault or blame it on another
# test. A test's assertions are its own in any process, so gtest's verdicts
# stand when the process ends as gtest ends it. When it ends in any other way
# (a crash, a sanitizer's report, a leak found at exit, a hang), every test of
# the batch runs again one per process, as the tests always ran, and each
# files the outcome it has there; the test that was running when the batch
# died fails even when it passes on its own, unless the batch was only cut off
# by its time limit.
set -uo pipefail

# Leaks of libraries that are not ours are no test's fault (see lsan.supp).
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Output of one test as gtest frames it: from its "[ RUN      ]" line to its
# verdict. mawk and gawk both read this.
split_batch() {
    awk -v folder="$1" -v list="$2" '
        BEGIN { while ((getline name < list) > 0) index_of[name] = n++; current = "" }
        substr($0, 1, 13) == "[ RUN      ] " {
            name = substr($0, 14)
            if (name in index_of) { current = index_of[name]; file = folder "/" current ".log"; printf "" > file }
        }
        current != "" { print > file }
        current != "" && (substr($0, 1, 13) == "[       OK ] " || substr($0, 1, 13) == "[  FAILED  ] " ||
                          substr($0, 1, 13) == "[  SKIPPED ] ") {
            verdict = substr($0, 4, 7)
            gsub(/ /, "", verdict)
            done = substr($0, 14)
            sub(/(, where | \().*$/, "", done)
            if (done == name) {
                print (verdict == "FAILED" ? "failed" : "passed") > (folder "/" current ".status")
                close(folder "/" current ".status")
                close(file)
                current = ""
            }
        }
        END { if (current != "") print current > (folder "/running") }
    ' "$3"
}

run_alone() {  # FOLDER INDEX LIMIT PROGRAM NAME WHY
    local log="$1/$2.log" status
    {
        echo "test-batch: $5 ran again in a process of its own: $6"
        timeout -k 30 "$3" "$4" --gtest_filter="$5" --gtest_also_run_disabled_tests 2>&1
        status=$?
        if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
            echo "test-batch: $5 did not end within $3 s"
        fi
        echo "test-batch: $5 ended with status $status on its own"
    } >"$log"
    if [ "$status" -eq 0 ]; then echo passed >"$1/$2.status"; else echo failed >"$1/$2.status"; fi
}

run_batch() {
    local folder=$1 limit=$2 program=$3
    shift 3
    local names=("$@") count=$#
    rm -rf "$folder"
    mkdir -p "$folder"
    printf '%s\n' "${names[@]}" >"$folder/names"
    local filter
    filter=$(IFS=:; echo "${names[*]}")
    # The batch may take each test's own limit in turn; a hang anywhere ends
    # it, and the tests then run one by one, each under its own limit.
    local batch_limit=$((limit + 60 * count)) status
    timeout -k 30 "$batch_limit" "$program" --gtest_filter="$filter" \
        >"$folder/batch.log" 2>&1
    status=$?
    split_batch "$folder" "$folder/names" "$folder/batch.log"

    # gtest ended the process itself, after its closing line: with 0 when all
    # passed, with 1 when a test failed. A sanitizer ends it with 1 as well,
    # so a 1 beside a sanitizer's report is not gtest's (a report from a
    # program a test started, beside a 0, was never the test's failure).
    local gtest_ended=0
    if grep -q '^\[==========\] .* ran\.' "$folder/batch.log"; then
        if [ "$status" -eq 0 ]; then
            gtest_ended=1
        elif [ "$status" -eq 1 ] &&
             ! grep -q -e '^==[0-9]*==ERROR: ' -e 'runtime error: ' -e '^SUMMARY: .*Sanitizer' "$folder/batch.log"; then
            gtest_ended=1
        fi
    fi
    local why running="" timed_out=0
    if [ -f "$folder/running" ]; then running=${names[$(cat "$folder/running")]}; fi
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        # Ended by its time limit, not by a fault of its own: on a loaded
        # machine slow tests add up past it. Each test, the one cut off too,
        # is judged by its run alone under its own limit, where a hang still
        # fails.
        timed_out=1
        why="its batch did not end within $batch_limit s"
    else
        why="its batch ended with status $status outside gtest's own verdicts"
    fi
    local i any_failed=0
    for ((i = 0; i < count; i++)); do
        if [ "$gtest_ended" -eq 1 ] && [ -f "$folder/$i.status" ]; then continue; fi
        if [ "$gtest_ended" -eq 1 ]; then
            run_alone "$folder" "$i" "$limit" "$program" "${names[$i]}" "gtest gave it no verdict in its batch"
        else
            run_alone "$folder" "$i" "$limit" "$program" "${names[$i]}" "$why"
        fi
    done
    if [ "$gtest_ended" -eq 0 ]; then
        echo "test-batch: the batch ended with status $status outside gtest's own verdicts; each test ran again on its own"
        if [ -n "$running" ] && [ "$timed_out" -eq 0 ]; then
            # The process died during this test: it fails, whatever it does alone.
            local at=$(cat "$folder/running")
            if grep -qx passed "$folder/$at.status"; then
                {
                    echo "test-batch: the batch's process died while ${running} ran; its output there follows"
                    awk -v start="[ RUN      ] $running" '$0 == start { shown = 1 } shown' "$folder/batch.log"
                } >>"$folder/$at.log"
                echo failed >"$folder/$at.status"
            fi
        fi
        for ((i = 0; i < count; i++)); do
            if grep -qx failed "$folder/$i.status"; then any_failed=1; fi
        done
        if [ "$any_failed" -eq 0 ] && [ "$timed_out" -eq 0 ]; then
            # Nothing to pin it on (a leak found at the batch's exit that no
            # test shows on its own): the batch fails, with its whole output.
            echo "test-batch: every test passed on its own; the batch's output follows"
            cat "$folder/batch.log"
            return 1
        fi
    fi
    echo "test-batch: ${count} tests ran; their outcomes are in $folder"
    return 0
}

show_result() {
    local base=$1
    if [ ! -f "$base.status" ]; then
        echo "test-batch: no outcome in $base: its batch did not run to the end"
        return 1
    fi
    cat "$base.log"
    grep -qx passed "$base.status"
}

case "${1:-}" in
run)
    shift
    run_batch "$@"
    ;;
result)
    show_result "$2"
    ;;
*)
    echo "usage: $0 run FOLDER LIMIT PROGRAM TEST... | result FOLDER/INDEX" >&2
    exit 2
    ;;
esac
