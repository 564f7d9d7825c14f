#!/bin/sh
# small_fs.sh SIZE COMMAND...: runs COMMAND with ORN_SMALL_FS naming the folder of
# a fresh tmpfs of SIZE (for example 128k), unmounted and removed afterwards.
# Mounting needs root; without it the test is skipped (exit status 77).
set -u
size=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/ornlib-smallfs-XXXXXX") || exit 1
if ! mount -t tmpfs -o "size=$size,mode=0777" ornlib-smallfs "$dir" 2>/dev/null; then
  rmdir "$dir"
  echo "small_fs.sh: cannot mount a tmpfs here (root is needed); test skipped"
  exit 77
fi
cleanup() {
  umount "$dir" && rmdir "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ORN_SMALL_FS=$dir "$@"
