# The common part of the Wine + Xvfb test scripts, sourced by each of them
# after `set -uo pipefail`. The functions that can fail return non-zero and
# leave the message to the script's own fail(), which knows its artifacts.
#
# Sets: root (the source tree). harness_work sets work, own_prefix,
# xvfb_pid and comp_pid, exports WINEDEBUG and, when none is set, a
# throwaway WINEPREFIX inside the work folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

need_tools() {  # need_tools <script name> <tool...>: exits when one is missing
  local name=$1 tool; shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/setup installs it)"; exit 1; }
  done
}

harness_work() {  # harness_work <folder name>: the run's private work folder
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  export WINEDEBUG=${WINEDEBUG:--all}
  own_prefix=0
  if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/prefix
    own_prefix=1
  fi
  xvfb_pid="" comp_pid=""
}

harness_prefix() {  # the Wine prefix made (or checked) and no server left running
  if [ "$own_prefix" = 1 ]; then
    bash "$root/scripts/wine-prefix" "$WINEPREFIX" || return 1
  else
    [ -f "$WINEPREFIX/system.reg" ] || bash "$root/scripts/wine-prefix" "$WINEPREFIX" || return 1
    # A server left by earlier runs may host its desktop on another display.
    timeout 20 wineserver -w 2>/dev/null
  fi
  return 0
}

# harness_display [compositor]: a free display, which Xvfb picks and writes
# to fd 3, exported as DISPLAY; with "compositor", xcompmgr too when present
# (for real alpha blending). False when Xvfb does not start within 5 s.
harness_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  if [ "${1:-}" = compositor ] && command -v xcompmgr >/dev/null; then
    xcompmgr -n >/dev/null 2>&1 &
    comp_pid=$!
  fi
  return 0
}

# For the clean-up: the prefix's desktop process (tray host) is bound to this
# display, so the prefix's server ends before the display, and the next run
# starts on its own display.
harness_stop_display() {
  if [ -n "$xvfb_pid" ]; then wineserver -k 2>/dev/null; fi
  [ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  return 0
}

harness_remove_work() {  # the last of the clean-up: a throwaway prefix and the work folder
  if [ "$own_prefix" = 1 ]; then wineserver -w 2>/dev/null; fi
  rm -rf "$work"
}

# The steps of a test program: it writes "STEP", "PASS" and "FAIL" lines
# (with Windows line ends) to $work/out.log; $prog_pid is its wine process.
has_line() { tr -d '\r' <"$work/out.log" | grep -qE "$1"; }

wait_for() {  # wait_for <regex> [seconds]: until the log has the line; fails on a FAIL line, the program's end or time out
  local re=$1 secs=${2:-20} i
  for ((i = 0; i < secs * 20; i++)); do
    has_line "$re" && return 0
    grep -qE '^FAIL ' "$work/out.log" && fail "a step failed"
    kill -0 "$prog_pid" 2>/dev/null || { has_line "$re" && return 0; fail "program ended early"; }
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  fail "timed out waiting for: $re"
}

wait_exit_ok() {  # after the last step: the program ends, with status 0
  for _ in $(seq 200); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$prog_pid" 2>/dev/null && fail "program did not exit after its last step"
  wait "$prog_pid"; status=$?
  prog_pid=""
  [ "$status" = 0 ] || fail "program exit status $status"
}
