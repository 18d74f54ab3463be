#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the window program under a virtual X
# server with a window manager (openbox), driving it with xdotool as a
# person would:
#   docs/main-window.png     an archive open, a folder listed, two files selected
#   docs/extract-dialog.png  a folder run that met a damaged entry, its closing box
#   docs/long-error.png      a load error naming a long path, its details open
#   docs/search-results.png  the find bar over the list, the files that match
#   bench/ui/take_screenshots.sh BUILD_DIR
# Needs xvfb, openbox, xdotool and imagemagick; writes into docs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/ui/make_sample_archive" --damaged "$work/sample.bsa"
mkdir -p "$work/out"
# Something that is not an archive, deep in folders with long names.
long="$work/Exported_game_data_from_the_second_backup_drive/unpacked_archives_for_review"
mkdir -p "$long"
head -c 5000 /dev/urandom >"$long/Interface_and_sound_effects_of_the_northern_keep_v2.bsa"

cat >"$work/drive.sh" <<SCRIPT
set -euo pipefail
# A home of its own: no settings left by an earlier run change the window.
export HOME="$work" XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/.config"
openbox & wm=\$!
sleep 1
"$build/src/app/pelkran" & pid=\$!
trap 'kill \$pid \$wm 2>/dev/null || true' EXIT
wid=\$(xdotool search --sync --name "^Pelkran by Vostrel" | head -1)
sleep 1
echo "main window title: \$(xdotool getwindowname \$wid)"
# Where a window lies on the screen: X Y W H.
place() {
  xwininfo -id "\$1" | awk '/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4}
                            /Width:/{w=\$2} /Height:/{h=\$2} END{print x, y, w, h}'
}
# The main window's frame as the window manager draws it, title bar
# included, with whatever lies over it.
frame=\$(xwininfo -tree -id \$wid | awk '/Parent window id/{print \$4}')
shoot() {
  read -r fx fy fw fh < <(place \$frame)
  import -window root -crop "\${fw}x\${fh}+\${fx}+\${fy}" +repage "\$1"
}
open_archive() {
  xdotool key --window \$wid alt+f; sleep 0.4; xdotool key o; sleep 1.2
  xdotool type --delay 5 "\$1"; xdotool key Return; sleep 1.5
}

open_archive "$work/sample.bsa"
read -r X Y WIDTH HEIGHT < <(place \$wid)
# The tree has the focus: down to textures, open it, down to armor, open
# it, down to iron, Enter lists it.
xdotool key Down Down Down Down Down Right Down Right Down Return; sleep 0.8
# Select two files: a click, then a Ctrl+click two rows below.
xdotool mousemove \$((X + 400)) \$((Y + 60)) click 1; sleep 0.3
xdotool mousemove \$((X + 400)) \$((Y + 96)) keydown ctrl click 1 keyup ctrl; sleep 0.3
xdotool mousemove \$((X + 600)) \$((Y + 420)); sleep 0.5
shoot "$root/docs/main-window.png"

# Find by Ctrl+F: every file whose path holds "iron", with its folder.
xdotool key ctrl+f; sleep 0.5
xdotool type --delay 60 "iron"; sleep 1.2
xdotool mousemove \$((X + 600)) \$((Y + 420)); sleep 0.3
shoot "$root/docs/search-results.png"
xdotool key Escape; sleep 0.5

# sound\\fx\\ui holds a damaged entry. Back to the tree, up to armor and
# textures, closing them, up to sound, open it, fx, open it, ui; its
# context menu by the keyboard, "Extract folder".
xdotool key shift+Tab; sleep 0.3
xdotool key Left Left Up Left Up Right Down Right Down Return; sleep 0.6
xdotool key Menu; sleep 0.6; xdotool key e; sleep 1
ewid=\$(xdotool search --name "^Extract\\\$" | head -1)
echo "extraction dialog title: \$(xdotool getwindowname \$ewid)"
xdotool type --delay 5 "$work/out"
xdotool key Tab Tab space; sleep 2
box=\$(xdotool getactivewindow)
echo "box title: \$(xdotool getwindowname \$box)"
# The box opens over the dialog; moved below it, both can be read.
read -r dx dy dw dh < <(place \$ewid)
read -r bx by bw bh < <(place \$box)
xdotool windowmove \$box \$((dx + (dw - bw) / 2)) \$((dy + dh + 30)); sleep 0.5
shoot "$root/docs/extract-dialog.png"
xdotool key Return; sleep 0.5
xdotool key Escape; sleep 0.5

open_archive "$long/Interface_and_sound_effects_of_the_northern_keep_v2.bsa"
# Open the box's details: Tab to "Show Details...", Space.
xdotool key Tab space; sleep 0.8
shoot "$root/docs/long-error.png"
xdotool key Return; sleep 0.3
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
echo "written: docs/main-window.png docs/search-results.png docs/extract-dialog.png docs/long-error.png"
