#!/bin/bash
# Splits a video export across a Slurm cluster. An array job renders even frame
# ranges as video-only pieces into a work folder that every node sees; a join job,
# which Slurm starts only once every piece has succeeded, copies the pieces into
# one file and adds the soundtrack. A second submit with the same folder renders
# only the pieces that are missing, incomplete or damaged.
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

# The ids of our queued jobs that a submit tagged with $1 (Slurm's comment field):
# found even when the submit was stopped before Slurm's answer reached it.
tagged() {
    [[ -n "$1" ]] || return 0
    squeue -h -u "$(id -un)" -o '%F %k' 2>/dev/null | awk -v tag="$1" '$2 == tag { print $1 }' | sort -u
}

# The state Slurm still remembers for a job that has left the queue ("CANCELLED",
# "FAILED", ...), or nothing.
ended_state() {
    [[ -n "$1" ]] || return 0
    squeue -h -t all -j "$1" -o '%T' 2>/dev/null | head -n 1
}

load_work() {
    WORK=$(readlink -f "$1")
    [[ -f "$WORK/farm.conf" ]] || fail "$1 holds no farm export (no farm.conf)"
    # shellcheck source=/dev/null
    source "$WORK/farm.conf"
    local name
    for name in PROGRAM INSTALL OUT EXT PIECES FIRST END FPS; do
        [[ -n "${!name:-}" ]] || fail "$WORK/farm.conf is incomplete (no $name); submit the export again"
    done
    ARRAY_JOB="" JOIN_JOB="" SUBMIT_TAG=""
    [[ -f "$WORK/jobs" ]] && source "$WORK/jobs"
}

# The jobs of the work folder, written whole as soon as Slurm has answered.
record_jobs() {
    write_whole "$WORK/jobs" "$(printf 'ARRAY_JOB=%s\nJOIN_JOB=%s\nSUBMIT_TAG=%s' "$ARRAY_JOB" "$JOIN_JOB" "$SUBMIT_TAG")"
}

piece_path() { printf '%s/piece_%04d.%s' "$WORK" "$1" "$EXT"; }
piece_log() { printf '%s/logs/piece_%04d.log' "$WORK" "$1"; }

# The last line of a piece's log once its task has rendered it (render.sbatch writes
# it): a piece missing or damaged later is not a failure of that task.
rendered() { [[ "$(tail -n 1 "$(piece_log "$1")" 2>/dev/null)" == "farm: piece rendered" ]]; }

# Whether a file holds its range with every frame decoding cleanly: the program reads
# its tags, decodes every frame and answers by its status. A yes is kept in the work
# folder's "verified" list under the file's identity (inode, size, change time), so
# that status decodes a piece again only once it has changed.
holds_range() {
    local key verified=""
    key="$(stat -c '%i %s %z' -- "$1" 2>/dev/null) $2:$3@$FPS" || return 1
    [[ -f "$WORK/verified" ]] && verified=$(<"$WORK/verified")
    grep -qxF -- "$key" <<<"$verified" && return 0
    program --probe "$1" --frames "$2:$3" --fps "$FPS" >/dev/null 2>&1 || return 1
    # A list that cannot be written only means the next look decodes again.
    write_whole "$WORK/verified" "$([[ -n "$verified" ]] && grep -v -e "^${key%% *} " <<<"$verified"; echo "$key")" || true
}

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
    write_whole "$WORK/render.sbatch" "$(cat <<'EOF'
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
"$PROGRAM" --headless --no-dialog "${EXPORT[@]}" --frames "$first:$end" --no-audio --video "$piece"
status=$?
# The log's last line tells farm.sh status that this task succeeded.
((status == 0)) && echo "farm: piece rendered"
exit $status
EOF
)" && write_whole "$WORK/join.sbatch" "$(cat <<'EOF'
#!/bin/bash
# Joins the pieces of a farm export and adds its soundtrack; written by farm.sh and
# submitted from its work folder, whose farm.conf names the program and the output.
set -u
work=$SLURM_SUBMIT_DIR
source "$work/farm.conf" || exit 1
pieces=()
for ((k = 1; k <= PIECES; k++)); do pieces+=("$(printf '%s/piece_%04d.%s' "$work" "$k" "$EXT")"); done
cd "$INSTALL" || exit 1
"$PROGRAM" --join "$OUT" "${pieces[@]}"
status=$?
# The log's last line tells farm.sh status that this task succeeded.
((status == 0)) && echo "farm: joined"
exit $status
EOF
)"
}

