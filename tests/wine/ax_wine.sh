#!/usr/bin/env bash
# The focused-text layer under Wine on a private Xvfb display, against
# programs nobody here wrote:
#   ax_wine.sh <ax_wine.exe> <uia_server.dll> [artifact folder]
# With the UI Automation test server registered under CLSID_CUIAutomation:
# notepad (plain EDIT): typed text and role read, a shift+arrow selection read
# through EM_GETSEL, the second sentence replaced and read back by WM_GETTEXT;
# wordpad (rich edit): the last occurrence selected and pasted over; a
# password edit skipped without text; the automation object re-created at
# most once in 5 s while focus reads fail. Without the server: every read
# skips with one rate-limited trace line and nothing crashes.
# Screenshots and the runs' output go to the artifact folder.
# Uses $WINEPREFIX when set (and leaves it in place, with the server
# unregistered again); otherwise a throwaway prefix made by scripts/wine-prefix.
set -uo pipefail
exe=${1:?usage: ax_wine.sh <ax_wine.exe> <uia_server.dll> [artifact folder]}
dll=${2:?usage: ax_wine.sh <ax_wine.exe> <uia_server.dll> [artifact folder]}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${3:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/ax_wine*.png "$art"/ax_wine.log

need_tools ax_wine Xvfb xdotool xclip wine wineserver winepath

clsid='HKCR\CLSID\{ff48dba4-60ef-4201-aa87-54103eef594e}'
harness_work ax-wine
app_pid="" clip_pid=""
log=$art/ax_wine.log
: >"$log"

cleanup() {
  [ -n "$clip_pid" ] && kill "$clip_pid" 2>/dev/null
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wine reg delete "$clsid" /f >/dev/null 2>&1
  harness_stop_display
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() { echo "ax_wine: FAIL: $*" | tee -a "$log"; failures=$((failures + 1)); }
die() { fail "$*"; cat "$log"; exit 1; }

harness_prefix || die "cannot create a Wine prefix"

harness_display compositor || die "Xvfb did not start"

shot() { command -v import >/dev/null && import -window root "$art/ax_wine-$1.png" 2>/dev/null; }
# Pixels of the selection highlight (#3096FA) in wordpad's text area of a shot.
highlight_pixels() {
  convert "$art/ax_wine-$1.png" -crop 590x150+5+122 +repage -fill black +opaque '#3096FA' \
    -fill white -opaque '#3096FA' -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}

# run <mode> [args]: one run of the test program; its output (both streams)
# is kept in $out and appended to the log.
out=""
run() {
  out=$(timeout 30 wine "$exe" "$@" 2>&1 | tr -d '\r')
  local rc=${PIPESTATUS[0]}
  { echo "\$ ax_wine $*"; echo "$out"; } >>"$log"
  [ "$rc" = 0 ] || fail "ax_wine $* ended with status $rc"
}
# expect <fixed text>: the last run printed this line.
expect() { grep -qxF -- "$1" <<<"$out" || fail "expected line: $1"; }
count_of() { grep -cF -- "$1" <<<"$out"; }

# start_app <windows path> <window name regex>: starts it, sets $win.
win=""
start_app() {
  wine "$1" >/dev/null 2>&1 &
  app_pid=$!
  win=""
  for _ in $(seq 100); do
    win=$(xdotool search --name "$2" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || die "no window $2"
  sleep 1
}
stop_app() {
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
  sleep 0.5
}

wine reg add "$clsid\\InprocServer32" /ve /d "$(winepath -w "$dll")" /f >/dev/null 2>&1 || die "cannot register the server"
wine reg add "$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1

# --- notepad: a plain EDIT control ---
start_app notepad '^Untitled - Notepad$'
xdotool type --window "$win" --delay 15 "Hello world. This is a good idea."
sleep 0.5
run light
expect 'LIGHT role="Edit" text="Hello world. This is a good idea." sel="" web=false skip=0'
expect 'DIAG ctype=50004 sel_diag=0 password=0'
run context
grep -qE '^CONTEXT app="Untitled - Notepad" x=-?[0-9]+ y=-?[0-9]+ w=[1-9][0-9]* h=[1-9][0-9]* web=false$' <<<"$out" ||
  fail "notepad's title and edit rectangle"
xdotool key --window "$win" shift+Left shift+Left shift+Left shift+Left shift+Left
sleep 0.3
run light
expect 'LIGHT role="Edit" text="Hello world. This is a good idea." sel="idea." web=false skip=0'
expect 'DIAG ctype=50004 sel_diag=4 password=0'
shot notepad-selected
run replace "This is a good idea." "This is a great idea."
expect 'REPLACE replaced=true selected=false'
run text
expect 'TEXT "Hello world. This is a great idea."'
shot notepad-replaced
stop_app

# --- wordpad: a rich edit control (Document, text pattern, no value pattern) ---
start_app 'C:\Program Files\Windows NT\Accessories\wordpad.exe' 'Wordpad$'
# Keys sent too soon after wordpad's window shows lose their Shift (seen:
# "go now." typed for "Go now."): type only once the reader sees the rich
# edit focused, a check that also gives wordpad that moment.
for _ in $(seq 40); do
  timeout 30 wine "$exe" light 2>/dev/null | tr -d '\r' | grep -q '^LIGHT role="Document"' && break
  sleep 0.25
done
xdotool type --window "$win" --delay 15 "Go now. Go now."
sleep 0.5
run light
expect 'LIGHT role="Document" text="Go now. Go now." sel="" web=false skip=0'
expect 'DIAG ctype=50030 sel_diag=2 password=0'
run replace "Go now." "Go today."
expect 'REPLACE replaced=false selected=true'
run getsel
expect 'GETSEL 8 15'
shot wordpad-selected
if command -v convert >/dev/null; then
  [ "$(highlight_pixels wordpad-selected)" -gt 200 ] 2>/dev/null || fail "no selection highlight in wordpad"
fi
# The core pastes over the selection; here the X clipboard and Ctrl+V do.
printf 'Go today.' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
clip_pid=$!
sleep 0.3
xdotool key --window "$win" ctrl+v
sleep 0.5
run text
expect 'TEXT "Go now. Go today."'
run replace "Go later." "Go soon."
expect 'REPLACE replaced=false selected=false'
shot wordpad-pasted
if command -v convert >/dev/null; then
  [ "$(highlight_pixels wordpad-pasted)" = 0 ] || fail "a selection is left in wordpad after the paste"
fi
kill "$clip_pid" 2>/dev/null
clip_pid=""
stop_app

# --- a password edit of a small window of the test program ---
timeout 30 wine "$exe" password >"$work/password.out" 2>&1 &
pw_pid=$!
for _ in $(seq 100); do grep -q READY "$work/password.out" && break; sleep 0.1; done
shot password
wait "$pw_pid" || fail "password run ended with status $?"
out=$(tr -d '\r' <"$work/password.out")
{ echo '$ ax_wine password'; echo "$out"; } >>"$log"
expect 'LIGHT role="" text="" sel="" web=false skip=1'
expect 'DIAG ctype=50004 sel_diag=0 password=1'

# --- focus reads failing: one re-creation per 5 s ---
NIMBRA_UIA_SERVER_FOCUS_FAILS=1 run recreate
expect 'RECREATE skip=3 instances=2'
[ "$(count_of 'RECREATE skip=3 instances=2')" = 2 ] || fail "re-created within 5 s"
expect 'RECREATE skip=3 instances=3'

# --- without the server ---
wine reg delete "$clsid" /f >/dev/null 2>&1
run reads 3
[ "$(count_of 'READ skip=3 text=""')" = 3 ] || fail "reads without the server"
[ "$(count_of '[dbg][win] AX 焦点读取失败（无焦点元素或 UIA 不可用）')" = 1 ] ||
  fail "one trace line per 10 s without the server"

if [ "$failures" != 0 ]; then
  echo "ax_wine: $failures failure(s)"
  cat "$log"
  exit 1
fi
echo "ax_wine: all steps passed; screenshots in $art"
