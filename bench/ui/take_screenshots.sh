#!/usr/bin/env bash
# Takes the README's screenshots of the window program under a virtual X
# server, driving it with xdotool as a person would.
#   bench/ui/take_screenshots.sh BUILD_DIR
# Needs xvfb, xdotool and imagemagick; writes into docs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/ui/make_sample_archive" "$work/sample.bsa"
mkdir -p "$work/out"

cat >"$work/drive.sh" <<SCRIPT
set -euo pipefail
export HOME="$work" XDG_RUNTIME_DIR="$work"
"$build/src/app/pelkran" & pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
wid=\$(xdotool search --sync --name "Pelkran by Vostrel" | head -1)
sleep 1
eval \$(xdotool getwindowgeometry --shell \$wid)
click() { xdotool mousemove \$((X + \$1)) \$((Y + \$2)) click \${3:-1}; sleep \${4:-0.4}; }

# File > Open, type the archive's path.
click 20 10; click 40 28 1 1.5
xdotool type --delay 10 "$work/sample.bsa"; xdotool key Return; sleep 1.5
# Expand textures and armor, click iron, select two files.
click 29 64; click 48 82; click 110 100 1 0.6
click 400 45 1 0.1
xdotool mousemove \$((X + 400)) \$((Y + 81)) keydown ctrl click 1 keyup ctrl; sleep 0.3
xdotool mousemove \$((X + 600)) \$((Y + 400)); sleep 0.3
import -window \$wid "$root/docs/main-window.png"

# Select sound, right-click it, "Extract with subfolders", name the output
# folder, Extract; shoot while the run goes on.
click 80 172 1 0.6
click 80 172 3 0.6
click 120 206 1 1
main="\${WIDTH}x\${HEIGHT}+\${X}+\${Y}"
ewid=\$(xdotool search --name "^Extract\$" | head -1)
eval \$(xdotool getwindowgeometry --shell \$ewid)
click 150 41 1 0.2
xdotool type --delay 5 "$work/out"
click 213 132 1 0.1
import -window root -crop "\$main" +repage "$root/docs/extract-dialog.png"
SCRIPT
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh"
echo "written: docs/main-window.png docs/extract-dialog.png"
