#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot of the Data folder view under a virtual X
# server of its own with a window manager (openbox), driving the program
# with xdotool as a person would:
#   docs/data-folder-view.png  a sample Skyrim Special Edition install laid
#                              out as under Proton, opened by File > Open
#                              Data folder...; textures\armor\iron listed,
#                              a file whose three sources differ selected
#   bench/ui/take_data_screenshot.sh BUILD_DIR [DISPLAY_NUMBER]
# BUILD_DIR must hold the benchmarks (-DPELKRAN_BUILD_BENCH=ON) for
# make_sample_data_folder. Needs xvfb, openbox, xdotool and imagemagick;
# only the X server and window manager it started are stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
display=":${2:-63}"
source "$root/bench/ui/screen-session.sh"

# Where Steam keeps its games on Linux, below a home folder of its own.
data="$("$build/bench/ui/make_sample_data_folder" "$work/.local/share/Steam")"
start_screen 1280x900
start_pelkran

# File > Open Data folder... (Ctrl+Shift+O): the folder picker, then the
# options, left as they are (the ini files and Plugins.txt are found in the
# Proton prefix beside the game).
xdotool key --window "$main" ctrl+shift+o; sleep 1.2
xdotool type --delay 5 "$data"; xdotool key Return; sleep 1
xdotool key Return; sleep 2
view=$(xdotool search --sync --name "^Data folder: " | head -1)
echo "view title: $(xdotool getwindowname "$view")"
# The tree has the keyboard: down to textures, open it, armor, open it,
# iron, Enter lists it. Then to the list, whose first file is hashed as
# the selection rests on it (its versions agree); down to helmet.dds
# (hashed too: its two versions differ at equal sizes), then up to
# cuirass.dds, whose three sources differ in size.
xdotool key Down Down Down Down Right Down Right Down Return; sleep 0.8
xdotool key Tab; sleep 0.5
xdotool key Down Down Down Down Down; sleep 1
xdotool key Up Up; sleep 1

# The view's frame as the window manager draws it, title bar included.
shoot_frame "$view" data-folder-view.png -5 20
