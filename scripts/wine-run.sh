#!/usr/bin/env bash
# Runs a Windows program under Wine the way the project's tests expect: quiet, and
# in a UTF-8 locale so that file names outside ASCII work.
export WINEDEBUG="${WINEDEBUG:--all}" LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
