#!/bin/bash
# Splits a video export across a Slurm cluster. An array job renders even frame
# ranges as video-only pieces into a work folder that every node sees; a join job,
# which Slurm starts only once every piece has succeeded, copies the pieces into
# one file and adds the soundtrack. A second submit with the same folder renders
# only the pieces that are missing or incomplete.
#
#   farm.sh submit --video OUT --pieces N --work DIR [export options] [--sbatch ARGS]
#   farm.sh status DIR
#   farm.sh cancel DIR
#
# The program is the driftglow beside this script (a build folder holds both, an
# install has this script as driftglow-farm), or $DRIFTGLOW; its folder and its data
# must be at the same path on every node. Everything the jobs need is written into DIR.
set -u

HERE=$(dirname "$(readlink -f "$0")")

usage() {
    cat <<EOF
usage: farm.sh submit --video OUT --pieces N --work DIR [export options] [--sbatch ARGS]
       farm.sh status DIR
       farm.sh cancel DIR
Export options (--fps, --size, --codec, --crf, --aspect) go to every piece; --frames A:B,
--start P and --until P choose the range that is split. --sbatch ARGS (may repeat) go to
sbatch, e.g. --sbatch "--partition=render --time=2:00:00".
EOF
}

fail() { echo "farm: $*" >&2; exit 1; }
quote() { local a; for a; do printf '%q ' "$a"; done; }
refuse() { echo "farm: $*" >&2; exit 2; }

find_program() {
    local p=${DRIFTGLOW:-}
    [[ -z "$p" && -x "$HERE/driftglow" ]] && p=$HERE/driftglow
    [[ -z "$p" ]] && p=$(command -v driftglow)
    [[ -n "$p" && -x "$p" ]] || fail "no driftglow beside $HERE or on PATH (set DRIFTGLOW to the program)"
    PROGRAM=$(readlink -f "$p")
    INSTALL=$(dirname "$PROGRAM")
}

# The program runs from its own folder, so that data/ and glsl/ in the caller's
# working folder cannot stand in for the data beside it.
program() { (cd "$INSTALL" && "$PROGRAM" "$@"); }

need_slurm() {
    local tool
    for tool in sbatch squeue scancel scontrol; do
        command -v "$tool" >/dev/null || fail "Slurm's $tool is not on PATH; nothing submitted"
    done
    timeout 30 scontrol ping 2>/dev/null | grep -q 'is UP' ||
        fail "no Slurm controller answers (scontrol ping); nothing submitted"
}

# "TASK STATE" for every queued job of ours whose array job (or own) id is $1.
queued() {
    squeue -h -r -u "$(id -un)" -o '%F %K %T' 2>/dev/null | awk -v id="$1" '$1 == id { print $2, $3 }'
}

load_work() {
    WORK=$(readlink -f "$1")
    [[ -f "$WORK/farm.conf" ]] || fail "$1 holds no farm export (no farm.conf)"
    # shellcheck source=/dev/null
    source "$WORK/farm.conf"
    ARRAY_JOB="" JOIN_JOB=""
    [[ -f "$WORK/jobs" ]] && source "$WORK/jobs"
}

piece_path() { printf '%s/piece_%04d.%s' "$WORK" "$1" "$EXT"; }
piece_log() { printf '%s/logs/piece_%04d.log' "$WORK" "$1"; }

# Sets COMPLETE[k]=1 for every piece whose file holds its range with every frame:
# the program reads the file's tags and frames and answers by its status.
holds_range() { program --probe "$1" --frames "$2:$3" --fps "$FPS" >/dev/null 2>&1; }

check_pieces() {
    local k first end
    COMPLETE=()
    for ((k = 1; k <= PIECES; k++)); do
        read -r first end < <(sed -n "${k}p" "$WORK/pieces" | cut -d' ' -f2,3)
        holds_range "$(piece_path "$k")" "$first" "$end" && COMPLETE[k]=1
    done
}

out_complete() { holds_range "$OUT" "$FIRST" "$END"; }

