#!/usr/bin/env bash
# Set-up, build the four main presets, then show what they made: the libraries,
# their export tables and version, and the example host running on each of them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export WINEDEBUG=-all LC_ALL=C.UTF-8

PRESETS=(native-debug native-release mingw32-debug mingw32-release)
for preset in "${PRESETS[@]}"; do
  echo "=== building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done

echo
echo "=== the libraries"
ls -l build/mingw32-*/bin/Ornlib*.dll build/mingw32-*/lib/libOrnlib*.dll.a build/native-debug/bin/libOrnlib*.so* build/native-release/bin/libOrnlib*.so*

echo
echo "=== export tables and imports of the Windows DLLs"
for dll in build/mingw32-debug/bin/OrnlibD32.dll build/mingw32-release/bin/OrnlibR32.dll; do
  echo "--- $dll"
  i686-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
  i686-w64-mingw32-objdump -p "$dll" | grep "DLL Name"
done

echo
echo "=== version resources"
/usr/bin/python3 - build/mingw32-debug/bin/OrnlibD32.dll build/mingw32-release/bin/OrnlibR32.dll <<'PY'
import sys, pefile
for path in sys.argv[1:]:
    pe = pefile.PE(path)
    fixed = pe.VS_FIXEDFILEINFO[0]
    print(f"--- {path}  (debug flag: {fixed.FileFlags & 1})")
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                for key, value in table.entries.items():
                    print(f"  {table.LangID.decode()}  {key.decode():17} {value.decode()}")
PY

echo
echo "=== exported symbols of the native libraries"
for so in build/native-debug/bin/libOrnlibD.so build/native-release/bin/libOrnlibR.so; do
  echo "--- $so -> $(readlink -f "$so" | xargs basename), soname $(readelf -d "$so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')"
  nm -D --defined-only "$so"
done

run_host() { # preset command...
  local dir=build/$1/bin
  shift
  echo
  echo "=== example host on $dir"
  (cd "$dir" && "$@" messages.txt hello_host.log)
  echo "--- hello_host.log"
  cat "$dir/hello_host.log"
}
run_host mingw32-release wine hello_host.exe
# The debug build's trace texts go to the debugger channel, which Wine shows here.
run_host mingw32-debug env WINEDEBUG=-all,+debugstr wine hello_host.exe
run_host native-release ./hello_host
# Natively the debug build traces to standard error.
run_host native-debug ./hello_host
