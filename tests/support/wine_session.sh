#!/bin/sh
# SPDX-License-Identifier: MIT
# One wine session for a run of the Windows build's tests (ctest's fixture
# "wine", tests/CMakeLists.txt).
#
#   wine_session.sh start|stop
#
# Why: the first Windows program started in a wine session also starts
# wine's own service processes (services.exe, winedevice.exe, plugplay.exe,
# rpcss.exe, ...), and they inherit that program's standard error. Under
# ctest that is the pipe of one test, which ctest reads to its end: the
# test is finished only when the last of those processes has gone, that is
# when the session ends. With a session that ends a few seconds after its
# last program (wine's default) that stalls one test slot for the whole run,
# and a program started just as the server leaves loses its connection
# ("recvmsg: Connection reset by peer"); with a persistent server the test
# never finishes (it hangs until its timeout). So the session is started
# here, before any test: a persistent server, and the services started by a
# program whose standard streams are /dev/null; every test then finds them
# running. "stop" ends the session (the server and every process in it).
set -eu
case "${1:-}" in
  start)
    # A server left by an earlier run (or one about to leave) goes first, so
    # that the one started here is persistent and fresh.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    # The server runs in the prefix, which wineboot fills in below.
    mkdir -p "${WINEPREFIX:-$HOME/.wine}"
    wineserver -p </dev/null >/dev/null 2>&1
    # Creates or updates the prefix and starts the services, none of them
    # holding a stream of ctest's.
    wineboot --init </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