# Writes TEXT and a newline to FILE whole or not at all: into a temporary name in
# the same folder, checked by its size, then renamed over FILE. On a full disk FILE
# stays as it was (or absent) and the reason goes to WRITE_REASON; returns 1.
write_whole() {
    local file=$1 text=$2 tmp LC_ALL=C
    tmp="$(dirname "$file")/.$(basename "$file").$$.tmp"
    WRITE_REASON=$({ printf '%s\n' "$text" >"$tmp"; } 2>&1) &&
        [[ "$(stat -c %s "$tmp" 2>/dev/null)" == "$((${#text} + 1))" ]] && mv -f "$tmp" "$file" 2>/dev/null && return 0
    rm -f "$tmp"
    WRITE_REASON=${WRITE_REASON##*: }
    [[ -n "$WRITE_REASON" ]] || WRITE_REASON="it was not written whole"
    return 1
}

# A name as Slurm's --output takes it: '%' stands for itself only when doubled.
slurm_literal() { printf '%s' "${1//%/%%}"; }

# Names go into farm.conf and Slurm's options, where a newline cannot be carried.
refuse_newline() {
    local what=$1 name=$2
    [[ "$name" != *$'\n'* ]] || refuse "$what: a name with a newline cannot be carried into the batch jobs; choose another"
}

# sbatch from the work folder with the submit's tag; its job id in SLURM_ANSWER.
# It runs in the background and is waited for, so that a stop signal is handled
# at once, not after sbatch has returned.
ask_slurm() {
    local rc
    ANSWER_FILE=$(mktemp) || return 1
    (cd "$WORK" && exec sbatch --parsable --comment="$SUBMIT_TAG" "$@") >"$ANSWER_FILE" &
    SBATCH_PID=$!
    wait "$SBATCH_PID"
    rc=$?
    SBATCH_PID=""
    SLURM_ANSWER=$(<"$ANSWER_FILE")
    rm -f "$ANSWER_FILE"
    SLURM_ANSWER=${SLURM_ANSWER%%;*}
    ((rc == 0)) && [[ "$SLURM_ANSWER" =~ ^[0-9]+$ ]]
}

# Cancels every job this submit has had from Slurm (by id and by its tag), so that
# nothing of it runs unrecorded; 0 once none is left queued. An sbatch still under
# way is stopped first.
cancel_this_submit() {
    if [[ -n "${SBATCH_PID:-}" ]]; then
        kill -TERM "$SBATCH_PID" 2>/dev/null
        wait "$SBATCH_PID" 2>/dev/null
        SBATCH_PID=""
        rm -f "$ANSWER_FILE"
    fi
    CANCELLED=$( (printf '%s\n' ${ARRAY_JOB:-} ${JOIN_JOB:-}; tagged "$SUBMIT_TAG") | sort -u | xargs)
    [[ -z "$CANCELLED" ]] && return 0
    # shellcheck disable=SC2086
    scancel $CANCELLED 2>/dev/null
}

# A submit that fails after Slurm has taken a job of it: what it submitted is
# cancelled, or else left recorded.
cancel_submitted() {
    if cancel_this_submit; then
        fail "$1; cancelled job${CANCELLED:+s} ${CANCELLED:-none}, nothing left submitted"
    fi
    fail "$1; scancel refused jobs $CANCELLED: they stay recorded in $WORK/jobs (farm.sh cancel $WORK)"
}

# INT, TERM or HUP during a submit: once it has asked Slurm for anything, what it
# submitted is cancelled (or, failing that, stays recorded); the exit status is
# 128 + the signal's number.
stopped() {
    trap '' INT TERM HUP
    local name=$1 number=$2
    if [[ -z "${STOP_CANCELS:-}" ]]; then
        echo "farm: stopped by SIG$name; nothing submitted" >&2
    elif cancel_this_submit; then
        echo "farm: stopped by SIG$name; cancelled job${CANCELLED:+s} ${CANCELLED:-none}, nothing left submitted" >&2
    else
        echo "farm: stopped by SIG$name; scancel refused jobs $CANCELLED: they stay recorded in $WORK/jobs (farm.sh cancel $WORK)" >&2
    fi
    exit $((128 + number))
}

submit() {
    trap 'stopped INT 2' INT
    trap 'stopped TERM 15' TERM
    trap 'stopped HUP 1' HUP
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
    # An empty farm.conf names no export (one a full disk left before farm.conf was
    # written whole): it is written anew.
    if [[ -s "$work/farm.conf" && "$(cat "$work/farm.conf")" != "$conf" ]]; then
        refuse "$work holds the pieces of another export (see $work/farm.conf); use another work folder"
    fi
    mkdir -p "$work/logs" || fail "cannot make $work/logs"
    write_whole "$work/farm.conf" "$conf" || fail "cannot write $work/farm.conf: $WRITE_REASON; nothing submitted"
    load_work "$work"
    local list=""
    for ((k = 1; k <= PIECES; k++)); do
        list+="$k $((FIRST + (k - 1) * (END - FIRST) / PIECES)) $((FIRST + k * (END - FIRST) / PIECES))"$'\n'
    done
    write_whole "$WORK/pieces" "${list%$'\n'}" || fail "cannot write $WORK/pieces: $WRITE_REASON; nothing submitted"

    # An earlier submission still at work must finish or be cancelled first (its
    # jobs found by id, or by its tag when it was stopped before Slurm's answer came);
    # a join that waits for pieces which failed can never run and goes.
    if [[ -n "$ARRAY_JOB" && -n "$(queued "$ARRAY_JOB")" ]]; then
        fail "pieces of $WORK are still queued (job $ARRAY_JOB); wait, or farm.sh cancel $WORK"
    fi
    local earlier
    earlier=$(tagged "$SUBMIT_TAG" | grep -vxF -e "${JOIN_JOB:-none}")
    [[ -z "$earlier" ]] || fail "jobs of an earlier submit of $WORK are still queued ($(echo $earlier)); wait, or farm.sh cancel $WORK"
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

    write_scripts || fail "cannot write the batch scripts into $WORK: $WRITE_REASON; nothing submitted"
    # From here on every job is recorded in $WORK/jobs as soon as Slurm answers, and
    # the submit's tag is recorded before it asks: a stop cancels what was submitted,
    # and what it cannot cancel stays findable by the next submit, status and cancel.
    SUBMIT_TAG="driftglow-farm-$(date +%s%N)-$$"
    ARRAY_JOB="" JOIN_JOB=""
    record_jobs || fail "cannot write $WORK/jobs: $WRITE_REASON; nothing submitted"
    STOP_CANCELS=1
    local dependency=()
    if ((${#missing[@]})); then
        list=$(IFS=,; echo "${missing[*]}")
        ask_slurm --job-name=driftglow-piece --array="$list" --output="$(slurm_literal "$WORK")/logs/piece_%4a.log" \
            "${sbatch[@]}" "$WORK/render.sbatch" || fail "sbatch refused the pieces' job; nothing submitted"
        ARRAY_JOB=$SLURM_ANSWER
        record_jobs || cancel_submitted "cannot write $WORK/jobs: $WRITE_REASON"
        dependency=(--dependency="afterok:$ARRAY_JOB" --kill-on-invalid-dep=yes)
    fi
    ask_slurm --job-name=driftglow-join "${dependency[@]}" --output="$(slurm_literal "$WORK")/logs/join.log" \
        "${sbatch[@]}" "$WORK/join.sbatch" || cancel_submitted "sbatch refused the join job"
    JOIN_JOB=$SLURM_ANSWER
    record_jobs || cancel_submitted "cannot write $WORK/jobs: $WRITE_REASON"
    STOP_CANCELS=""
    echo "farm: frames $FIRST:$END at $FPS fps in $PIECES pieces; rendering ${#missing[@]}" \
        "(${missing[*]:-none}) as job ${ARRAY_JOB:-none}, join as job $JOIN_JOB"
}

status() {
    (($# == 1)) || { usage >&2; exit 2; }
    load_work "$1"
    need_slurm
    local k state done=0 running=0 failed=0 line
    local -A task_state
    while read -r k state; do task_state[$k]=$state; done < <(queued "${ARRAY_JOB:-none}")
    check_pieces
    # A piece whose task succeeded but whose file no longer holds its range was
    # deleted or spoilt since: missing or damaged, not failed.
    for ((k = 1; k <= PIECES; k++)); do
        line=$(sed -n "${k}p" "$WORK/pieces" | awk '{ print $2 ":" $3 }')
        if [[ -n "${task_state[$k]:-}" ]]; then
            echo "piece $k ($line): ${task_state[$k],,}"
            ((running++))
            continue
        elif [[ -n "${COMPLETE[k]:-}" ]]; then
            echo "piece $k ($line): done"
            ((done++))
            continue
        elif [[ -f "$(piece_log "$k")" ]] && ! rendered "$k"; then
            echo "piece $k ($line): failed, log $(piece_log "$k")"
        elif [[ -e "$(piece_path "$k")" ]]; then
            echo "piece $k ($line): damaged"
        else
            echo "piece $k ($line): missing"
        fi
        ((failed++))
    done
    state=""
    read -r k state < <(queued "${JOIN_JOB:-none}")
    # A recorded join that left the queue without a log never ran: Slurm cancelled
    # it (farm.sh cancel, scancel, or a dependency that can no longer be met).
    local ended=""
    [[ -z "${state:-}" && -n "${JOIN_JOB:-}" ]] && ended=$(ended_state "$JOIN_JOB")
    [[ -z "${state:-}" && -n "${JOIN_JOB:-}" && -z "$ended" && ! -f "$WORK/logs/join.log" ]] && ended=CANCELLED
    if out_complete; then
        echo "join: done, $OUT"
    elif ((failed)); then
        echo "join: will not run until the failed, damaged or missing pieces are rendered (farm.sh submit again)"
    elif [[ -n "${state:-}" ]]; then
        echo "join: ${state,,}"
    elif [[ "$ended" == CANCELLED ]]; then
        echo "join: cancelled (job $JOIN_JOB); farm.sh submit again joins the pieces"
    elif [[ "$(tail -n 1 "$WORK/logs/join.log" 2>/dev/null)" == "farm: joined" ]]; then
        echo "join: $OUT was joined but is missing or damaged now; farm.sh submit again joins the pieces"
    elif [[ -f "$WORK/logs/join.log" ]]; then
        echo "join: failed, log $WORK/logs/join.log"
    else
        echo "join: not submitted"
    fi
    echo "$PIECES pieces: $done done, $running queued or running, $failed failed, damaged or missing"
}

cancel() {
    (($# == 1)) || { usage >&2; exit 2; }
    load_work "$1"
    need_slurm
    local ids
    ids=$( (printf '%s\n' ${ARRAY_JOB:-} ${JOIN_JOB:-}; tagged "$SUBMIT_TAG") | sort -u | xargs)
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
