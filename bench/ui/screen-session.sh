# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the screenshot scripts: a virtual X server of their own with a
# window manager (openbox), a home folder of their own, and what they need
# to find and photograph windows. Before sourcing, set root, build and
# display; afterwards work is a scratch folder, removed at exit together
# with every process started through started().
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
started() { pids+=("$1"); }

# Starts the X server (SIZE such as 1280x900) and the window manager, with
# the environment pointing into the scratch folder.
start_screen() {
  export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/.config" DISPLAY="$display"
  Xvfb "$display" -screen 0 "${1}x24" -nolisten tcp & started $!
  sleep 1
  openbox & started $!
  sleep 1
}

# Starts the program; main is then its window.
start_pelkran() {
  "$build/src/app/pelkran" & started $!
  main=$(xdotool search --sync --name "^Pelkran by Vostrel" | head -1)
  sleep 1
}

# Where a window lies on the screen: X Y W H.
place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                          /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# Photographs WINDOW's frame as the window manager draws it, title bar
# included, into docs/NAME; the pointer is moved to POINTER_X POINTER_Y
# relative to the frame's far corner first, out of the picture.
shoot_frame() { # WINDOW NAME POINTER_DX POINTER_DY
  local frame fx fy fw fh
  frame=$(xwininfo -tree -id "$1" | awk '/Parent window id/{print $4}')
  read -r fx fy fw fh < <(place "$frame")
  xdotool mousemove $((fx + fw + $3)) $((fy + fh + $4))
  sleep 0.3
  import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$root/docs/$2"
  echo "written: docs/$2"
}