# The batch scripts hold no names: they find the work folder as the folder they were
# submitted from ($SLURM_SUBMIT_DIR) and read everything else from farm.conf, where
# every name is quoted by printf %q. So no name (quotes, $(...), backticks, *) is
# ever read as script text.
write_scripts() {
    cat >"$WORK/render.sbatch" <<'EOF'
#!/bin/bash
# One piece of a farm export, written by farm.sh and submitted from its work
# folder: the array task's number is the piece's, its frames are on that line of
# the folder's pieces list, the program and the export are in its farm.conf.
set -u
work=$SLURM_SUBMIT_DIR
source "$work/farm.conf" || exit 1
read -r _ first end < <(awk -v k="$SLURM_ARRAY_TASK_ID" '$1 == k' "$work/pieces")
[[ -n "${end:-}" ]] || { echo "no piece $SLURM_ARRAY_TASK_ID in $work/pieces" >&2; exit 1; }
piece=$(printf '%s/piece_%04d.%s' "$work" "$SLURM_ARRAY_TASK_ID" "$EXT")
echo "piece $SLURM_ARRAY_TASK_ID, frames $first:$end, on $(hostname)"
cd "$INSTALL" || exit 1
exec "$PROGRAM" --headless --no-dialog "${EXPORT[@]}" --frames "$first:$end" --no-audio --video "$piece"
EOF
    cat >"$WORK/join.sbatch" <<'EOF'
#!/bin/bash
# Joins the pieces of a farm export and adds its soundtrack; written by farm.sh and
# submitted from its work folder, whose farm.conf names the program and the output.
set -u
work=$SLURM_SUBMIT_DIR
source "$work/farm.conf" || exit 1
pieces=()
for ((k = 1; k <= PIECES; k++)); do pieces+=("$(printf '%s/piece_%04d.%s' "$work" "$k" "$EXT")"); done
cd "$INSTALL" || exit 1
exec "$PROGRAM" --join "$OUT" "${pieces[@]}"
EOF
}

# A name as Slurm's --output takes it: '%' stands for itself only when doubled.
slurm_literal() { printf '%s' "${1//%/%%}"; }

# Names go into farm.conf and Slurm's options, where a newline cannot be carried.
refuse_newline() {
    local what=$1 name=$2
    [[ "$name" != *$'\n'* ]] || refuse "$what: a name with a newline cannot be carried into the batch jobs; choose another"
}

