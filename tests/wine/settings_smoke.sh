#!/usr/bin/env bash
# The settings window under Wine on a private Xvfb display:
#   settings_smoke.sh <settings_smoke.exe> [artifact folder]
# Makes a temporary folder holding the record (config.json), runs the program
# there, answers each of its "STEP" lines as a user would (mouse clicks on
# tabs and buttons, the provider list chosen with the keyboard, typing), saves
# screenshots into the artifact folder and checks them: the portal QR codes
# decode with zbarimg to the portal address, and the Chinese labels render as
# distinct glyphs. Fails unless every step passed, the saved file holds the
# typed values, and the program ended with status 0.
# Uses $WINEPREFIX when set (and leaves it in place); otherwise makes a
# throwaway prefix with scripts/wine-prefix and removes it afterwards.
set -uo pipefail
exe=${1:?usage: settings_smoke.sh <settings_smoke.exe> [artifact folder]}
exe=$(realpath "$exe")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
art=${2:-$root/artifacts/wine}
mkdir -p "$art"
rm -f "$art"/settings_smoke*
deadline=$((SECONDS + 100))

need_tools settings_smoke Xvfb xdotool wine wineserver import convert compare zbarimg

harness_work settings-smoke
prog_pid=""

cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  harness_stop_display
  [ -f "$work/out.log" ] && cp "$work/out.log" "$art/settings_smoke.log"
  [ -s "$work/err.log" ] && cp "$work/err.log" "$art/settings_smoke.err.log"
  [ -f "$work/record/config.json" ] && cp "$work/record/config.json" "$art/settings_smoke-config.json"
  harness_remove_work
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() { echo "settings_smoke: $*"; [ -f "$work/out.log" ] && cat "$work/out.log"; exit 1; }

harness_prefix || fail "cannot create a Wine prefix"

# The record: the service chosen (the default), 4 s bubble time, 0.35 s wait.
mkdir -p "$work/record"
printf '{\n  "bubble_show_ms": 4000,\n  "select_debounce_ms": 350\n}' >"$work/record/config.json"

harness_display compositor || fail "Xvfb did not start"

shot() { import -window root "$art/settings_smoke-$1.png" 2>/dev/null || fail "no screenshot $1"; }

: >"$work/out.log"
(cd "$work/record" && exec wine "$exe") >"$work/out.log" 2>"$work/err.log" &
prog_pid=$!

# The STEP line of a step, and one named "x y w h" rectangle or value from it.
step_line() { tr -d '\r' <"$work/out.log" | grep -E "^STEP $1( |$)" | tail -n1; }
field() {  # field <step> <name>: the words after the name, up to the next " ; "
  step_line "$1" | sed 's/^STEP [^ ]* //' | tr ';' '\n' | sed 's/^ *//; s/ *$//' |
    awk -v n="$2" '$1 == n { $1 = ""; sub(/^ /, ""); print }'
}
click_in() {  # click_in <step> <name>: a left click in the middle of a rectangle
  local x y w h
  read -r x y w h <<<"$(field "$1" "$2")"
  [ -n "${h:-}" ] || fail "no rectangle $2 in step $1"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) sleep 0.1 click 1
}
crop() {  # crop <screenshot> <x y w h> <out> [margin]
  local x y w h m=${4:-0}
  read -r x y w h <<<"$2"
  convert "$art/settings_smoke-$1.png" -crop $((w + 2 * m))x$((h + 2 * m))+$((x - m))+$((y - m)) +repage "$3"
}
differing() { compare -metric AE "$1" "$2" null: 2>&1 | sed 's/[^0-9.].*//'; }

wait_for '^PASS load' 60
wait_for '^STEP service'
shot service
click_in service qrButton
wait_for '^PASS service'

wait_for '^STEP qr-on'
sleep 0.3
shot qr
portal=$(field qr-on portal)
crop qr "$(field qr-on zoom)" "$work/zoom.png" 10
got=$(zbarimg -q --raw "$work/zoom.png" 2>/dev/null | tr -d '\r')
[ "$got" = "$portal" ] || fail "QR-code window decodes to \"$got\", not \"$portal\""
crop qr "$(field qr-on qrImage)" "$work/small.png" 6
convert "$work/small.png" -filter point -resize 400% "$work/small4.png"
small=$(zbarimg -q --raw "$work/small4.png" 2>/dev/null | tr -d '\r')
[ "$small" = "$portal" ] || fail "small QR code decodes to \"$small\", not \"$portal\""
echo "QR both views decode to $portal"
click_in qr-on qrButton
wait_for '^PASS qr-on'

wait_for '^STEP tab-basic'
click_in tab-basic basicTabButton
wait_for '^PASS tab-basic'

wait_for '^STEP type-bubble'
shot basic
# Chinese labels: each differs from an empty stretch of the window (something
# is drawn) and the two differ from each other (their first four characters
# are different glyphs, not the same missing-glyph boxes).
crop basic "$(field type-bubble bubbleTimeLabel)" "$work/label1.png"
crop basic "$(field type-bubble popupWaitLabel)" "$work/label2.png"
crop basic "$(field type-bubble empty)" "$work/empty.png"
d1=$(differing "$work/label1.png" "$work/empty.png")
d2=$(differing "$work/label2.png" "$work/empty.png")
d12=$(differing "$work/label1.png" "$work/label2.png")
echo "Chinese labels: ink ${d1:-?} and ${d2:-?} pixels, ${d12:-?} pixels apart"
[ "${d1%.*}" -gt 40 ] && [ "${d2%.*}" -gt 40 ] && [ "${d12%.*}" -gt 40 ] ||
  fail "Chinese labels do not render as distinct glyphs (ink $d1, $d2; apart $d12)"
click_in type-bubble bubbleTimeField
xdotool key End
for _ in 1 2 3 4 5 6; do xdotool key BackSpace; done
xdotool type --delay 40 '2.5'
wait_for '^PASS type-bubble'

wait_for '^STEP tab-llm'
click_in tab-llm llmTabButton
wait_for '^PASS tab-llm'

wait_for '^STEP provider'
# The list opens on the click; Down moves to the next entry, Return takes it.
click_in provider providerPopup
sleep 0.3
xdotool key Down sleep 0.2 key Return
wait_for '^PASS provider'

wait_for '^STEP type-key'
shot provider
click_in type-key apiKeyField
xdotool type --delay 40 'sk-wine-test-123'
wait_for '^PASS type-key'

wait_for '^STEP save'
click_in save saveButton
wait_for '^PASS save'
wait_for '^DONE ok'
wait_exit_ok
# The file as the next start will read it.
for want in '"api_key": "sk-wine-test-123"' '"bubble_show_ms": 2500' '"select_debounce_ms": 350'; do
  grep -qF "$want" "$work/record/config.json" || fail "saved file lacks $want"
done
cat "$work/out.log"
echo "settings_smoke: all steps passed"
