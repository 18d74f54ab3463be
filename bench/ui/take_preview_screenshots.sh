#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the preview under a virtual X server of
# its own with a window manager (openbox), one scene at a time, each shown
# by preview_scene from sample files it writes:
#   docs/preview-alpha.png    a texture with alpha over the checkerboard
#   docs/preview-normal.png   a two-channel normal map, blue rebuilt
#   docs/preview-cube.png     a cube map as the six faces in a cross
#   docs/preview-string-table.png  a string table
#   docs/preview-text.png     a script's text
#   docs/preview-compare.png  a Data folder's loose texture against a mod's
#                             version, the difference shown
#   docs/preview-mesh.png     a textured mesh (drawn with Mesa's software
#                             renderer)
#   docs/preview-mesh-textures.png  its textures, one missing
#   docs/preview-mesh-compare.png   a loose mesh against a mod's version
#   bench/ui/take_preview_screenshots.sh BUILD_DIR [DISPLAY_NUMBER]
# SCENES (e.g. "mesh mesh-compare") takes only those.
# BUILD_DIR must hold the benchmarks (-DPELKRAN_BUILD_BENCH=ON) for
# preview_scene. Needs xvfb, openbox, xdotool and imagemagick; only the
# processes it started are stopped at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
display=":${2:-55}"
source "$root/bench/ui/screen-session.sh"

start_screen 1280x900

shoot() { # SCENE WINDOW_TITLE_PATTERN
  local scene=$1 pattern=$2 dir="$work/$1"
  if [ -n "${SCENES:-}" ] && [[ " $SCENES " != *" $scene "* ]]; then return; fi
  mkdir -p "$dir"
  "$build/bench/ui/preview_scene" "$scene" "$dir" & local pid=$!
  for _ in $(seq 100); do [ -e "$dir/ready" ] && break; sleep 0.2; done
  local wid frame
  wid=$(xdotool search --sync --name "$pattern" | tail -1)
  frame=$(xwininfo -tree -id "$wid" | awk '/Parent window id/{print $4}')
  read -r fx fy fw fh < <(place "$frame")
  xdotool mousemove 1270 890
  sleep 0.5
  import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$root/docs/preview-$scene.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "written: docs/preview-$scene.png ($(xdotool getwindowname "$wid" 2>/dev/null || echo gone))"
}
export LIBGL_ALWAYS_SOFTWARE=1
for scene in alpha normal cube string-table text mesh mesh-textures; do
  shoot "$scene" "Pelkran by Vostrel"
done
shoot compare "^Compare versions of "
shoot mesh-compare "^Compare versions of "
