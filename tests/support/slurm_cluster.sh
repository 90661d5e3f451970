#!/bin/bash
# A throw-away single-node Slurm cluster on this host for tests: munged, slurmctld
# and slurmd with every file they use (configuration, key, state, spool, logs, PID
# files, the munge socket) inside one folder, on ports nothing else listens on.
#
#   slurm_cluster.sh start DIR [OWNER_PID]
#                                starts the daemons, waits until the node is idle
#                                and prints the SLURM_CONF line clients need; with
#                                OWNER_PID a watchdog stops the cluster once that
#                                process is gone, however it ended
#   slurm_cluster.sh stop DIR    cancels every job, then stops every daemon by the
#                                PID it wrote into DIR (safe to repeat)
#
# The daemons run as the calling user, which must be root (slurmd starts jobs).
set -u

SELF=$(readlink -f "$0")
START_TIMEOUT=90   # seconds until the node must show idle (a loaded machine starts the daemons slowly)
STOP_TIMEOUT=15    # seconds each daemon gets after SIGTERM before SIGKILL

die() { echo "slurm_cluster: $*" >&2; exit 1; }

port_free() { ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .; }

# Two consecutive free ports (the controller's and the node daemon's)
# from a random base, so clusters of parallel test runs and a real one do not clash.
free_ports() {
    local base
    for _ in $(seq 50); do
        base=$((20000 + RANDOM % 30000))
        if port_free "$base" && port_free $((base + 1)); then echo "$base"; return 0; fi
    done
    return 1
}

