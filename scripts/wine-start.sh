#!/usr/bin/env bash
# Starts the wineserver of WINEPREFIX and Wine's helper services, for the Windows
# tests. The first Wine program of a session starts the services, and they keep
# that program's standard streams: a test program's output pipe would stay open
# after the program ended, and the test runner wait on it until the test's timeout.
# Started here, from no pipe at all, they hold nothing of the tests'. A server that
# is already running stays as it is; one started here stays for ten minutes after
# its last program, so that the tests that follow find it and its services running.
"${WINESERVER:-wineserver}" -p600 </dev/null >/dev/null 2>&1
exec "$(dirname "$0")/wine-run.sh" cmd.exe /c exit </dev/null >/dev/null 2>&1
