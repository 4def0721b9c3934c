#!/usr/bin/env bash
# nimbra.exe end to end under Wine on a private Xvfb display, against programs
# nobody here wrote (Wine's notepad) and a fixed-answer chat-completions
# service on loopback (e2e_llm_server.py, a Custom base URL):
#   e2e_nimbra.sh <nimbra.exe> <e2e_probe.exe> <clipmark.exe> <uia_server.dll or ""> [artifact folder]
#
#   1. first start: the disclaimer, accepted with the keyboard; the flag is
#      saved; a second start shows none; the log file and its start lines;
#   2. the hot key and the tray's Settings open one settings window, in front;
#      an API key typed there and Save write config.json;
#   3. a copy on the X side gives the bubble at the pointer, changed words red,
#      two Copy rows; Copy puts the line on the X clipboard and reads "Copied";
#      a copy marked "ExcludeClipboardContentFromMonitorProcessing" sends nothing;
#      a copy of 400 words (the default clipboard limits) gives a bubble cut
#      to fit the screen, with its row, Copy, Settings and close buttons on it;
#   4. a sentence typed into notepad gives the bubble beside it without taking
#      notepad's focus; Analyze shows the analysis; Apply writes the correction
#      into notepad; a password box is skipped;
#   5. a key pressed while the bubble shows fades it; its close button hides it;
#   6. the tray's Exit ends the program with status 0 and the log's last line;
#   7. --config opens only the settings window; Save prints the two closing
#      lines and the program ends with status 0.
# A failure names its step; the screenshot of that moment, the program's log,
# its configuration and the service's request log stay in the artifact folder.
# USERPROFILE is a throwaway folder. Uses $WINEPREFIX when set (and leaves it
# as it was); otherwise makes a throwaway prefix with scripts/wine-prefix.
set -uo pipefail
exe=${1:?usage: e2e_nimbra.sh <nimbra.exe> <e2e_probe.exe> <clipmark.exe> <uia_server.dll or ""> [artifacts]}
probe=${2:?e2e_probe.exe}
clipmark=${3:?clipmark.exe}
uia_dll=${4:-}
# Absolute paths: they become Wine's Z: paths below.
exe=$(realpath "$exe") probe=$(realpath "$probe") clipmark=$(realpath "$clipmark")
[ -n "$uia_dll" ] && uia_dll=$(realpath "$uia_dll")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${5:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/e2e-*.png "$art"/e2e_nimbra.*
# A hung step still ends through the clean-up below: the run stays within
# its deadline, which is below the test's time-out.
deadline=$((SECONDS + 600))

need_tools e2e Xvfb xdotool xclip wine wineserver python3 import convert

harness_work nimbra-e2e
home=$work/home
mkdir -p "$home/.nimbra"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
winhome=$(winpath "$home")
log=$home/Library/Logs/Nimbra.log
cfg=$home/.nimbra/config.json
unset DEEPSEEK_API_KEY
clsid='HKCR\CLSID\{ff48dba4-60ef-4201-aa87-54103eef594e}'
server_pid="" run_pid="" notepad_pid="" box_pid="" clip_pids=() registered=0
step_name="set-up"

keep_artifacts() {
  [ -f "$log" ] && cp "$log" "$art/e2e_nimbra.Nimbra.log"
  [ -f "$cfg" ] && cp "$cfg" "$art/e2e_nimbra.config.json"
  [ -f "$work/requests.jsonl" ] && cp "$work/requests.jsonl" "$art/e2e_nimbra.requests.jsonl"
  for f in "$work"/run*.out; do [ -f "$f" ] && cp "$f" "$art/e2e_nimbra.$(basename "$f")"; done
}

cleanup() {
  keep_artifacts
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null
  [ -n "$box_pid" ] && kill "$box_pid" 2>/dev/null
  [ -n "$notepad_pid" ] && kill "$notepad_pid" 2>/dev/null
  for p in "${clip_pids[@]}"; do kill "$p" 2>/dev/null; done
  [ "$registered" = 1 ] && wine reg delete "$clsid" /f >/dev/null 2>&1
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  harness_stop_display
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

shot() { import -window root "$art/e2e-$1.png" 2>/dev/null; }

fail() {
  local tag=${step_name%% *}
  echo "e2e: FAILED in step $step_name: $*"
  shot "fail-step$tag"
  echo "e2e: screenshot artifacts/wine/e2e-fail-step$tag.png; log, configuration and requests in $art/e2e_nimbra.*"
  if [ -f "$log" ]; then echo "---- last lines of Nimbra.log"; tail -n 25 "$log"; fi
  exit 1
}

step() { step_name="$*"; echo "e2e: step $step_name"; }

in_time() { ((SECONDS < deadline)) || fail "the whole run ran out of its time"; }

# until <seconds> <command...>: runs the command every 0.1 s until it
# succeeds; false when time runs out.
# While a run of nimbra.exe is expected to go on (expect_running=1), its end
# fails the step at once.
expect_running=0
until_ok() {
  local secs=$1 i; shift
  for ((i = 0; i < secs * 10; i++)); do
    "$@" && return 0
    if [ "$expect_running" = 1 ] && grep -qs '^exit ' "$work/run$runs.out"; then
      fail "nimbra.exe ended early with status $(exit_status)"
    fi
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
  return 1
}

p() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }

# The program's log without carriage returns.
logtext() { [ -f "$log" ] && tr -d '\r' <"$log"; }
log_count() { logtext | grep -cF -- "$1"; }
log_has() { [ "$(log_count "$1")" -ge "${2:-1}" ]; }
wait_log() {  # wait_log <fixed text> [occurrences] [seconds]
  until_ok "${3:-20}" log_has "$1" "${2:-1}" || fail "the log never showed \"$1\" (${2:-1} times)"
}

requests() { cat "$work/requests.jsonl" 2>/dev/null | grep -c .; }
have_requests() { [ "$(requests)" -ge "$1" ]; }
wait_requests() {  # wait_requests <count> [seconds]
  local want=$1
  until_ok "${2:-15}" have_requests "$want" || fail "the service got $(requests) requests, not $want"
}
last_request_field() {  # the field of the service's last request
  tail -n1 "$work/requests.jsonl" | python3 -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"
}

# --- set-up: prefix, display, service, configuration ------------------------
harness_prefix || fail "cannot create a Wine prefix"

# The run proper (the prefix made above aside) stays within 175 s.
deadline=$((SECONDS + 175))
started=$SECONDS

harness_display compositor || fail "Xvfb did not start"

python3 "$here/e2e_llm_server.py" "$work/port" "$work/requests.jsonl" &
server_pid=$!
until_ok 5 test -s "$work/port" || fail "the loopback service did not start"
port=$(cat "$work/port")

cat >"$cfg" <<EOF
{
  "api_key": "e2e-initial-key",
  "base_url": "http://127.0.0.1:$port/v1",
  "model": "e2e-model",
  "clipboard_monitor": true,
  "typed_check": true,
  "selection_check": true,
  "bubble_show_ms": 10000,
  "disclaimer_accepted": false
}
EOF

if [ -n "$uia_dll" ] && [ -f "$uia_dll" ]; then
  wine reg add "$clsid\\InprocServer32" /ve /d "$(winpath "$uia_dll")" /f >/dev/null 2>&1 &&
    wine reg add "$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1 && registered=1
fi

# start_nimbra <n> [args...]: starts nimbra.exe through the probe, which sets
# USERPROFILE and reports the Windows process id and, at the end, its status.
runs=0
start_nimbra() {
  runs=$1; shift
  wine "$probe" run --env "USERPROFILE=$winhome" --cwd "$winhome" -- "$(winpath "$exe")" "$@" \
    >"$work/run$runs.out" 2>"$work/run$runs.err" &
  run_pid=$!
  expect_running=1
  until_ok 20 grep -qs '^pid ' "$work/run$runs.out" || fail "nimbra.exe did not start: $(cat "$work/run$runs.out")"
  win_pid=$(awk '/^pid /{print $2}' "$work/run$runs.out" | tr -d '\r')
}
exit_status() { awk '/^exit /{print $2}' "$work/run$runs.out" | tr -d '\r'; }
wait_exit() {  # wait_exit <seconds>: sets status to the current run's exit status
  expect_running=0
  until_ok "$1" grep -q '^exit ' "$work/run$runs.out" || fail "nimbra.exe did not end"
  wait "$run_pid" 2>/dev/null
  run_pid=""
  status=$(exit_status)
}

tray_window() { xwininfo -name 'Wine System Tray' 2>/dev/null | grep -q 'IsViewable'; }
no_tray_window() { ! tray_window; }
bubble_visible() { p window NimbraBubble - | grep -q '^visible=1'; }
bubble_hidden() { p window NimbraBubble - | grep -q '^visible=0'; }
settings_visible() { p window - 'nimbra \u8bbe\u7f6e' | grep -q '^visible=1'; }
settings_hidden() { ! settings_visible; }
# place_of <probe args...>: "x y w h" of a window or control
place_of() { p "$@" | sed -n 's/.*place=\([-0-9]* [-0-9]* [-0-9]* [-0-9]*\).*/\1/p'; }
click_at() { xdotool mousemove "$1" "$2" sleep 0.15 click 1; }
click_control() {  # click_control <class> <title> <id>
  local x y w h
  read -r x y w h <<<"$(place_of child "$1" "$2" "$3")"
  [ -n "${h:-}" ] || fail "control $3 of $1 not found"
  click_at $((x + w / 2)) $((y + h / 2))
}
control_text() { p child "$1" "$2" "$3" | sed -n 's/.* text=//p'; }

# The tray: Wine shows the notification area as an X window at the top-left
# corner; the first icon sits at (12, 32) and the menu opens at the pointer
# on a button's release, items 17 px apart ("Settings" +11, "Exit" +45).
tray_choose() {  # tray_choose <button> <dx> <dy> <check command...>
  local button=$1 dx=$2 dy=$3 try; shift 3
  for try in 1 2 3; do
    xdotool mousemove 12 32 click "$button" sleep 0.6
    xdotool mousemove $((12 + dx)) $((32 + dy)) sleep 0.2 click 1
    until_ok 3 "$@" && return 0
  done
  return 1
}

notepad_text() { p text Notepad - Edit; }
focus_notepad() {
  local x y w h
  read -r x y w h <<<"$(p client Notepad -)"
  click_at $((x + w / 2)) $((y + h - 20))
  until_ok 3 sh -c "wine '$probe' focus 2>/dev/null | grep -q '^class=Notepad focus=Edit'" ||
    fail "notepad did not take the focus"
}

# --- 1. first start: disclaimer, flag saved, log and its start lines ------
step "1 first start: the disclaimer"
start_nimbra 1
until_ok 30 sh -c "xdotool search --name '免责声明' >/dev/null 2>&1" || fail "no disclaimer dialog"
dialog=$(xdotool search --name '免责声明' | head -n1)
sleep 0.5
shot 1-disclaimer
# The keyboard: a click on the dialog's text activates it (no button is
# there); Tab moves from the default button (the refusal) to "同意并继续",
# Space presses it. Keys that arrive before the dialog has the focus are
# lost, so the driver tries again while the same dialog is still there.
accepted=0
for try in 1 2 3 4; do
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove --window "$dialog" $((WIDTH / 2)) 40 click 1 sleep 0.3 key Tab sleep 0.2 key space
  if until_ok 3 sh -c "! xdotool search --name '免责声明' 2>/dev/null | grep -qx '$dialog'"; then accepted=1; break; fi
done
[ "$accepted" = 1 ] || fail "the dialog did not answer the keyboard"
wait_log "nimbra 已启动："
log_has "未同意免责声明" && fail "the disclaimer was refused instead of accepted"
grep -q '"disclaimer_accepted": true' "$cfg" || fail "config.json does not hold the accepted flag"
[ -f "$log" ] || fail "no log at the home folder's Library\\Logs\\Nimbra.log"
wait_log "配置文件: "
wait_log "功能开关：剪贴板监控=true，打字检测=true，选中检测=true"
p kill "$win_pid" >/dev/null
wait_exit 10
[ "$status" = 99 ] || fail "the first start could not be ended (status $status)"
# The notification area drops the ended process's icon; the next start's
# icon is then the first one again.
until_ok 15 no_tray_window || fail "the first start's tray icon stayed"

step "1 second start: no disclaimer"
start_nimbra 2
wait_log "nimbra 已启动：" 2 30
xdotool search --name '免责声明' >/dev/null 2>&1 && fail "the second start showed the disclaimer"
wait_log "功能开关：剪贴板监控=true，打字检测=true，选中检测=true" 2
[ "$(logtext | grep -c '^配置文件: .*config.json$')" -ge 2 ] || fail "the start lines lack the configuration path"
shot 1-second-start

# --- 2. tray icon, settings window, API key --------------------------------
step "2 tray icon"
until_ok 15 tray_window || fail "no tray icon"
wine notepad >/dev/null 2>&1 &
notepad_pid=$!
until_ok 20 sh -c "wine '$probe' window Notepad - 2>/dev/null | grep -q '^visible=1'" || fail "notepad did not start"
p move Notepad - 320 360 600 300 >/dev/null
in_time

step "2 hot key opens the settings window"
focus_notepad
opened_before=$(log_count "打开设置窗口…")
np=$(xdotool search --name 'Notepad' | head -n1)
xdotool key --window "$np" ctrl+shift+comma
until_ok 10 settings_visible || fail "Ctrl+Shift+, did not open the settings window"
[ "$(log_count "打开设置窗口…")" -eq $((opened_before + 1)) ] || fail "no \"打开设置窗口…\" line"
shot 2-settings-hotkey

step "2 tray Settings brings the one window to the front"
focus_notepad
tray_choose 3 40 11 sh -c "wine '$probe' focus 2>/dev/null | grep -q 'title=nimbra 设置'" ||
  fail "the tray's Settings did not bring the settings window to the front ($(p focus))"
[ "$(p count - 'nimbra \u8bbe\u7f6e')" = 1 ] || fail "more than one settings window"
[ "$(log_count "打开设置窗口…")" -eq $((opened_before + 1)) ] || fail "the shown window was opened again, not brought to the front"
shot 2-settings-tray

step "2 API key typed and saved"
read -r cx cy cw ch <<<"$(p client - 'nimbra \u8bbe\u7f6e')"
[ -n "${ch:-}" ] || fail "no settings client area"
# The form's frames count from the client area's bottom-left corner: the
# API key field at (120, 188, 320, 22), Save at (230, 12, 100, 28).
click_at $((cx + 280)) $((cy + ch - 188 - 11))
xdotool key End sleep 0.1 key --repeat 40 --delay 10 BackSpace sleep 0.1 type --delay 20 'e2e-typed-key'
sleep 0.3
shot 2-settings-key
click_at $((cx + 280)) $((cy + ch - 12 - 14))
wait_log "配置已保存并热生效: "
until_ok 5 settings_hidden || fail "the settings window stayed open after Save"
grep -q '"api_key": "e2e-typed-key"' "$cfg" || fail "config.json does not hold the typed key: $(grep api_key "$cfg")"
in_time

# --- 3. clipboard monitor ---------------------------------------------------
step "3 an X copy gives the bubble at the pointer"
px=560 py=300
xdotool mousemove $px $py
# The focus has just gone back from the closed settings window; let that
# settle before the bubble shows (no input may fade it in the checks below).
sleep 1.5
before=$(requests)
printf '%s' 'She go to school every day.' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
clip_pids+=($!)
wait_requests $((before + 1))
[ "$(last_request_field text)" = "She go to school every day." ] || fail "the service got \"$(last_request_field text)\""
[ "$(last_request_field auth)" = "Bearer e2e-typed-key" ] || fail "the request did not carry the saved key: $(last_request_field auth)"
until_ok 10 bubble_visible || fail "no bubble"
sleep 0.3
shot 3-bubble-clipboard
read -r bx by bw bh <<<"$(place_of window NimbraBubble -)"
# The bubble's left edge is the pointer's x and its bottom 8 px above it.
((bx >= px - 4 && bx <= px + 4 && by + bh >= py - 16 && by + bh <= py)) ||
  fail "the bubble at $bx,$by ${bw}x$bh is not at the pointer $px,$py"
# Changed words in #FF5252, unchanged ones white, on the English row (the
# upper text block, 28 px below the bubble's top).
crop="${bw}x30+$bx+$((by + 26))"
red=$(convert "$art/e2e-3-bubble-clipboard.png" -crop "$crop" +repage -fx 'r>0.85&&g<0.45&&b<0.45?1:0' \
  -format '%[fx:round(mean*w*h)]' info:)
white=$(convert "$art/e2e-3-bubble-clipboard.png" -crop "$crop" +repage -fx 'r>0.9&&g>0.9&&b>0.9?1:0' \
  -format '%[fx:round(mean*w*h)]' info:)
((red >= 10)) || fail "no red word in the bubble ($red red pixels)"
((white >= 10)) || fail "no plain word in the bubble ($white white pixels)"
for id in 2006 2007; do
  t=$(control_text NimbraBubble - $id)
  [ "$t" = Copy ] || fail "row button $id reads \"$t\", not Copy"
  p child NimbraBubble - $id | grep -q '^visible=1' || fail "row button $id is hidden"
done
echo "e2e: bubble at $bx,$by ${bw}x$bh; $red red and $white white pixels on its English row"

step "3 row 0's Copy"
click_control NimbraBubble - 2006
got=""
for _ in $(seq 30); do
  got=$(timeout 2 xclip -o -selection clipboard 2>/dev/null)
  [ "$got" = "She goes to school every day." ] && break
  sleep 0.1
done
[ "$got" = "She goes to school every day." ] || fail "the X clipboard holds \"$got\""
[ "$(control_text NimbraBubble - 2006)" = Copied ] || fail "row 0 reads \"$(control_text NimbraBubble - 2006)\", not Copied"
wait_log "已复制到剪贴板"
shot 3-copied

step "3 a marked copy sends nothing"
sleep 1
before=$(requests)
wine "$clipmark" 'We was happy today.' || fail "clipmark could not copy"
# Three clipboard looks (every 500 ms) have passed: still no request.
sleep 2
[ "$(requests)" = "$before" ] || fail "the marked copy was sent: $(last_request_field text)"
logtext | grep -F 'We was happy today' && fail "the marked copy's text reached the log"
# The same copy without the mark is sent: the mark is what kept it back.
wine "$clipmark" --plain 'We was happy today.' || fail "clipmark could not copy"
wait_requests $((before + 1))
[ "$(last_request_field text)" = "We was happy today." ] || fail "the plain copy was not sent"
until_ok 10 bubble_visible || fail "no bubble for the plain copy"
in_time

step "3 a 400-word copy: the bubble and its buttons stay on the screen"
# 400 words of four letters: 1,999 bytes, inside the clipboard's default
# limits of 400 words and 2,000 bytes. The service answers with the text
# unchanged, whose lines are far taller than the 800 px screen. The pointer
# (the anchor) sits in the bottom-right corner, beside where the bubble goes.
long=$(printf 'word %.0s' $(seq 400))
long=${long% }
xdotool mousemove 1278 790
sleep 0.5
before=$(requests)
printf '%s' "$long" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
clip_pids+=($!)
wait_requests $((before + 1))
[ "$(last_request_field text)" = "$long" ] || fail "the service did not get the 400 words"
wait_log '[bubble] Show en="word word word'
until_ok 10 bubble_visible || fail "no bubble for the 400 words"
sleep 0.5
shot 3-long-copy
read -r bx by bw bh <<<"$(place_of window NimbraBubble -)"
((by >= 0 && by + bh <= 800)) || fail "the bubble at $bx,$by ${bw}x$bh passes the screen's edge"
read -r lx ly lw lh <<<"$(place_of child NimbraBubble - 10000)"
# In the screenshot each button shows inside the screen: the rows, Copy and
# Settings with their face (#2A2A33) over most of their box, the close
# button with its light glyph; the rows beside the English and Chinese text.
for id in 2006 2007 2003 2005 5004; do
  read -r x y w h <<<"$(place_of child NimbraBubble - $id)"
  [ -n "${h:-}" ] || fail "button $id of the bubble not found"
  ((x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 800)) || fail "button $id at $x,$y ${w}x$h is off the screen"
  if [ "$id" = 5004 ]; then
    n=$(convert "$art/e2e-3-long-copy.png" -crop "${w}x${h}+$x+$y" +repage -fx 'r>0.8&&g>0.8&&b>0.8?1:0' \
      -format '%[fx:round(mean*w*h)]' info:)
    ((${n:-0} >= 5)) || fail "the close button does not show on the screen ($n light pixels at $x,$y ${w}x$h)"
  else
    n=$(convert "$art/e2e-3-long-copy.png" -crop "${w}x${h}+$x+$y" +repage -format %c histogram:info:- |
      awk 'index(toupper($0), "#2A2A33") { sub(":", "", $1); n += $1 } END { print n + 0 }')
    ((${n:-0} * 2 >= w * h)) || fail "button $id does not show on the screen ($n face pixels at $x,$y ${w}x$h)"
  fi
  [ "$id" = 2006 ] && { ((y >= ly && y + h <= ly + lh)) || fail "row 0 at $x,$y is not beside the English text at $lx,$ly ${lw}x$lh"; }
done
((ly + lh <= 800)) || fail "the English text at $lx,$ly ${lw}x$lh passes the screen's bottom"
echo "e2e: 400-word bubble at $bx,$by ${bw}x$bh, its English text ${lw}x$lh"
click_control NimbraBubble - 5004
until_ok 3 bubble_hidden || fail "the close button did not hide the 400-word bubble"
in_time

# --- 4. notepad through UI Automation --------------------------------------
step "4 a sentence typed into notepad"
[ "$registered" = 1 ] || fail "the UI Automation test server (uia_server.dll) is not built or not registered"
focus_notepad
until_ok 15 bubble_hidden || fail "the clipboard bubble did not fade"
before=$(requests)
xdotool type --delay 30 'I has a apple.'
wait_requests $((before + 1))
[ "$(last_request_field text)" = "I has a apple." ] || fail "the service got \"$(last_request_field text)\""
until_ok 10 bubble_visible || fail "no bubble for the typed sentence"
sleep 0.3
shot 4-bubble-notepad
read -r bx by bw bh <<<"$(place_of window NimbraBubble -)"
read -r ex ey ew eh <<<"$(p client Notepad -)"
# Beside notepad's text: 8 px above the edit control, from its left edge.
((bx >= ex - 8 && bx <= ex + 8 && ((by + bh >= ey - 20 && by + bh <= ey) || (by >= ey + eh && by <= ey + eh + 20)))) ||
  fail "the bubble at $bx,$by ${bw}x$bh is not beside notepad's text at $ex,$ey ${ew}x$eh"
p focus | grep -q '^class=Notepad focus=Edit' || fail "the bubble took notepad's focus: $(p focus)"
[ "$(control_text NimbraBubble - 2006)" = Apply ] || fail "row 0 reads \"$(control_text NimbraBubble - 2006)\""

step "4 the Analyze tab"
before=$(requests)
click_control NimbraBubble - 5003
wait_requests $((before + 1))
[ "$(last_request_field kind)" = analyze ] || fail "the Analyze tab sent a $(last_request_field kind) request"
wait_log '[bubble] Show en="Subject-verb agreement'
until_ok 5 bubble_visible || fail "the bubble went away on the Analyze tab"
sleep 0.3
shot 4-analyze
p focus | grep -q '^class=Notepad focus=Edit' || fail "a click on the Analyze tab took notepad's focus: $(p focus)"
# The analysis made the bubble larger: it is repainted whole, so its close
# button (id 5004) still shows its light glyph at the new top-right corner.
read -r cx cy cw ch <<<"$(place_of child NimbraBubble - 5004)"
glyph=$(convert "$art/e2e-4-analyze.png" -crop "${cw}x${ch}+$cx+$cy" +repage -fx 'r>0.8&&g>0.8&&b>0.8?1:0' \
  -format '%[fx:round(mean*w*h)]' info:)
((glyph >= 5)) || fail "the grown bubble does not show its close button ($glyph light pixels at $cx,$cy ${cw}x$ch)"

step "4 Apply writes the correction into notepad"
shows=$(log_count '[bubble] Show en="I have an apple."')
click_control NimbraBubble - 5001
wait_log '[bubble] Show en="I have an apple."' $((shows + 1))
until_ok 5 bubble_visible || fail "the Correct tab hid the bubble"
click_control NimbraBubble - 2006
until_ok 10 sh -c "[ \"\$(wine '$probe' text Notepad - Edit 2>/dev/null | tr -d '\r')\" = 'I have an apple.' ]" ||
  fail "notepad reads \"$(notepad_text)\" after Apply"
until_ok 5 bubble_hidden || fail "the bubble stayed after Apply"
shot 4-applied

step "4 a password box is skipped"
wine "$probe" password-box >"$work/box.out" 2>/dev/null &
box_pid=$!
until_ok 20 grep -q ready "$work/box.out" || fail "the password box did not open"
read -r qx qy qw qh <<<"$(p client E2EPasswordBox -)"
click_at $((qx + 100)) $((qy + 30))
before=$(requests)
xdotool type --delay 30 'My secret is here.'
wait_log "跳过: 安全字段(密码框)"
sleep 1.5
[ "$(requests)" = "$before" ] || fail "text of the password box was sent"
logtext | grep -F 'My secret' && fail "text of the password box reached the log"
p close E2EPasswordBox - >/dev/null
wait "$box_pid" 2>/dev/null
box_pid=""
in_time

# --- 5. fade on a key, close button ----------------------------------------
step "5 a key pressed in notepad fades the bubble"
focus_notepad
xdotool key ctrl+End
before=$(requests)
xdotool type --delay 30 ' They was late.'
wait_requests $((before + 1))
until_ok 10 bubble_visible || fail "no bubble for the second sentence"
shot 5-before-key
xdotool key Right
# Well before the 10 s display time: the key faded it.
until_ok 3 bubble_hidden || fail "the bubble did not fade after a key"

step "5 the close button hides the bubble"
before=$(requests)
xdotool type --delay 30 ' He have two cats.'
wait_requests $((before + 1))
until_ok 10 bubble_visible || fail "no bubble for the third sentence"
shot 5-before-close
click_control NimbraBubble - 5004
until_ok 3 bubble_hidden || fail "the close button did not hide the bubble"
in_time

# --- 6. tray Exit ----------------------------------------------------------
step "6 tray Exit"
expect_running=0
tray_choose 1 30 45 grep -q '^exit ' "$work/run$runs.out" || fail "the tray's Exit did not end the program"
wait_exit 10
[ "$status" = 0 ] || fail "exit status $status"
last=$(logtext | tail -n1)
[ "$last" = "状态栏菜单：退出。" ] || fail "the log's last line is \"$last\""
kill "$notepad_pid" 2>/dev/null
notepad_pid=""
until_ok 15 no_tray_window || true

# --- 7. settings-only mode --------------------------------------------------
step "7 --config opens only the settings window"
lines_before=$(logtext | wc -l)
start_nimbra 3 --config
until_ok 30 settings_visible || fail "no settings window"
sleep 0.5
shot 7-config
# No bubble window of this process (one of the ended run may linger a moment).
bubble_win=$(p window NimbraBubble -)
grep -q " pid=$win_pid " <<<"$bubble_win " && fail "the settings-only mode made a bubble: $bubble_win"
tray_window && fail "the settings-only mode added a tray icon"
logtext | tail -n +$((lines_before + 1)) | grep -qF "nimbra 已启动：" && fail "the settings-only mode ran the normal start"
wait_log "配置文件: " 3

step "7 Save ends the settings-only mode"
read -r cx cy cw ch <<<"$(p client - 'nimbra \u8bbe\u7f6e')"
click_at $((cx + 280)) $((cy + ch - 12 - 14))
wait_exit 15
[ "$status" = 0 ] || fail "exit status $status"
tail2=$(logtext | tail -n2)
sed -n 1p <<<"$tail2" | grep -q '^已保存: .*config\.json$' || fail "no \"已保存:\" line: $tail2"
[ "$(sed -n 2p <<<"$tail2")" = "配置已更新，重新运行 nimbra 生效。" ] || fail "the last line is not the closing line: $tail2"

step_name="done"
echo "e2e: all steps passed in $((SECONDS - started)) s (prefix set-up aside)"
