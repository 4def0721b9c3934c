#!/usr/bin/env bash
# The bubble under Wine on a private Xvfb display, beside Wine's own notepad:
#   bubble_smoke.sh <bubble_smoke.exe> [artifact folder]
# Starts Xvfb (and xcompmgr when present, for real alpha blending), notepad
# and the program, answers each of the program's "STEP" lines with xdotool,
# takes screenshots and checks their colours, saves the screenshots and the
# logs into the artifact folder, and fails unless every step passed.
# Uses $WINEPREFIX when set (and leaves it in place); otherwise makes a
# throwaway prefix with scripts/wine-prefix and removes it afterwards.
set -uo pipefail
exe=${1:?usage: bubble_smoke.sh <bubble_smoke.exe> [artifact folder]}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${2:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/bubble_smoke*.png "$art"/bubble_smoke*.log
deadline=$((SECONDS + 100))

need_tools bubble_smoke Xvfb xdotool wine wineserver convert import

harness_work bubble-smoke
mkdir -p "$work/hs"
prog_pid="" pad_pid=""
checks_failed=0

cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  [ -n "$pad_pid" ] && kill "$pad_pid" 2>/dev/null
  harness_stop_display
  [ -f "$work/out.log" ] && cp "$work/out.log" "$art/bubble_smoke.log"
  [ -s "$work/err.log" ] && cp "$work/err.log" "$art/bubble_smoke.err.log"
  [ -f "$work/driver.log" ] && cp "$work/driver.log" "$art/bubble_smoke.driver.log"
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "bubble_smoke: $*"
  [ -f "$work/out.log" ] && cat "$work/out.log"
  [ -f "$work/driver.log" ] && cat "$work/driver.log"
  exit 1
}
note() { echo "$*" >>"$work/driver.log"; }
check() {  # check <ok 0/1> <name> <detail>
  if [ "$1" = 1 ]; then note "PASS $2 $3"; else note "FAIL $2 $3"; checks_failed=1; fi
}

harness_prefix || fail "cannot create a Wine prefix"

harness_display compositor || fail "Xvfb did not start"

shot() { import -window root "$art/bubble_smoke-$1.png" 2>/dev/null; }

# count_colour <png> <left> <top> <right> <bottom> <RRGGBB>: pixels of exactly
# that colour inside the box.
count_colour() {
  local w=$(($4 - $2)) h=$(($5 - $3))
  convert "$1" -crop "${w}x${h}+$2+$3" +repage -format %c histogram:info:- 2>/dev/null |
    awk -v c="#$6" 'index(toupper($0), c) { sub(":", "", $1); n += $1 } END { print n + 0 }'
}
pixel() {  # pixel <png> <x> <y>: RRGGBB
  convert "$1" -format "%[hex:p{$2,$3}]" info:- 2>/dev/null | cut -c1-6
}

: >"$work/out.log"
wine notepad >/dev/null 2>&1 &
pad_pid=$!
wine "$exe" "Z:$(echo "$work/hs" | tr / '\\')" >"$work/out.log" 2>"$work/err.log" &
prog_pid=$!

# step_line <name>: waits for "STEP <name>" and prints its words after the name.
step_line() {
  local i line
  for ((i = 0; i < 600; i++)); do
    line=$(tr -d '\r' <"$work/out.log" | grep -E "^STEP $1( |$)" | head -n1)
    [ -n "$line" ] && { echo "${line#STEP $1}"; return 0; }
    if ! kill -0 "$prog_pid" 2>/dev/null; then fail "program ended early (waiting for STEP $1)"; fi
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  fail "timed out waiting for STEP $1"
}
# wait_result <regex>: like wait_for, but a FAIL line does not end the run:
# the program goes on after a failed step and its exit status counts them.
wait_result() {
  local i
  for ((i = 0; i < 400; i++)); do
    has_line "$1" && return 0
    if ! kill -0 "$prog_pid" 2>/dev/null; then has_line "$1" && return 0; fail "program ended early (waiting for $1)"; fi
    ((SECONDS < deadline)) || break
    sleep 0.05
  done
  fail "timed out waiting for: $1"
}
ack() { : >"$work/hs/$1"; }

