#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the archive window's tools under a
# virtual X server of its own with a window manager (openbox), driving the
# program with xdotool as a person would:
#   docs/pending-edit.png     textures\armor\iron with changes not saved: a
#                             file added, one replaced, one renamed, the
#                             title starting with *
#   docs/verify-damaged.png   File > Verify over an archive with a damaged
#                             entry: the list of what is damaged
#   docs/compare-archives.png File > Compare with archive... between two
#                             versions of a mod's archive: added, removed,
#                             changed and same paths, Same ticked
#   bench/ui/take_archive_tools_screenshots.sh BUILD_DIR [DISPLAY_NUMBER]
# BUILD_DIR must hold the benchmarks (-DPELKRAN_BUILD_BENCH=ON) for
# make_sample_archive (and pelkran-cli). Needs xvfb, openbox, xdotool and imagemagick; only
# the X server and window manager it started are stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
display=":${2:-57}"
source "$root/bench/ui/screen-session.sh"
cli="$build/src/cli/pelkran-cli"

"$build/bench/ui/make_sample_archive" "$work/sample.bsa"
# make_sample_archive's names do not match its made-up hashes and its
# textures are not DDS files: edit writes the hashes from the names, and
# leaves one texture besides the damaged sound, two reasons to list.
"$build/bench/ui/make_sample_archive" --damaged "$work/made.bsa"
"$cli" edit "$work/made.bsa" --output "$work/damaged.bsa" \
  --remove 'textures\landscape' --remove 'textures\armor\steel' \
  --remove 'textures\armor\iron\*_n.dds' --remove 'textures\armor\iron\b*' \
  --remove 'textures\armor\iron\h*' --remove 'textures\armor\iron\c*' >/dev/null
# What is added to textures\armor\iron: a file the archive lacks and one
# at a path it holds.
mkdir -p "$work/new"
head -c 120000 /dev/urandom >"$work/new/cuirass_g.dds"
head -c 260000 /dev/urandom >"$work/new/helmet.dds"

# Two versions of a mod's archive, packed from its folder: the second
# drops a file, adds one and changes two (one at the same size).
mod="$work/Northern Keep Armory"
mkdir -p "$mod/meshes/armor/keep" "$mod/textures/armor/keep" "$mod/sound/fx/keep"
for piece in cuirass helmet boots gauntlets; do
  { yes "vertex $piece 0.25 0.5 0.75" || true; } | head -c 200000 >"$mod/meshes/armor/keep/$piece.nif"
  head -c 90000 /dev/urandom >"$mod/textures/armor/keep/${piece}_d.dds"
done
head -c 40000 /dev/urandom >"$mod/sound/fx/keep/forge.wav"
"$cli" pack "$mod" "$work/Northern Keep Armory 1.0.bsa" >/dev/null
rm "$mod/sound/fx/keep/forge.wav"
head -c 50000 /dev/urandom >"$mod/sound/fx/keep/anvil.wav"
head -c 90000 /dev/urandom >"$mod/textures/armor/keep/helmet_d.dds"
{ yes "vertex boots 0.25 0.5 0.75 0.1" || true; } | head -c 230000 >"$mod/meshes/armor/keep/boots.nif"
"$cli" pack "$mod" "$work/Northern Keep Armory 1.1.bsa" >/dev/null

start_screen 1280x900
start_pelkran

open_archive() {
  xdotool key --window "$main" alt+f; sleep 0.4; xdotool key o; sleep 1.2
  xdotool key ctrl+a BackSpace
  xdotool type --delay 5 "$1"; xdotool key Return; sleep 1.5
}

# A file picked in the dialog File > Add file... opens.
add_file() {
  xdotool key --window "$main" alt+f; sleep 0.4; xdotool key i; sleep 1.2
  xdotool key ctrl+a BackSpace
  xdotool type --delay 5 "$1"; xdotool key Return; sleep 1
}

# ---- A pending edit ----
open_archive "$work/sample.bsa"
# The tree has the keyboard: down to textures, open it, armor, open it,
# iron, Enter lists it.
xdotool key Down Down Down Down Down Right Down Right Down Return; sleep 0.8
add_file "$work/new/cuirass_g.dds"
add_file "$work/new/helmet.dds"
# To the list, its last file (Shield.dds), F2 and a new name.
xdotool key Tab; sleep 0.3
xdotool key End; sleep 0.3
xdotool key F2; sleep 0.8
xdotool key ctrl+a; xdotool type --delay 5 "shield_iron.dds"; xdotool key Return; sleep 0.8
echo "main window title: $(xdotool getwindowname "$main")"
shoot_frame "$main" pending-edit.png 20 20
# Back to the archive as it is on disk.
xdotool key --window "$main" ctrl+z ctrl+z ctrl+z; sleep 0.5

# ---- Verify ----
open_archive "$work/damaged.bsa"
xdotool key --window "$main" alt+f; sleep 0.4; xdotool key v; sleep 3
verify=$(xdotool search --sync --name "^Verify: " | head -1)
echo "verify title: $(xdotool getwindowname "$verify")"
shoot_frame "$verify" verify-damaged.png 20 20
xdotool key Escape; sleep 0.5

# ---- Compare with archive ----
open_archive "$work/Northern Keep Armory 1.0.bsa"
xdotool key --window "$main" alt+f; sleep 0.4; xdotool key m; sleep 1.2
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "$work/Northern Keep Armory 1.1.bsa"; xdotool key Return; sleep 3
diff=$(xdotool search --sync --name "^Compare .* with " | head -1)
echo "compare title: $(xdotool getwindowname "$diff")"
xdotool windowactivate --sync "$diff"; sleep 0.3
# Same is off at first: Alt+S ticks it.
xdotool key alt+s; sleep 0.5
shoot_frame "$diff" compare-archives.png 20 20
