#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets it:
#   tools/package-check.sh [BUILD]
# lintian, desktop-file-validate, appstreamcli and systemd-analyze look at it;
# apt-get installs it into this machine; the installed zhilan-server serves the
# installed demo bank on loopback and the installed zhilan, started offscreen
# as its desktop entry starts it in a fresh home directory, writes its files
# into its data directory and stores an update through the installed script
# helper; then apt-get purges it and nothing it installed may be left.
# Installing needs root or sudo. The program runs as the user who runs this,
# and uses the program's single-instance name: no other copy may run meanwhile.
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "package-check: installing the package needs root or sudo (PACKAGE_CHECK=0 skips this check)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
server_pid='' program_pid='' installed='' aside=''
cleanup() {
  [ -n "$aside" ] && mv "$aside" "$build/zhilan-script"
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  # A check that failed half-way still leaves the machine as it found it.
  [ -n "$installed" ] && "${as_root[@]}" apt-get purge -y -q zhilan >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package-check: $*" >&2
  exit 1
}
step() { echo "== $*"; }

step "building the package"
cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
deb=$(ls -t "$build"/zhilan_*_"$(dpkg --print-architecture)".deb | head -n 1)
echo "$deb"

step "lintian"
lintian --fail-on error "$deb"

step "desktop entry, AppStream metadata"
dpkg-deb -x "$deb" "$work/tree"
desktop=$(ls "$work"/tree/usr/share/applications/*.desktop)
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$work"/tree/usr/share/metainfo/*.metainfo.xml

step "installing with apt-get"
if dpkg-query -W -f='${db:Status-Status}' zhilan 2>/dev/null | grep -q installed; then
  "${as_root[@]}" apt-get purge -y -q zhilan >/dev/null
fi
# What of the package's paths is there before it comes: only the rest must go
# with it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/files"
while read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/files" >"$work/there-before"
installed=yes
"${as_root[@]}" apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install failed"
}

step "systemd-analyze verify"
systemd-analyze verify /usr/lib/systemd/system/zhilan-server.service

step "the installed server on the installed demo bank"
/usr/bin/zhilan-server --bank /usr/share/zhilan/demo.mdb --pictures /usr/share/zhilan/pictures \
  --port 0 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/server.out" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; fail "the server ended"; }
  sleep 0.1
done
server=$(sed -n 's/^listening on //p' "$work/server.out")
[ -n "$server" ] || fail "the server did not listen"
echo "$server"

step "the installed program, started as its desktop entry starts it, in a fresh home"
# A program of this build falls back on the build's own script helper; the
# installed one must find the installed helper, so the build's is put aside.
if [ -e "$build/zhilan-script" ]; then
  aside="$work/zhilan-script"
  mv "$build/zhilan-script" "$aside"
fi
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
home="$work/home"
mkdir -p "$home"
mkfifo "$work/input"
# The environment of a first login: nothing of this shell's, the program
# found on the PATH.
env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  ZHILAN_SERVER="$server" ZHILAN_TEST_CHANNEL=1 \
  $exec_line <"$work/input" >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
exec 3>"$work/input"

# Waits for a line the program writes, or fails with what it wrote.
await() {
  for _ in $(seq 600); do
    grep -qxF "$1" "$work/program.out" && return 0
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/program.out" "$work/program.err" >&2
  fail "the program never wrote \"$1\" (is another copy of zhilan running for this user?)"
}
server_count=$(sqlite3 -readonly /usr/share/zhilan/demo.mdb "select count(*) from study")
# The counts: the carried bank's beside the server's.
for _ in $(seq 600); do
  local_count=$(sed -n "s|^status:本地:\([0-9]*\)条/网络:${server_count}条\$|\1|p" "$work/program.out")
  [ -n "$local_count" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$local_count" ]; then
  cat "$work/program.out" "$work/program.err" >&2
  fail "the program never showed the counts with the server's ${server_count} questions"
fi
echo "counts: $local_count here, $server_count on the server"
# The update button is shown just after the counts; a click before is refused.
for _ in $(seq 50); do
  echo "click 图形按钮3" >&3
  sleep 0.2
  grep -qxF "clicked:图形按钮3" "$work/program.out" && break
done
await "status:更新完成$((server_count - local_count))条试题"
await "status:本地:${server_count}条/网络:${server_count}条"
echo "click 图形按钮1" >&3
wait "$program_pid" || fail "the program ended with $?"
program_pid=''

data="$home/.local/share/zhilan"
[ -f "$data/index.html" ] || fail "no index.html in $data"
stored=$(sqlite3 "$data/study.mdb" "select count(*) from study")
[ "$stored" -eq "$server_count" ] || fail "$data/study.mdb holds $stored questions, not $server_count"
for file in index.html study.mdb; do
  [ ! -e "/usr/bin/$file" ] || fail "the installed program wrote /usr/bin/$file"
done
echo "$data: index.html, study.mdb with $stored questions"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=''
if [ -n "$aside" ]; then
  mv "$aside" "$build/zhilan-script"
  aside=''
fi

step "purging with apt-get"
"${as_root[@]}" apt-get purge -y -q zhilan >/dev/null
installed=''
left=()
while read -r path; do
  if [ -e "$path" ] && ! grep -qxF "$path" "$work/there-before"; then left+=("$path"); fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left after purging: ${left[*]}"
echo "package-check: all passed"
