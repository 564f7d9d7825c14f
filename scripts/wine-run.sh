#!/usr/bin/env bash
# Runs a Windows program under Wine the way the project's tests expect: quiet, and
# in a UTF-8 locale so that file names outside ASCII work: C.UTF-8, whose ANSI code
# page is 1252, or ORN_WINE_LOCALE, which a test sets for another code page (Wine
# takes it from the locale's name: ja_JP.UTF-8 932, ru_RU.UTF-8 1251, el_GR.UTF-8 1253).
export WINEDEBUG="${WINEDEBUG:--all}" LC_ALL="${ORN_WINE_LOCALE:-C.UTF-8}" WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
