#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot of File > New archive from folder... under a
# virtual X server of its own with a window manager (openbox), driving the
# program with xdotool as a person would:
#   docs/new-archive.png  the dialog over the window, a mod's folder chosen,
#                         Fallout 4, the archive beside the folder
#   bench/ui/take_pack_screenshot.sh BUILD_DIR [DISPLAY_NUMBER]
# Then packs, and says what the window shows afterwards. Needs xvfb,
# openbox, xdotool and imagemagick; only the X server and window manager
# it started are stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
display=":${2:-64}"
source "$root/bench/ui/screen-session.sh"

# A mod's folder: meshes, a few textures, a sound, and the plugin beside them.
mod="$work/Mods/Northern Keep Armory"
mkdir -p "$mod/meshes/armor/keep" "$mod/textures/armor/keep" "$mod/sound/fx/keep"
for piece in cuirass helmet boots gauntlets; do
  { yes "vertex $piece 0.25 0.5 0.75" || true; } | head -c 200000 >"$mod/meshes/armor/keep/$piece.nif"
  head -c 90000 /dev/urandom >"$mod/textures/armor/keep/${piece}_d.dds"
done
head -c 40000 /dev/urandom >"$mod/sound/fx/keep/forge.wav"
echo plugin >"$mod/Northern Keep Armory.esp"

start_screen 1024x768
start_pelkran

# File > New archive from folder... (Ctrl+N); the source folder has the
# keyboard. Then the game (Fallout 4, two down the list) and the archive.
xdotool key --window "$main" ctrl+n; sleep 1
dialog=$(xdotool search --sync --name "^New archive from folder\$" | head -1)
xdotool windowactivate --sync "$dialog"; sleep 0.5
# Whatever the shortcut's key left in the box goes first.
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "$mod"
xdotool key Tab Tab; sleep 0.2
xdotool key Down Down; sleep 0.3
xdotool key Tab; xdotool type --delay 5 "$work/Mods/Northern Keep Armory - Main.ba2"
sleep 0.5

shoot_frame "$dialog" new-archive.png 40 40

# Pack: the progress dialog, then the new archive in the window and a box
# naming the plugin left out.
xdotool key Return; sleep 3
box=$(xdotool getactivewindow)
echo "after packing: $(xdotool getwindowname "$box"), main window: $(xdotool getwindowname "$main")"
if [ -n "${PACK_SHOT:-}" ]; then
  import -window root "$PACK_SHOT"
  echo "written: $PACK_SHOT"
fi