submit() {
    local out="" pieces="" work="" range=() fps=25 export=() sbatch=() extra k
    while (($#)); do
        case $1 in
            --*=*) set -- "${1%%=*}" "${1#*=}" "${@:2}"; continue ;;
            --video | --pieces | --work | --frames | --start | --until | --sbatch | --fps)
                (($# >= 2)) || refuse "$1 needs a value"
                case $1 in
                    --video) out=$2 ;;
                    --pieces) pieces=$2 ;;
                    --work) work=$2 ;;
                    --frames | --start | --until) range+=("$1" "$2") ;;   # each piece gets its own --frames
                    --sbatch) read -ra extra <<<"$2" && sbatch+=("${extra[@]}") ;;
                    --fps) fps=$2 && export+=(--fps "$2") ;;
                esac
                shift 2 ;;
            --no-audio | --capture | --shots | --join | --probe | dw)
                refuse "$1 is not an export option for the farm" ;;
            -h | --help) usage; exit 0 ;;
            *) export+=("$1"); shift ;;
        esac
    done
    [[ -n "$out" && -n "$pieces" && -n "$work" ]] || { usage >&2; exit 2; }
    refuse_newline --video "$out"
    refuse_newline --work "$work"
    [[ "$pieces" =~ ^[0-9]+$ && "$pieces" -ge 1 ]] || refuse "--pieces $pieces: give a number of pieces from 1 up"
    find_program
    refuse_newline "the program's folder" "$PROGRAM"
    out=$(realpath -m "$out")

    # The program says which frames the export holds: the range, cut at the song's end.
    local answer
    answer=$(program --headless --no-dialog "${export[@]}" "${range[@]}" --video "$out" --print-range) || exit
    local first=${answer%%:*} end=${answer#*:}
    ((pieces <= end - first)) || refuse "--pieces $pieces: the export has only $((end - first)) frames"

    [[ -d "$(dirname "$out")" && -w "$(dirname "$out")" ]] || fail "cannot write $out: its folder is missing or not writable"
    mkdir -p "$work" 2>/dev/null || fail "cannot make the work folder $work"
    work=$(readlink -f "$work")
    touch "$work/.farm_write_test" 2>/dev/null || fail "the work folder $work is not writable"
    rm -f "$work/.farm_write_test"
    need_slurm

    local conf
    conf=$(
        printf 'PROGRAM=%q\nINSTALL=%q\nOUT=%q\nEXT=%q\n' "$PROGRAM" "$INSTALL" "$out" "${out##*.}"
        printf 'PIECES=%d\nFIRST=%d\nEND=%d\nFPS=%q\nEXPORT=(%s)\n' "$pieces" "$first" "$end" "$fps" "$(quote "${export[@]}")"
    )
    if [[ -f "$work/farm.conf" && "$(cat "$work/farm.conf")" != "$conf" ]]; then
        refuse "$work holds the pieces of another export (see $work/farm.conf); use another work folder"
    fi
    { mkdir -p "$work/logs" && echo "$conf" >"$work/farm.conf"; } || fail "cannot write into $work"
    load_work "$work"
    for ((k = 1; k <= PIECES; k++)); do
        echo "$k $((FIRST + (k - 1) * (END - FIRST) / PIECES)) $((FIRST + k * (END - FIRST) / PIECES))"
    done >"$WORK/pieces"

    # An earlier submission still at work must finish or be cancelled first; a join
    # that waits for pieces which failed can never run and goes.
    if [[ -n "$ARRAY_JOB" && -n "$(queued "$ARRAY_JOB")" ]]; then
        fail "pieces of $WORK are still queued (job $ARRAY_JOB); wait, or farm.sh cancel $WORK"
    fi
    check_pieces
    local missing=()
    for ((k = 1; k <= PIECES; k++)); do
        [[ -n "${COMPLETE[k]:-}" ]] || missing+=("$k")
    done
    if [[ -n "$JOIN_JOB" && -n "$(queued "$JOIN_JOB")" ]]; then
        ((${#missing[@]})) || fail "the join of $WORK is still queued (job $JOIN_JOB); wait, or farm.sh cancel $WORK"
        scancel "$JOIN_JOB"
    fi
    if ((${#missing[@]} == 0)) && out_complete; then
        echo "farm: $OUT is complete; nothing to do"
        return 0
    fi

    write_scripts
    local array="" join dependency=()
    if ((${#missing[@]})); then
        local list
        list=$(IFS=,; echo "${missing[*]}")
        array=$(cd "$WORK" && sbatch --parsable --job-name=driftglow-piece --array="$list" \
            --output="$(slurm_literal "$WORK")/logs/piece_%4a.log" "${sbatch[@]}" "$WORK/render.sbatch") ||
            fail "sbatch refused the pieces' job; nothing submitted"
        array=${array%%;*}
        dependency=(--dependency="afterok:$array" --kill-on-invalid-dep=yes)
    fi
    join=$(cd "$WORK" && sbatch --parsable --job-name=driftglow-join "${dependency[@]}" \
        --output="$(slurm_literal "$WORK")/logs/join.log" "${sbatch[@]}" "$WORK/join.sbatch") ||
        { [[ -n "$array" ]] && scancel "$array"; fail "sbatch refused the join job; nothing submitted"; }
    join=${join%%;*}
    printf 'ARRAY_JOB=%s\nJOIN_JOB=%s\n' "$array" "$join" >"$WORK/jobs"
    echo "farm: frames $FIRST:$END at $FPS fps in $PIECES pieces; rendering ${#missing[@]}" \
        "(${missing[*]:-none}) as job ${array:-none}, join as job $join"
}

status() {
    (($# == 1)) || { usage >&2; exit 2; }
    load_work "$1"
    need_slurm
    local k state done=0 running=0 failed=0 line
    local -A task_state
    while read -r k state; do task_state[$k]=$state; done < <(queued "${ARRAY_JOB:-none}")
    check_pieces
    for ((k = 1; k <= PIECES; k++)); do
        line=$(sed -n "${k}p" "$WORK/pieces" | awk '{ print $2 ":" $3 }')
        if [[ -n "${task_state[$k]:-}" ]]; then
            echo "piece $k ($line): ${task_state[$k],,}"
            ((running++))
        elif [[ -n "${COMPLETE[k]:-}" ]]; then
            echo "piece $k ($line): done"
            ((done++))
        elif [[ -f "$(piece_log "$k")" ]]; then
            echo "piece $k ($line): failed, log $(piece_log "$k")"
            ((failed++))
        else
            echo "piece $k ($line): missing"
            ((failed++))
        fi
    done
    state=""
    read -r k state < <(queued "${JOIN_JOB:-none}")
    if out_complete; then
        echo "join: done, $OUT"
    elif ((failed)); then
        echo "join: will not run until the failed pieces are rendered (farm.sh submit again)"
    elif [[ -n "${state:-}" ]]; then
        echo "join: ${state,,}"
    elif [[ -f "$WORK/logs/join.log" ]]; then
        echo "join: failed, log $WORK/logs/join.log"
    else
        echo "join: not submitted"
    fi
    echo "$PIECES pieces: $done done, $running queued or running, $failed failed or missing"
}

cancel() {
    (($# == 1)) || { usage >&2; exit 2; }
    load_work "$1"
    need_slurm
    local ids=${ARRAY_JOB:-}${ARRAY_JOB:+ }${JOIN_JOB:-}
    [[ -n "$ids" ]] || { echo "farm: nothing submitted from $WORK"; return 0; }
    # shellcheck disable=SC2086
    scancel $ids || fail "scancel refused jobs $ids"
    echo "farm: cancelled jobs $ids"
}

case "${1:-}" in
    submit) shift; submit "$@" ;;
    status) shift; status "$@" ;;
    cancel) shift; cancel "$@" ;;
    -h | --help) usage ;;
    *) usage >&2; exit 2 ;;
esac
