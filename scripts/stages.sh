# Stages of a long run, for scripts/test.sh (sourced; bash). Each stage prints its time when it
# ends, and the run ends with all of them: wall seconds, and the CPU seconds of the processes it ran
# (what a machine with fewer cores pays, divided by its cores).
#
# A failed stage does not end the run: the stages that do not need it still run, those that do are
# skipped, and the summary names what failed. An interrupt does end it, at once: Ctrl-C, or SIGINT,
# SIGTERM or SIGHUP sent to the script alone, stops the running stage's processes, lists that stage
# as interrupted with its time so far, and ends the script by the same signal, so that whatever
# started it knows it was interrupted. (A stage's own programs may catch the signal and end with a
# failure status, as CTest does, so the stage's status cannot tell an interrupt from a failure.)
#
#   stage NAME [--needs STAGE] COMMAND...   runs one stage
#   stages_passed                           whether none failed

stage_times=()
failed=()
skipped=()
stage_pid=""      # the running stage's subshell
stage_name=""
stage_start=0
stage_cpu_start=0
stage_times_file=$(mktemp)

# Sets cpu_seconds to the CPU seconds of the finished child processes so far (in this shell: a
# command substitution would read its own, empty, record).
cpu_now() {
  times >"$stage_times_file"
  cpu_seconds=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$stage_times_file")
}

stages_summary() {
  echo "== stage times"
  ((${#stage_times[@]})) && printf '%s\n' "${stage_times[@]}"
  ((${#skipped[@]})) && printf 'skipped (a stage it needs failed): %s\n' "${skipped[@]}"
  ((${#failed[@]})) && printf 'FAILED: %s\n' "${failed[@]}"
  rm -f "$stage_times_file"
}

# A broken run still prints what it has.
trap stages_summary EXIT

# listed NAME ITEM...: whether NAME is one of the items.
listed() {
  local name=$1 item
  shift
  for item in "$@"; do [ "$item" = "$name" ] && return 0; done
  return 1
}

# Adds the running stage's line; MARK follows its name.
stage_record() {
  local mark=$1 wall
  cpu_now
  wall=$((SECONDS - stage_start))
  stage_times+=("$(printf '%6d s %7d CPU s  %s%s' "$wall" "$((cpu_seconds - stage_cpu_start))" "$stage_name" "$mark")")
  echo "-- $stage_name: $wall s, $((cpu_seconds - stage_cpu_start)) CPU s${mark}"
}

stage() {
  local name=$1 needs="" status=0
  shift
  if [ "${1:-}" = "--needs" ]; then
    needs=$2
    shift 2
  fi
  if [ -n "$needs" ] && listed "$needs" "${failed[@]}" "${skipped[@]}"; then
    echo "== $name: skipped, '$needs' failed"
    skipped+=("$name")
    return 0
  fi
  cpu_now
  stage_cpu_start=$cpu_seconds
  stage_start=$SECONDS
  stage_name=$name
  echo "== $name"
  # In the background, so that an interrupt ends the wait at once, with the interrupt's default
  # action, which a background command otherwise ignores, and the script's own input (a password
  # prompt's).
  (trap - INT QUIT; set -e; "$@") <&0 &
  stage_pid=$!
  wait "$stage_pid" || status=$?
  stage_pid=""
  local mark=""
  ((status == 0)) || { failed+=("$name"); mark="  FAILED (exit $status)"; }
  stage_record "$mark"
}

stages_passed() { ((${#failed[@]} == 0)); }

# The processes below PID, each before its own.
stage_descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    stage_descendants "$child"
  done
}

# Whether the stage's subshell still runs (an ended one stays a zombie until it is waited for).
stage_running() {
  local stat
  stat=$(cat /proc/"$stage_pid"/stat 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Sends SIGNAL to the stage and everything it started, gives them up to 10 s to end, then kills
# what is left.
stage_stop() {
  local signal=$1 tenths=0
  kill -s "$signal" "$stage_pid" $(stage_descendants "$stage_pid") 2>/dev/null || true
  while stage_running && ((tenths++ < 100)); do sleep 0.1; done
  if stage_running; then kill -s KILL "$stage_pid" $(stage_descendants "$stage_pid") 2>/dev/null || true; fi
  wait "$stage_pid" 2>/dev/null || true
}

stage_interrupted() {
  local signal=$1
  # A second Ctrl-C does not cut the clean-up short.
  trap '' INT TERM HUP
  echo
  echo "== interrupted (SIG$signal)"
  if [ -n "$stage_pid" ]; then
    stage_stop "$signal"
    stage_record "  INTERRUPTED (SIG$signal)"
  fi
  stages_summary
  trap - EXIT "$signal"
  kill -s "$signal" $$
}
trap 'stage_interrupted INT' INT
trap 'stage_interrupted TERM' TERM
trap 'stage_interrupted HUP' HUP
