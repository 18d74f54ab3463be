#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
source "$root/bench/ui/screen-session.sh"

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

start_screen 1280x900
start_pelkran

# File > Open Data folder... (Ctrl+Shift+O): the folder picker, then the
# options; Alt+M to the instance's box, typed, and Tab on lists its
# profiles.
xdotool key --window "$main" ctrl+shift+o; sleep 1.2
xdotool type --delay 5 "$game/Data"; xdotool key Return; sleep 1.5
dialog=$(xdotool search --sync --name "^Open Data folder$" | head -1)
xdotool key alt+m; sleep 0.3
xdotool type --delay 5 "$instance"; xdotool key Tab; sleep 0.8

shoot_frame "$dialog" data-open-dialog.png 40 40
