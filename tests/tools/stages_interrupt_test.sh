#!/usr/bin/env bash
# The test command's stages (scripts/stages.sh) as an interrupt meets them: a run of three stages
# is interrupted in the second, whose program, like CTest, catches the signal and ends with a
# failure status of its own. Each interrupt, sent to the whole process group as Ctrl-C sends it or
# to the script alone, must end the run at once by that signal, with the first stage's time and the
# second's marked as interrupted, the third never started and nothing of the stage left running.
#   stages_interrupt_test.sh STAGES_SH
set -euo pipefail
stages=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

# Waits up to a minute for COMMAND to succeed.
eventually() {
  local tenths=0
  until "$@"; do
    ((tenths++ < 600)) || return 1
    sleep 0.1
  done
}

# Whether process PID has ended (a zombie, not yet waited for, has).
gone() {
  local stat
  stat=$(cat /proc/"$1"/stat 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

cat >"$work/run.sh" <<'EOF'
set -euo pipefail
source "$1"
dir=$2
stage "first" true
# The stage's program: it ends with status 8 on an interrupt, and its child (a test, say) dies of it.
# The child names itself once its interrupt is no longer ignored (a background command's starts
# ignored), so an interrupt sent on seeing the name reaches it.
stage "second" bash -c 'trap "exit 8" INT TERM HUP; (trap - INT; echo $BASHPID >"$1/child.pid"; exec sleep 300) & wait' _ "$dir"
stage "third" touch "$dir/third-ran"
EOF

# signal, where it is sent, the exit status that says the run died of it
for case in "INT group 130" "INT script 130" "TERM script 143" "HUP script 129"; do
  read -r signal target status <<<"$case"
  before=$failures
  dir="$work/$signal-$target"
  mkdir "$dir"
  # A process group of its own, whose interrupt keeps its default action (a background command's
  # is ignored).
  (trap - INT QUIT; exec setsid bash "$work/run.sh" "$stages" "$dir" >"$dir/out" 2>&1) &
  run=$!
  if ! eventually test -s "$dir/child.pid"; then
    fail "the second stage never started"
    kill -KILL -- "-$run" 2>/dev/null || true
    continue
  fi
  if [ "$target" = group ]; then kill -s "$signal" -- "-$run"; else kill -s "$signal" "$run"; fi
  # The child sleeps for five minutes: a run that waits for it never ends within the limit.
  if ! eventually gone "$run"; then
    fail "the run went on after SIG$signal"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  got=0
  wait "$run" 2>/dev/null || got=$?
  ((got == status)) || fail "exit status $got, not $status (killed by SIG$signal)"
  eventually gone "$(cat "$dir/child.pid")" || fail "the stage's child outlived the run"
  [ ! -e "$dir/third-ran" ] || fail "the third stage ran"
  grep -Eq '^ +[0-9]+ s +[0-9]+ CPU s  first$' "$dir/out" || fail "no time for the first stage"
  grep -Eq "^ +[0-9]+ s +[0-9]+ CPU s  second  INTERRUPTED \(SIG$signal\)$" "$dir/out" ||
    fail "the second stage is not listed as interrupted"
  ! grep -q 'FAILED\|third' "$dir/out" || fail "a failed or a third stage is listed"
  ((failures == before)) || sed 's/^/    /' "$dir/out"
done
((failures == 0)) || exit 1
echo "every interrupt ended the run at once"