# Drags with the left button held, in small moves as a hand would.
drag() {  # drag <x> <y> <dx> <dy>
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y" sleep 0.1 mousedown 1 sleep 0.1
  for i in 1 2 3 4 5; do
    xdotool mousemove $((x + dx * i / 5)) $((y + dy * i / 5)) sleep 0.05
  done
  xdotool sleep 0.1 mouseup 1 sleep 0.2
}

step_line notepad >/dev/null
read -r l t r b <<<"$(step_line focus)"
xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) sleep 0.1 click 1
ack focus
wait_result '^(PASS|FAIL) focus '
shot focus

# Changed words red, the others not.
read -r _ cl ct cr cb _ ul ut ur ub _ <<<"$(step_line shot-red)"
shot red
red_in=$(count_colour "$art/bubble_smoke-red.png" "$cl" "$ct" "$cr" "$cb" FF5252)
red_out=$(count_colour "$art/bubble_smoke-red.png" "$ul" "$ut" "$ur" "$ub" FF5252)
check $((red_in > 0 && red_out == 0)) red "changed_word_red_pixels=$red_in unchanged_word_red_pixels=$red_out"
ack shot-red

read -r _ ll lt lr lb _ bl bt br bb <<<"$(step_line shot-green)"
shot green
green_in=$(count_colour "$art/bubble_smoke-green.png" "$ll" "$lt" "$lr" "$lb" 4DD963)
red_any=$(count_colour "$art/bubble_smoke-green.png" "$bl" "$bt" "$br" "$bb" FF5252)
check $((green_in > 0 && red_any == 0)) green "green_pixels=$green_in red_pixels=$red_any"
ack shot-green

for name in correct analyze row0 row1 copy settings close; do
  read -r x y <<<"$(step_line "click-$name")"
  [ "$name" = correct ] && shot buttons
  xdotool mousemove "$x" "$y" sleep 0.1 click 1
  wait_result "^(PASS|FAIL) click-$name-focus"
done

for name in drag-background drag-text drag-button; do
  read -r x y dx dy <<<"$(step_line "$name")"
  drag "$x" "$y" "$dx" "$dy"
  [ "$name" = drag-background ] && shot dragged
  ack "$name"
done

# The pointer across the background, the text and a button, then away.
read -r x1 y1 x2 y2 x3 y3 <<<"$(step_line pointer)"
for p in "$x1 $y1" "$x2 $y2" "$x3 $y3" "1200 780"; do
  read -r x y <<<"$p"
  xdotool mousemove "$x" "$y" sleep 0.1 mousemove $((x + 3)) $((y + 2)) sleep 0.1
done
ack pointer

read -r _ alpha _ px py <<<"$(step_line fade-mid)"
shot fade-mid
if [ -n "$comp_pid" ]; then
  mid=$(pixel "$art/bubble_smoke-fade-mid.png" "$px" "$py")
  check $(([ "$mid" != 1F1F26 ] && [ -n "$mid" ]) && echo 1 || echo 0) fade-blend "alpha=$alpha background_pixel=#$mid"
fi
ack fade-mid

read -r _ hl ht hr hb <<<"$(step_line shot-hidden)"
shot hidden
left=$(count_colour "$art/bubble_smoke-hidden.png" "$hl" "$ht" "$hr" "$hb" 1F1F26)
check $((left == 0)) hidden "bubble_background_pixels_left=$left"
ack shot-hidden

step_line type >/dev/null
xdotool type --delay 50 zq
wait_result '^(PASS|FAIL) type'
shot end

wait_result '^DONE '
for _ in $(seq 100); do kill -0 "$prog_pid" 2>/dev/null || break; sleep 0.05; done
wait "$prog_pid"; status=$?
prog_pid=""
cat "$work/out.log"
cat "$work/driver.log"
[ "$status" = 0 ] || fail "program exit status $status"
[ "$checks_failed" = 0 ] || fail "a screenshot check failed"
echo "bubble_smoke: all steps passed"
