#!/usr/bin/env bash
# Smoke run of the native UI layer under Wine on a private Xvfb display:
#   appkit_smoke.sh <appkit_smoke.exe> [artifact folder]
# Starts Xvfb (and xcompmgr when present), runs the program, answers each of
# its "STEP" lines with xdotool / xclip, saves screenshots and the program's
# log into the artifact folder, and fails unless every step passed and the
# program ended with status 0 through the tray menu's Exit.
# Uses $WINEPREFIX when set (and leaves it in place); otherwise makes a
# throwaway prefix with scripts/wine-prefix and removes it afterwards.
set -uo pipefail
exe=${1:?usage: appkit_smoke.sh <appkit_smoke.exe> [artifact folder]}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${2:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/appkit_smoke*.png "$art"/appkit_smoke.log "$art"/appkit_smoke.err.log
# The whole run stays within this many seconds, below the test's time-out,
# so that a hung step still ends through the clean-up below.
deadline=$((SECONDS + 100))

need_tools appkit_smoke Xvfb xdotool xclip wine wineserver

harness_work appkit-smoke
prog_pid="" clip_pids=()

cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  for p in "${clip_pids[@]}"; do kill "$p" 2>/dev/null; done
  harness_stop_display
  [ -f "$work/out.log" ] && cp "$work/out.log" "$art/appkit_smoke.log"
  [ -s "$work/err.log" ] && cp "$work/err.log" "$art/appkit_smoke.err.log"
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() { echo "appkit_smoke: $*"; [ -f "$work/out.log" ] && cat "$work/out.log"; exit 1; }

harness_prefix || fail "cannot create a Wine prefix"
harness_display compositor || fail "Xvfb did not start"

shot() { command -v import >/dev/null && import -window root "$art/appkit_smoke-$1.png" 2>/dev/null; }

: >"$work/out.log"
wine "$exe" >"$work/out.log" 2>"$work/err.log" &
prog_pid=$!

find_window() {  # find_window <name>: the X window id of a Wine window
  local id i
  for ((i = 0; i < 200; i++)); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

keys_to() {  # keys_to <window> <keys...>: key events sent to that X window
  local w=$1; shift
  xdotool windowfocus "$w" 2>/dev/null
  xdotool key --window "$w" "$@"
}

wait_for '^STEP hotkey' 60
target=$(find_window 'nimbra smoke target') || fail "no target window"
shot startup
keys_to "$target" ctrl+shift+comma
wait_for '^PASS hotkey'

wait_for '^STEP activity'
keys_to "$target" a
wait_for '^PASS activity'

wait_for '^STEP mouse-move'
xdotool mousemove 360 360 sleep 0.1 mousemove 460 400
wait_for '^STEP mouse-press'
xdotool mousemove 460 400 click 3
wait_for '^PASS mouse'

wait_for '^STEP x-sees-copy'
# Wine takes the X selection shortly after the program's copy: read until the
# text is there.
for _ in $(seq 30); do
  got=$(timeout 2 xclip -o -selection clipboard 2>/dev/null)
  [ "$got" = "nimbra own copy" ] && break
  sleep 0.1
done
[ "$got" = "nimbra own copy" ] || fail "X clipboard holds \"$got\" instead of the program's copy"
echo "PASS x-sees-copy" >>"$work/driver.log"

wait_for '^STEP x-copy$'
printf '%s' 'Copied on X 你好' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
clip_pids+=($!)
wait_for '^PASS x-copy '

wait_for '^STEP x-copy-same'
printf '%s' 'nimbra own copy' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
clip_pids+=($!)
wait_for '^PASS x-copy-same'

# The task dialog: the driver waits for its window and lets it settle (take
# the focus) before pressing keys. Enter without moving the focus chooses
# the default button, the refusal.
dialog_round() {  # dialog_round <step> <keys...>
  local step=$1 dialog; shift
  wait_for "^STEP $step"
  dialog=$(find_window '免责声明') || fail "no dialog window"
  sleep 0.4
  [ "$step" = dialog-enter ] && shot dialog
  # A key that arrives before the dialog has taken the focus is lost: press
  # again while the answer is missing and the same dialog is still there.
  local try
  for try in 1 2 3 4 5; do
    # A click on the dialog's text activates it; then the keys.
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove --window "$dialog" $((WIDTH / 2)) 30 click 1 sleep 0.2 key "$@"
    for _ in $(seq 20); do
      has_line "^PASS $step" && return 0
      sleep 0.05
    done
    xdotool search --name '免责声明' 2>/dev/null | grep -qx "$dialog" || break
  done
  wait_for "^PASS $step"
}
dialog_round dialog-enter Return
# Esc and a click on the accept button are not driven here: under Wine 8
# on Xvfb without a window manager, neither xdotool's sent key events nor
# XTEST reach the second and later task dialogs reliably (Esc answered in
# two runs of six, a click at the accept button's place gave the refusal).
# The answer mapping of those cases is covered by the headless tests.

# The tray: Wine shows the notification area as an X window near the top-left
# corner; its first icon sits at (12, 32). The menu opens at the pointer on
# the release of either button (the right one for Settings, the left one for
# Exit); its items are 17 pixels apart. Key presses
# sent to it by xdotool did not reach it here, so the item is clicked. Wine 8
# reports no menu events to the program, so the driver gives the menu a
# moment to open and, when no answer comes, tries again.
menu_round() {  # menu_round <step> <button> <x y of the item, relative to the pointer>
  local step=$1 button=$2 dx=$3 dy=$4 try
  wait_for "^STEP $step"
  for try in 1 2 3; do
    xdotool mousemove 12 32 click "$button" sleep 0.6
    [ "$step" = tray-settings ] && [ "$try" = 1 ] && shot menu
    xdotool mousemove $((12 + dx)) $((32 + dy)) sleep 0.2 click 1
    for _ in $(seq 40); do
      has_line "^PASS $step" && return 0
      sleep 0.05
    done
  done
  wait_for "^PASS $step"
}
menu_round tray-settings 3 40 11   # "Settings"
menu_round tray-exit 1 30 45       # "Exit"

wait_for '^DONE ok'
wait_exit_ok
cat "$work/out.log"
echo "appkit_smoke: all steps passed"
