#!/usr/bin/env bash
# Wine + Xvfb run of the layer's windows and controls:
#   controls_smoke.sh <controls_smoke.exe> [artifact folder]
# Starts Xvfb, runs the program, acts on each of its "STEP" lines as a user
# (xdotool clicks and keys), checks colours at known points of screenshots
# and reads both QR views back with zbarimg. Screenshots, crops and the
# program's log stay in the artifact folder. Fails unless every step passed.
# Uses $WINEPREFIX when set (and leaves it in place); otherwise makes a
# throwaway prefix with scripts/wine-prefix and removes it afterwards.
set -uo pipefail
exe=$(realpath "${1:?usage: controls_smoke.sh <controls_smoke.exe> [artifact folder]}")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${2:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/controls_smoke*
deadline=$((SECONDS + 100))
portal='https://nimbra.example/portal?from=qr'

need_tools controls_smoke Xvfb xdotool wine wineserver import convert zbarimg

harness_work controls-smoke
prog_pid=""

cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  harness_stop_display
  [ -f "$work/out.log" ] && cp "$work/out.log" "$art/controls_smoke.log"
  [ -s "$work/err.log" ] && cp "$work/err.log" "$art/controls_smoke.err.log"
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() { echo "controls_smoke: $*"; [ -f "$work/out.log" ] && cat "$work/out.log"; exit 1; }

harness_prefix || fail "cannot create a Wine prefix"
harness_display || fail "Xvfb did not start"

# The pointer starts away from every control, so that no hover look shows.
xdotool mousemove 1270 790

: >"$work/out.log"
(cd "$work" && exec wine "$exe") >"$work/out.log" 2>"$work/err.log" &
prog_pid=$!

log() { tr -d '\r' <"$work/out.log"; }

geom() {  # geom <name>: "left top right bottom" (the last line for that name)
  log | grep -E "^GEOM $1 " | tail -n1 | cut -d' ' -f3-
}

shot() { import -window root "$art/controls_smoke-$1.png" 2>/dev/null || fail "no screenshot $1"; }

pixel() {  # pixel <shot> <x> <y>: RRGGBB
  convert "$art/controls_smoke-$1.png" -format "%[hex:u.p{$2,$3}]" info: 2>/dev/null | cut -c1-6
}

expect_colour() {  # expect_colour <shot> <what> <x> <y> <RRGGBB>
  local got
  got=$(pixel "$1" "$3" "$4")
  if [ "${got^^}" != "$5" ]; then
    fail "$1: $2 at ($3,$4) is #$got, expected #$5"
  fi
  echo "colour $1 $2 ($3,$4) #$got"
}

center() {  # center <name>: "x y"
  local l t r b
  read -r l t r b <<<"$(geom "$1")"
  echo "$(((l + r) / 2)) $(((t + b) / 2))"
}

check_look() {  # check_look <shot>
  local l t r b
  shot "$1"
  read -r l t r b <<<"$(geom client)"
  expect_colour "$1" "window background" $((l + 250)) $((t + 400)) 1F1F26
  read -r l t r b <<<"$(geom field)"
  expect_colour "$1" "edit field face" $((r - 8)) $(((t + b) / 2)) 2A2A33
  read -r l t r b <<<"$(geom cancel)"
  expect_colour "$1" "button face" $((l + 10)) $(((t + b) / 2)) 2A2A33
  read -r l t r b <<<"$(geom save)"
  expect_colour "$1" "accent button" $((l + 10)) $(((t + b) / 2)) 3AA64F
  read -r l t r b <<<"$(geom qr200)"
  expect_colour "$1" "QR quiet zone" $((l + 2)) $((t + 2)) FFFFFF
}

go() { : >"$work/$1.go"; }

wait_for '^PASS shown' 60
wait_for '^STEP look$'
sleep 0.3
check_look look
go look

wait_for '^STEP checkbox'
read -r x y <<<"$(center box)"
read -r l t r b <<<"$(geom box)"
xdotool mousemove $((l + 8)) "$y" click 1
wait_for '^PASS checkbox'
xdotool mousemove 1270 790

wait_for '^STEP button'
read -r x y <<<"$(center save)"
xdotool mousemove "$x" "$y" click 1
wait_for '^PASS button'
xdotool mousemove 1270 790

# The list has the keyboard focus; Down moves its selection as a user's key
# press does (a notification, unlike CB_SETCURSEL from code).
wait_for '^STEP list'
win=$(xdotool search --name 'nimbra controls smoke' | head -n1)
[ -n "$win" ] || fail "no X window for the program's window"
for try in 1 2 3; do
  xdotool key --window "$win" Down
  for _ in $(seq 40); do log | grep -qE '^PASS list' && break 2; sleep 0.05; done
done
wait_for '^PASS list'

wait_for '^STEP type'
xdotool type --window "$win" --delay 20 'hello nimbra'
wait_for '^PASS type'

# The close box: the right end of the caption that Wine draws.
wait_for '^STEP close'
read -r l t r b <<<"$(geom window)"
xdotool mousemove $((r - 12)) $((t + 12)) sleep 0.1 click 1
for _ in $(seq 40); do log | grep -qE '^PASS close' && break; sleep 0.05; done
if ! log | grep -qE '^PASS close'; then
  xdotool mousemove $((r - 12)) $((t + 12)) sleep 0.2 mousedown 1 sleep 0.1 mouseup 1
fi
wait_for '^PASS close'
shot closed
wait_for '^PASS shown-again'

wait_for '^STEP look-again'
xdotool mousemove 1270 790
sleep 0.3
check_look look-again
go look-again

wait_for '^STEP qr'
shot qr
for v in qr80 qr200; do
  read -r l t r b <<<"$(geom $v)"
  w=$((r - l)) h=$((b - t))
  # Exactly the view's region: the quiet zone is part of the picture.
  convert "$art/controls_smoke-qr.png" -crop "${w}x${h}+${l}+${t}" +repage "$art/controls_smoke-$v.png" ||
    fail "cannot crop $v"
  got=$(zbarimg -q --raw "$art/controls_smoke-$v.png" 2>/dev/null | tr -d '\n')
  [ "$got" = "$portal" ] || fail "$v reads back \"$got\", expected \"$portal\""
  echo "zbarimg $v ${w}x${h}: $got"
done
go qr

wait_for '^DONE ok'
wait_exit_ok
log
echo "controls_smoke: all steps passed"