# Real memory in MB as slurmd itself measures it, so the node is not drained as
# having less than configured.
real_memory() {
    local mb
    mb=$(slurmd -C 2>/dev/null | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p' | head -n1)
    [[ -n "$mb" ]] || mb=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
    echo "$mb"
}

# Stops the daemons whose PIDs are in DIR/NAME.pid, each if that process is still
# NAME (the watchdog is a bash): SIGTERM to all at once, SIGKILL to any left after
# STOP_TIMEOUT seconds.
stop_daemons() {
    local dir=$1 name pid pids=() left
    shift
    for name in "$@"; do
        local file=$dir/$name.pid comm=$name
        [[ $name == watchdog ]] && comm=bash
        [[ -f "$file" ]] || continue
        pid=$(tr -dc '0-9' <"$file")
        rm -f "$file"
        [[ -n "$pid" && "$(cat "/proc/$pid/comm" 2>/dev/null)" == "$comm" ]] || continue
        kill -TERM "$pid" 2>/dev/null && pids+=("$pid")
    done
    for _ in $(seq $((STOP_TIMEOUT * 10))); do
        left=()
        for pid in "${pids[@]}"; do [[ -d "/proc/$pid" ]] && left+=("$pid"); done
        ((${#left[@]})) || return 0
        sleep 0.1
    done
    echo "slurm_cluster: ${left[*]} ignored SIGTERM, killing them" >&2
    kill -KILL "${left[@]}" 2>/dev/null
}

# Job steps run under slurmstepd processes that outlive slurmd; every one of them
# started by this cluster holds its spool folder open as working directory or file.
stop_step_daemons() {
    local dir=$1 pid
    for pid in $(pgrep -x slurmstepd 2>/dev/null); do
        if find "/proc/$pid/fd" "/proc/$pid/cwd" -maxdepth 1 -lname "$dir/*" 2>/dev/null | grep -q .; then
            kill -KILL "$pid" 2>/dev/null
        fi
    done
}

cluster_stop() {
    local dir=$1
    [[ -d "$dir" ]] || return 0
    if [[ -f "$dir/slurm.conf" && -f "$dir/slurmctld.pid" ]]; then
        export SLURM_CONF="$dir/slurm.conf"
        if timeout 10 scancel --quiet --user="$(id -un)" 2>/dev/null; then
            for _ in $(seq 50); do
                [[ -z "$(timeout 5 squeue -h -o %i 2>/dev/null)" ]] && break
                sleep 0.2
            done
        fi
    fi
    stop_step_daemons "$dir"
    stop_daemons "$dir" slurmd slurmctld munged watchdog
}

write_config() {
    local dir=$1 port=$2 host cpus
    host=$(hostname -s)
    cpus=$(nproc)
    cat >"$dir/slurm.conf" <<EOF
# Single-node test cluster; every path is inside $dir.
ClusterName=driftglowtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
MinJobAge=600
SlurmdTimeout=60
InactiveLimit=0
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$(real_memory) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    : >"$dir/plugstack.conf"
}

# Counted by the clock, not by tries: a controller that does not answer makes
# each sinfo wait its own 5 s, and the caller's limit must not end this first.
wait_idle() {
    local dir=$1 state end=$((SECONDS + START_TIMEOUT))
    while ((SECONDS < end)); do
        state=$(timeout 5 sinfo -h -N -o %t 2>/dev/null | head -n1)
        [[ "$state" == idle ]] && return 0
        sleep 0.2
    done
    echo "slurm_cluster: the node is not idle after ${START_TIMEOUT} s (state: ${state:-no answer})" >&2
    return 1
}

show_logs() {
    local dir=$1 f
    for f in daemons.out munged.log slurmctld.log slurmd.log; do
        [[ -f "$dir/$f" ]] && { echo "--- $dir/$f" >&2; tail -n 15 "$dir/$f" >&2; }
    done
}

# A detached loop that outlives a killed owner and stops the cluster then.
start_watchdog() {
    local dir=$1 owner=$2
    setsid bash "$SELF" watch "$dir" "$owner" </dev/null >>"$dir/daemons.out" 2>&1 &
    echo $! >"$dir/watchdog.pid"
}

watch_owner() {
    local dir=$1 owner=$2
    while kill -0 "$owner" 2>/dev/null; do sleep 1; done
    rm -f "$dir/watchdog.pid"   # this process is ending; stop must not wait for it
    cluster_stop "$dir"
}

cluster_start() {
    local dir=$1 owner=${2:-} port
    [[ "$(id -u)" == 0 ]] || die "must run as root (slurmd starts jobs as their users)"
    for tool in munged slurmctld slurmd sinfo; do
        command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs slurm-wlm and munge)"
    done
    mkdir -p "$dir" || die "cannot make $dir"
    dir=$(cd "$dir" && pwd)
    chmod 711 "$dir"   # munged wants its socket's folders searchable by all
    mkdir -p "$dir/state" "$dir/spool"
    port=$(free_ports) || die "no free ports found"
    write_config "$dir" "$port"

    head -c 1024 /dev/urandom >"$dir/munge.key" && chmod 400 "$dir/munge.key"
    munged --socket="$dir/munge.socket" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
        --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" \
        </dev/null >>"$dir/daemons.out" 2>&1 ||
        { show_logs "$dir"; cluster_stop "$dir"; die "munged did not start"; }

    echo "slurm_cluster: munged started" >&2
    export SLURM_CONF="$dir/slurm.conf"
    slurmctld -f "$SLURM_CONF" </dev/null >>"$dir/daemons.out" 2>&1 ||
        { show_logs "$dir"; cluster_stop "$dir"; die "slurmctld did not start"; }
    slurmd -f "$SLURM_CONF" -N "$(hostname -s)" </dev/null >>"$dir/daemons.out" 2>&1 ||
        { show_logs "$dir"; cluster_stop "$dir"; die "slurmd did not start"; }
    echo "slurm_cluster: slurmctld and slurmd started on ports $port and $((port + 1)); waiting for the node" >&2
    [[ -n "$owner" ]] && start_watchdog "$dir" "$owner"
    if ! wait_idle "$dir"; then
        show_logs "$dir"
        cluster_stop "$dir"
        exit 1
    fi
    echo "export SLURM_CONF=$SLURM_CONF"
}

case "${1:-}:${2:-}" in
    start:?*) cluster_start "$2" "${3:-}" ;;
    watch:?*) watch_owner "$2" "$3" ;;
    stop:?*) cluster_stop "$2" ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
