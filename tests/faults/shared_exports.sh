#!/bin/sh
# Exports that share a sequence, through the real module under Wine, all skipping existing frames.
# Three exports of one sequence, one of them killed part-way: at the end the sequence is whole
# whenever a survivor returned true (a survivor goes back for the frames the dead one held). Then
# two exports whose names differ only by the case of non-ASCII letters, which Windows takes for
# the same files: they share the frames as one sequence. RUNS repeats the first part.
# Arguments: WINE HOST_EXE MODULE OUTPUT_DIR [RUNS]
set -eu
wine=$1 host=$2 module=$3 out=$4 runs=${5:-2}
frames=24
rm -rf "$out"
mkdir -p "$out/reference"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
frame_name() { printf '%s_%05d.exr' "$1" "$2"; }
export_as() {  # PATH [OPTION...]
    path=$1
    shift
    "$wine" "$host" export --module "$module" --output "$path" --clip sample --width 320 --height 180 \
        --frames $frames --compression zip --quiet "$@"
}
export_as "$out/reference/clip.exr" >/dev/null
# The frames of NAME in FOLDER that are not the reference's, as " N" each.
not_whole() {  # FOLDER NAME
    frame=0
    while [ $frame -lt $frames ]; do
        cmp -s "$1/$(frame_name "$2" $frame)" "$out/reference/$(frame_name clip $frame)" 2>/dev/null || printf ' %d' $frame
        frame=$((frame + 1))
    done
}

run=0 gaps_as_success=0 survivors_false=0 whole_runs=0
while [ $run -lt "$runs" ]; do
    folder="$out/run$run"
    mkdir -p "$folder"
    victim=$((run % 3))
    pids=""
    for e in 0 1 2; do
        # Started here, not through a function, so that $! is the Wine process itself.
        "$wine" "$host" export --module "$module" --output "$folder/clip.exr" --clip sample --width 320 --height 180 \
            --frames $frames --compression zip --quiet --skip-existing on --render-ms 30 >"$folder/stdout$e" 2>"$folder/stderr$e" &
        pids="$pids $!"
    done
    set -- $pids
    eval "victim_pid=\${$((victim + 1))}"
    target=$((6 + run % 10))
    while kill -0 "$victim_pid" 2>/dev/null && [ "$(find "$folder" -name 'clip_*.exr' | wc -l)" -lt $target ]; do sleep 0.01; done
    kill -KILL "$victim_pid" 2>/dev/null || true
    e=0
    true_survivors=0
    for pid in $pids; do
        status=0
        wait "$pid" 2>/dev/null || status=$?
        if [ $e -ne $victim ]; then
            # A Wine process ended from outside (wineserver -k) exits 0 too: true is what it printed.
            if [ $status -eq 0 ] && grep -q "output returned true" "$folder/stdout$e"; then
                true_survivors=$((true_survivors + 1))
            else
                survivors_false=$((survivors_false + 1))
                echo "run $run: export $e returned false: $(cat "$folder/stderr$e")"
            fi
        fi
        e=$((e + 1))
    done
    missing=$(not_whole "$folder" clip)
    if [ -n "$missing" ] && [ $true_survivors -gt 0 ]; then
        gaps_as_success=$((gaps_as_success + 1))
        fail "run $run: frames$missing are not whole, and $true_survivors surviving exports returned true"
    fi
    [ -n "$missing" ] || whole_runs=$((whole_runs + 1))
    run=$((run + 1))
done
echo "3 exports x $runs runs, one killed: whole at the end $whole_runs, gaps reported as success $gaps_as_success," \
    "surviving exports that returned false $survivors_false"

# Names Windows takes for one file: Latin-1 and Greek, upper case against lower case.
for pair in "Ärger ärger" "ΣΚΗΝΗ σκηνη"; do
    set -- $pair
    folder="$out/fold-$1"
    mkdir -p "$folder"
    export_as "$folder/$1.exr" --skip-existing on --render-ms 30 --fetch-log "$folder/fetched1" >"$folder/stdout1" &
    first=$!
    export_as "$folder/$2.exr" --skip-existing on --render-ms 30 --fetch-log "$folder/fetched2" >"$folder/stdout2" &
    second=$!
    wait $first && grep -q "output returned true" "$folder/stdout1" || fail "$1: the export did not return true"
    wait $second && grep -q "output returned true" "$folder/stdout2" || fail "$2: the export did not return true"
    fetched=$(cat "$folder/fetched1" "$folder/fetched2" | wc -l)
    twice=$(cat "$folder/fetched1" "$folder/fetched2" | sort -n | uniq -d | wc -l)
    files=$(find "$folder" -name '*.exr' | wc -l)
    [ "$files" -eq $frames ] || fail "$1 and $2: $files files for $frames frames"
    [ "$twice" -le 2 ] || fail "$1 and $2: $twice frames rendered by both"
    # Whichever name each file has, it holds its frame whole.
    for file in "$folder"/*.exr; do
        number=$(basename "$file" .exr | sed 's/.*_0*\([0-9]\)/\1/')
        cmp -s "$file" "$out/reference/$(frame_name clip "$number")" || fail "$file is not its frame, whole"
    done
    echo "$1 and $2: $fetched fetches for $frames frames, $twice rendered by both"
done

[ $failures -eq 0 ] && rm -rf "$out"
[ $failures -eq 0 ]
