#!/usr/bin/env bash
# A sweep run as a Slurm job array on this machine: munged with a key of its
# own, a controller and one node configured in a temporary folder, the
# points submitted with sbatch --array and waited for, then merged; the
# merged table must be the one a local run of the same sweep makes, figure
# for figure (both solve every point cold, so no figure depends on the
# order in which the points were solved).
# Skipped (status 77) where Slurm or munge is not installed, the test does
# not run as root (the node's daemon starts the jobs as their user), or the
# daemons cannot be brought up here (the reason and their logs are shown);
# once the node is up, any failure fails the test.
#
#   slurm_test.sh COUPLETAX_SWEEP SWEEP_FILE
set -euo pipefail
sweep_tool=$1
sweep_file=$2
here=$(cd "$(dirname "$0")" && pwd)

for daemon in munged slurmctld slurmd sbatch sinfo; do
    if ! command -v "$daemon" > /dev/null && [[ ! -x /usr/sbin/$daemon ]]; then
        echo "SKIP: $daemon is not installed (Debian: slurm-wlm, munge)"
        exit 77
    fi
done
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the Slurm test starts slurmd, which runs jobs as their user only as root"
    exit 77
fi
export PATH=$PATH:/usr/sbin

work=$(mktemp -d "${TMPDIR:-/tmp}/coupletax-slurm.XXXXXX")
stop_daemons() {
    for pid_file in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/munged.pid"; do
        if [[ -s $pid_file ]]; then kill "$(cat "$pid_file")" 2> /dev/null || true; fi
    done
    sleep 0.5
    rm -rf "$work"
}
trap stop_daemons EXIT

mkdir -p "$work"/{munge,state,spool,log}
chmod 700 "$work/munge"
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
skip_with_log() {
    echo "SKIP: $1"
    tail -n 20 "$work"/munge/munged.log "$work"/log/slurm*.log 2> /dev/null || true
    exit 77
}
munged --force --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/seed" || skip_with_log "munged does not start here"

host=$(hostname -s)
port=$((20000 + RANDOM % 20000))
cat > "$work/slurm.conf" << CONF
ClusterName=coupletax-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
PlugStackConfig=$work/plugstack.conf
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
: > "$work/plugstack.conf"
export SLURM_CONF=$work/slurm.conf
slurmctld -f "$SLURM_CONF" -i -c || skip_with_log "slurmctld does not start here"
slurmd -f "$SLURM_CONF" || skip_with_log "slurmd does not start here"
for _ in $(seq 1 100); do
    if sinfo -h -o %T 2> /dev/null | grep -q idle; then break; fi
    sleep 0.1
done
if ! sinfo -h -o %T 2> /dev/null | grep -q idle; then
    skip_with_log "the Slurm node did not come up within 10 s"
fi

# The local run the job array must agree with.
"$sweep_tool" "$sweep_file" --output "$work/local" --workers 2 --cold 2> "$work/log/local.txt"

points=$("$sweep_tool" "$sweep_file" --count)
cat > "$work/job.sh" << JOB
#!/bin/sh
exec "$sweep_tool" "$sweep_file" --point "\$SLURM_ARRAY_TASK_ID" --output "$work/slurm" --cold
JOB
chmod +x "$work/job.sh"
sbatch --array="0-$((points - 1))" --wait --output="$work/log/task_%a.txt" "$work/job.sh"
if ! "$sweep_tool" "$sweep_file" --merge --output "$work/slurm"; then
    echo "the merge of the job array's points failed; the tasks' output:"
    tail -n 5 "$work"/log/task_*.txt
    exit 1
fi
python3 "$here/compare_tables.py" "$work/local/sweep.csv" "$work/slurm/sweep.csv"
