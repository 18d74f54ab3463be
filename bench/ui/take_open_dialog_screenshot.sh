#!/usr/bin/env bash
# Takes the README's screenshot of the Open Data folder dialog with a mod
# manager's instance chosen, under a virtual X server of its own with a
# window manager (openbox), driving the program with xdotool:
#   docs/data-open-dialog.png  a small install and a Mod Organizer instance
#                              with three profiles, "Survival" selected
#   bench/ui/take_open_dialog_screenshot.sh BUILD_DIR [DISPLAY_NUMBER]
# Needs xvfb, openbox, xdotool and imagemagick; only the X server, window
# manager and program it started are stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
display=":${2:-64}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A Skyrim Special Edition install as Steam lays it out, and an instance
# beside it.
game="$work/.local/share/Steam/steamapps/common/Skyrim Special Edition"
mkdir -p "$game/Data"
printf 'MZ' >"$game/SkyrimSE.exe"
printf 'TES4\0\0\0\0\1\0\0\0\0\0\0\0' >"$game/Data/Skyrim.esm"
instance="$work/Modding/Skyrim SE"
for profile in Default Survival "Vanilla plus"; do
  mkdir -p "$instance/profiles/$profile"
  printf '+Better Textures\n' >"$instance/profiles/$profile/modlist.txt"
done
mkdir -p "$instance/mods/Better Textures/textures" "$instance/overwrite"
printf '[General]\ngameName=Skyrim Special Edition\nselected_profile=@ByteArray(Survival)\n' \
  >"$instance/ModOrganizer.ini"

export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/.config" DISPLAY="$display"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp & pids+=($!)
sleep 1
openbox & pids+=($!)
sleep 1
"$build/src/app/pelkran" & pids+=($!)
main=$(xdotool search --sync --name "^Pelkran by Vostrel" | head -1)
sleep 1

# File > Open Data folder... (Ctrl+Shift+O): the folder picker, then the
# options; Alt+M to the instance's box, typed, and Tab on lists its
# profiles.
xdotool key --window "$main" ctrl+shift+o; sleep 1.2
xdotool type --delay 5 "$game/Data"; xdotool key Return; sleep 1.5
dialog=$(xdotool search --sync --name "^Open Data folder$" | head -1)
xdotool key alt+m; sleep 0.3
xdotool type --delay 5 "$instance"; xdotool key Tab; sleep 0.8

place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                          /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
frame=$(xwininfo -tree -id "$dialog" | awk '/Parent window id/{print $4}')
read -r fx fy fw fh < <(place "$frame")
xdotool mousemove $((fx + fw + 40)) $((fy + fh + 40))
sleep 0.3
import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$root/docs/data-open-dialog.png"
echo "written: docs/data-open-dialog.png"
