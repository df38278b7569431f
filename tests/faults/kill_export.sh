#!/bin/bash
# A host killed in the middle of an export: the reference host's Wine process gets SIGKILL at
# random moments of 4K exports into one folder, uncompressed and ZIP in turn, so that each export
# replaces the frames of the other kind. Two kills in three come while a frame is being written:
# once the temporary file of a randomly chosen frame has been claimed, after a random 0-15 ms
# more (a 4K frame takes some 20-40 ms to write under Wine); the third at a random moment of the
# whole export. bash, for its mtime comparison to the nanosecond and a loop that forks nothing. After every kill, each file under a
# frame's name must be byte for byte the earlier file or the whole new one (compared with
# uninterrupted exports); a temporary file may be left, and the next export must reuse it. After
# a last, complete export every frame is whole and no temporary file remains. Prints how many
# kills landed mid-write (a temporary file this export claimed still there after the kill).
# Arguments: WINE HOST_EXE MODULE OUTPUT_DIR [KILLS]; TAVELIN_KILL_SEED repeats a run's choices.
set -eu
wine=$1 host=$2 module=$3 out=$4 kills=${5:-20}
frames=2
seed=${TAVELIN_KILL_SEED:-$(date +%s)}

rm -rf "$out"
mkdir -p "$out/reference/none" "$out/reference/zip" "$out/work"
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

export_into() {  # COMPRESSION FOLDER
    "$wine" "$host" export --module "$module" --output "$2/clip.exr" --clip sample --width 3840 --height 2160 \
        --frames $frames --compression "$1" --quiet
}
now() { date +%s.%N; }
frame_name() { printf 'clip_%05d.exr' "$1"; }
temporary_count() { find "$out/work" -name '~tavelin-*.partial' | wc -l; }

# Which export's bytes the file of frame N holds: none, zip, absent, or torn.
version_of() {
    name=$(frame_name "$1")
    if [ ! -e "$out/work/$name" ]; then echo absent
    elif cmp -s "$out/work/$name" "$out/reference/none/$name"; then echo none
    elif cmp -s "$out/work/$name" "$out/reference/zip/$name"; then echo zip
    else echo torn; fi
}

# Uninterrupted exports: the bytes every frame must have, and how long an export takes.
for compression in none zip; do
    start=$(now)
    export_into $compression "$out/reference/$compression" >/dev/null
    eval "seconds_$compression=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
done
echo "uninterrupted export of $frames 4K frames: ${seconds_none} s uncompressed, ${seconds_zip} s ZIP; seed $seed"

# Random number N in [LOW, HIGH) of the current kill: the same ones again for the same seed.
random() {  # N LOW HIGH
    awk -v s="$seed" -v k="$kill_number" -v n="$1" -v lo="$2" -v hi="$3" \
        'BEGIN { srand(s * 100 + k * 7 + n); printf "%.3f", lo + rand() * (hi - lo) }'
}

kill_number=0
mid_write_none=0 mid_write_zip=0 finished_first=0
while [ $kill_number -lt "$kills" ]; do
    if [ $((kill_number % 2)) -eq 0 ]; then compression=none; else compression=zip; fi
    eval "seconds=\$seconds_$compression"
    if [ $((kill_number % 3)) -eq 2 ]; then
        moment="at $(random 1 0.3 "$seconds") s"
    else
        target=$(awk -v f="$(random 1 0 $frames)" 'BEGIN { printf "%d", f + 1 }')
        moment="$(random 2 0 0.015) s into the write of frame $((target - 1))"
    fi
    before=""
    frame=0
    while [ $frame -lt $frames ]; do before="$before $(version_of $frame)"; frame=$((frame + 1)); done

    touch "$out/started"
    # Started here, not through export_into, so that $! is the Wine process itself.
    "$wine" "$host" export --module "$module" --output "$out/work/clip.exr" --clip sample --width 3840 --height 2160 \
        --frames $frames --compression $compression --quiet >/dev/null 2>&1 &
    pid=$!
    if [ $((kill_number % 3)) -eq 2 ]; then
        sleep "$(random 1 0.3 "$seconds")"
    else
        # Frames claimed since this export started: their temporary files, or the frames they
        # became (a rename keeps the time of the last write), leftovers of earlier kills included.
        while kill -0 $pid 2>/dev/null; do
            claimed=0
            for file in "$out"/work/~tavelin-*.partial "$out"/work/clip_*.exr; do
                [ "$file" -nt "$out/started" ] && claimed=$((claimed + 1))
            done
            [ $claimed -ge "$target" ] && break
        done
        sleep "$(random 2 0 0.015)"
    fi
    kill -KILL $pid 2>/dev/null || true
    status=0
    wait $pid 2>/dev/null || status=$?
    kill_number=$((kill_number + 1))
    if [ $status -ne 137 ]; then
        finished_first=$((finished_first + 1))
    elif [ "$(find "$out/work" -name '~tavelin-*.partial' -newer "$out/started" | wc -l)" -gt 0 ]; then
        eval "mid_write_$compression=\$((mid_write_$compression + 1))"
    fi

    # Every frame's file: the one it had before this export, or this export's whole frame.
    frame=0
    set -- $before
    while [ $frame -lt $frames ]; do
        after=$(version_of $frame)
        [ "$after" = "$1" ] || [ "$after" = $compression ] ||
            fail "kill $kill_number ($compression, $moment): $(frame_name $frame) was $1, is now $after"
        frame=$((frame + 1))
        shift
    done
    unexpected=$(ls "$out/work" | grep -v -e '^clip_[0-9]\{5\}\.exr$' -e '^~tavelin-[0-9a-f]\{16\}\.partial$' || true)
    [ -z "$unexpected" ] || fail "kill $kill_number: unexpected files: $unexpected"
done

# A complete export over whatever the kills left.
export_into zip "$out/work" >/dev/null || fail "the complete export after the kills reported failure"
frame=0
while [ $frame -lt $frames ]; do
    [ "$(version_of $frame)" = zip ] || fail "after the complete export, $(frame_name $frame) is $(version_of $frame)"
    frame=$((frame + 1))
done
[ "$(temporary_count)" -eq 0 ] || fail "temporary files remain after a complete export: $(ls "$out/work")"

echo "kills: $kills, uncompressed and ZIP in turn; landed mid-write (a temporary file of its own left): $mid_write_none uncompressed," \
    "$mid_write_zip ZIP; export finished before its kill: $finished_first"
[ "$failures" -eq 0 ] || exit 1
rm -rf "$out"
