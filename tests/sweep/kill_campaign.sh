#!/usr/bin/env bash
# Random kills of a sweep, then resumes.  Each round starts a run of the
# sweep on one folder and, at a random moment, sends the run kill -9,
# SIGINT, SIGTERM or SIGHUP, or sends one of its workers SIGTERM or kill -9.
# After every round it checks that
#   - no process of the run is left (none names the folder), so that no
#     worker goes on solving a point after its run has ended;
#   - the folder holds no temporary file of a write (*.tmp);
#   - no point solved in an earlier round was solved again (its row and
#     allocation are the same files with the same bytes);
# and at the end that a run completes every point (status 0) and that its
# table agrees, figure for figure, with an uninterrupted run's (both cold).
#
#   kill_campaign.sh COUPLETAX_SWEEP SWEEP_FILE [ROUNDS [SEED]]
#
# Prints one line per round and a summary; exits 1 at the first fault.
set -uo pipefail
sweep_tool=$1
sweep_file=$2
rounds=${3:-20}
RANDOM=${4:-$$}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/coupletax-kills.XXXXXX")
folder="$work/points"

# The processes whose command line names the folder: the run and its
# workers.  The names are listed before grep starts, so that grep's own
# process is not among them.
processes() {
    local names=(/proc/[0-9]*/cmdline)
    grep -laF -- "$folder" "${names[@]}" 2> /dev/null | cut -d/ -f3
}
workers() {
    local pid
    for pid in $(processes); do
        grep -qaF -- "--point" "/proc/$pid/cmdline" 2> /dev/null && echo "$pid"
    done
}
cleanup() {
    local pid
    for pid in $(processes); do kill -9 "$pid" 2> /dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAULT: $*"
    exit 1
}

# Solved points: "point inode-of-row inode-of-allocation hash-of-both".
solved_points() {
    local row allocation point
    for row in "$folder"/point_*.json; do
        [ -e "$row" ] || continue
        grep -q '"status": "solved"' "$row" || continue
        point=$(basename "$row" .json)
        allocation="$folder/$point.csv"
        echo "$point $(stat -c %i "$row") $(stat -c %i "$allocation" 2> /dev/null)" \
            "$(cat "$row" "$allocation" 2> /dev/null | sha1sum | cut -c1-12)"
    done
}

began=$(date +%s%N)
"$sweep_tool" "$sweep_file" --output "$work/reference" --workers 3 --cold 2> /dev/null ||
    fail "the uninterrupted run failed"
# Kills come at a random moment of a whole run's time.
span_ms=$((($(date +%s%N) - began) / 1000000 + 1))
points=$("$sweep_tool" "$sweep_file" --count)

# Completes the sweep in the folder (solving what is left, or merging) and
# compares its table with the uninterrupted run's.
sweeps=0
complete() {
    "$sweep_tool" "$sweep_file" --output "$folder" --workers 3 --cold 2> "$work/run.err" ||
        fail "the run after the kills did not complete the sweep: $(tail -1 "$work/run.err")"
    while read -r point rest; do
        if [ -n "$point" ] && [ -n "${seen[$point]:-}" ] && [ "${seen[$point]}" != "$rest" ]; then
            fail "the run after the kills solved $point again"
        fi
    done <<< "$(solved_points)"
    python3 "$here/compare_tables.py" "$work/reference/sweep.csv" "$folder/sweep.csv" > /dev/null ||
        fail "the resumed table is not the uninterrupted run's"
    sweeps=$((sweeps + 1))
}

declare -A seen=()
kills=0
for round in $(seq 1 "$rounds"); do
    "$sweep_tool" "$sweep_file" --output "$folder" --workers 3 --cold 2> "$work/run.err" &
    run=$!
    delay_ms=$((RANDOM % span_ms))
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    choice=$((RANDOM % 6))
    target=$run
    case $choice in
        0) signal=KILL ;;
        1) signal=INT ;;
        2) signal=TERM ;;
        3) signal=HUP ;;
        4 | 5)
            [ "$choice" = 4 ] && signal=TERM || signal=KILL
            # shellcheck disable=SC2207
            list=($(workers))
            if [ "${#list[@]}" -gt 0 ]; then
                target=${list[$((RANDOM % ${#list[@]}))]}
            fi
            ;;
    esac
    what="run"
    [ "$target" != "$run" ] && what="worker"
    kill -s "$signal" "$target" 2> /dev/null && kills=$((kills + 1))
    wait "$run" 2> /dev/null
    status=$?
    # Workers end with their run: give them a moment, then none may be left.
    for _ in $(seq 1 50); do
        [ -z "$(processes)" ] && break
        sleep 0.1
    done
    left=$(processes)
    [ -z "$left" ] || fail "round $round ($signal to the $what after $delay_ms ms):" \
        "processes left: $(ps -o pid=,ppid=,stat=,args= -p "$(echo $left | tr ' ' ,)")"
    temporary=$(find "$folder" -name '*.tmp' 2> /dev/null)
    [ -z "$temporary" ] || fail "round $round ($signal to the $what after $delay_ms ms):" \
        "temporary files left: $temporary"
    while read -r point rest; do
        [ -n "$point" ] || continue
        if [ -n "${seen[$point]:-}" ] && [ "${seen[$point]}" != "$rest" ]; then
            fail "round $round ($signal to the $what after $delay_ms ms): $point," \
                "solved before, was solved again"
        fi
        seen[$point]=$rest
    done <<< "$(solved_points)"
    echo "round $round: $signal to the $what after $delay_ms ms: status $status," \
        "${#seen[@]} of $points points solved"
    if [ "${#seen[@]}" = "$points" ]; then
        # A sweep completed through kills: its table is the uninterrupted
        # run's; the next rounds start on an empty folder.
        complete
        seen=()
        rm -rf "$folder"
    fi
done

[ -d "$folder" ] && complete
echo "$rounds rounds, $kills kills, $sweeps sweeps completed through them: every point solved" \
    "once, no process or temporary file left, every table the uninterrupted run's"
