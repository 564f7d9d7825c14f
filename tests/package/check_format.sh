#!/bin/sh
# Every C and C++ file of the tree stands as clang-format 14 leaves it under the
# tree's .clang-format; names each file that does not, with clang-format's findings.
# usage: check_format.sh SOURCE_DIR CLANG_FORMAT
set -u
cd "$1" || exit 2
if [ -d .git ] || [ -f .git ]; then
  files=$(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
else
  files=$(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print)
fi
[ -n "$files" ] || { echo "check_format: no sources found in $1"; exit 2; }
# shellcheck disable=SC2086 # one word per file: the tree's names hold no spaces
exec "$2" --dry-run --Werror $files
