#!/usr/bin/env bash
# Takes the README's screenshots in a real X server (Xvfb): the window at start
# and after a search, at the ordinary scale and at twice the scale
# (QT_SCALE_FACTOR=2), each from a fresh start with no files of its own.
#   tools/screenshot.sh build/zhilan docs     a build: run from a copy of it
#   tools/screenshot.sh /usr/bin/zhilan docs  an installed copy: run where it
#                                             is, in a fresh home directory
set -euo pipefail
program=$(realpath "$1")
out=$(realpath "${2:-docs}")
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "needs Xvfb, xdotool and ImageMagick (apt-get install xvfb xdotool imagemagick)" >&2
    exit 1
  }
done
work=$(mktemp -d)
app='' xvfb=''
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

# shoot SCALE SUFFIX: starts the program at that scale, takes the window at
# start and after a search for 黄鹤楼, and ends it. Each scale gets an X server
# of its own: the keys xdotool maps for the Chinese characters once are not
# read right by a second program on the same server.
shoot() {
  local scale=$1 suffix=$2 run="$work/run$1" display=$((96 + $1))
  export DISPLAY=":$display"
  Xvfb "$DISPLAY" -screen 0 1700x1300x24 >/dev/null 2>&1 & xvfb=$!
  for _ in $(seq 50); do
    [ -S "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
  mkdir -p "$run/home"
  if [ -x "$(dirname "$program")/../libexec/zhilan/zhilan-script" ]; then
    start=("$program")
  else
    cp "$program" "$run/zhilan"
    # The script helper that reads the server's replies sits beside the program.
    helper="$(dirname "$program")/zhilan-script"
    [ -x "$helper" ] && cp "$helper" "$run/"
    start=("$run/zhilan")
  fi
  (cd "$run" && HOME="$run/home" XDG_DATA_HOME='' QT_SCALE_FACTOR="$scale" \
    "${start[@]}" >/dev/null 2>&1) & app=$!
  sleep 6
  # The window stands at 50, 50 and measures 760 x 550 in its own pixels.
  local geometry="$((760 * scale))x$((550 * scale))+$((50 * scale))+$((50 * scale))"
  import -window root -crop "$geometry" +repage "$out/window$suffix.png"
  xdotool mousemove $((400 * scale)) $((150 * scale)) click 1
  # Typed too soon after the click, the characters can miss the box.
  sleep 1
  xdotool type --delay 150 "黄鹤楼"
  sleep 0.5
  xdotool key Return
  sleep 3
  import -window root -crop "$geometry" +repage "$out/window-search$suffix.png"
  # The exit button, so the next start is not taken for a second copy.
  xdotool mousemove $((785 * scale)) $((65 * scale)) click 1
  wait "$app" || true
  kill "$xvfb"
  wait "$xvfb" || true
  app='' xvfb=''
}
shoot 1 ''
shoot 2 '-scale2'
