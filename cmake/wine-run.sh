#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Windows build's programs under Wine (Debian's wine64).
#
#   wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...]   run one program
#   wine-run.sh [--prefix DIR] --start                 make the prefix, start a wineserver that stays
#   wine-run.sh [--prefix DIR] --stop                  stop that wineserver
#
# --start and --stop end every Wine program that runs in the prefix: two test
# runs (or a test run and windows/same-output.py) must not share one.
#
# ctest starts every test program through this script (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR); the test suite's first and last tests are
# --start and --stop, so that one wineserver serves the whole run and no
# program pays for starting one (--start's server ends 10 minutes after its
# last program at the latest). The prefix (DIR, else $WINEPREFIX, else
# ~/.cache/pe32-survey/wine) is made on first use, once, under a lock.
# Without --start, a server is started that ends 10 seconds after its last
# program ($PE32_WINESERVER_PERSIST).
set -u
wine_dir=${PE32_WINE_DIR:-/usr/lib/wine}
prefix=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/pe32-survey/wine}
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
# Wine takes only an absolute prefix.
case "$prefix" in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
export WINEPREFIX=$prefix
export WINEDEBUG=${PE32_WINEDEBUG:--all}
# No Mono or Gecko installers when the prefix is made, and no windows.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

for tool in wine64 wineserver; do
  if [ ! -x "$wine_dir/$tool" ]; then
    echo "wine-run.sh: $wine_dir/$tool not found (apt-get install wine64)" >&2
    exit 127
  fi
done

# The server's standard streams go nowhere: a server that held the output
# pipe of a test or of the build open would keep its reader waiting.
server() { "$wine_dir/wineserver" "$@" </dev/null >/dev/null 2>&1; }

# Starts a server unless one runs; a new one also starts Wine's session (its
# services and desktop process) here, with no streams of the caller's, which
# the session's processes would otherwise keep open as long as they run.
ensure_server() {
  if server -p"$1"; then
    "$wine_dir/wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1
  fi
  return 0
}

make_prefix() {
  [ -e "$WINEPREFIX/.pe32-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.pe32-ready" ]; then
      server -p60
      "$wine_dir/wine64" wineboot --init </dev/null >/dev/null 2>&1 || exit 1
      # A program that crashes ends at once, with its exception code as its
      # exit status, instead of waiting for a debugger: the debugger named
      # here does not exist.
      "$wine_dir/wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /t REG_SZ /d pe32-no-debugger /f </dev/null >/dev/null 2>&1 || exit 1
      touch "$WINEPREFIX/.pe32-ready"
    fi
  ) 9>"$WINEPREFIX.lock" || { echo "wine-run.sh: could not make the prefix $WINEPREFIX" >&2; exit 1; }
}

case "${1:-}" in
  --start)
    make_prefix
    server -k  # a server left from the build's test discovery ends sooner
    ensure_server 600
    exit 0 ;;
  --stop)
    server -k
    exit 0 ;;
  "")
    echo "usage: wine-run.sh [--prefix DIR] PROGRAM.exe [ARGS...] | --start | --stop" >&2
    exit 2 ;;
esac

make_prefix
ensure_server "${PE32_WINESERVER_PERSIST:-10}"
exec "$wine_dir/wine64" "$@"
