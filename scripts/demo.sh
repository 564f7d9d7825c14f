#!/usr/bin/env bash
# Set-up, build the six presets of the libraries (native, 32-bit and 64-bit Windows,
# each debug and release), then show what they made: the libraries, their export
# tables and version, and the example host running on each of them. A build that
# fails shows its output and ends the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
export WINEDEBUG=-all LC_ALL=C.UTF-8

PRESETS=(native-debug native-release mingw32-debug mingw32-release mingw64-debug mingw64-release)
for preset in "${PRESETS[@]}"; do
  echo "=== building $preset"
  log=build/demo-$preset.log
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)"; } >"$log" 2>&1; then
    echo "demo: building $preset failed; the last lines of its output ($log holds all of it):" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
done

echo
echo "=== the libraries"
ls -l build/mingw32-*/bin/Ornlib*.dll build/mingw32-*/lib/libOrnlib*.dll.a \
  build/mingw64-*/bin/Ornlib*.dll build/mingw64-*/lib/libOrnlib*.dll.a \
  build/native-debug/bin/libOrnlib*.so* build/native-release/bin/libOrnlib*.so*

echo
echo "=== export tables and imports of the Windows DLLs (32-bit: decorated stdcall names; 64-bit: plain names)"
for dll in build/mingw32-debug/bin/OrnlibD32.dll build/mingw32-release/bin/OrnlibR32.dll \
           build/mingw64-debug/bin/OrnlibD64.dll build/mingw64-release/bin/OrnlibR64.dll; do
  objdump=i686-w64-mingw32-objdump
  [[ $dll == *64.dll ]] && objdump=x86_64-w64-mingw32-objdump
  echo "--- $dll"
  $objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
  $objdump -p "$dll" | grep "DLL Name"
done

echo
echo "=== version resources"
/usr/bin/python3 - build/mingw32-debug/bin/OrnlibD32.dll build/mingw32-release/bin/OrnlibR32.dll \
  build/mingw64-debug/bin/OrnlibD64.dll build/mingw64-release/bin/OrnlibR64.dll <<'PY'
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

echo
echo "=== the example host"
echo "The sample file examples/messages.txt stops at an out-of-order number on purpose:"
echo "its line 10 holds message 15 after message 20, so OrnLoadMessages returns 0, the"
echo "log says why, and message 30 after it is never loaded (the fallback Msg30 shows)."
echo "Its line 7 has no number: the load skips it with a warning and goes on."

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
run_host mingw64-release wine hello_host.exe
run_host mingw64-debug env WINEDEBUG=-all,+debugstr wine hello_host.exe
run_host native-release ./hello_host
# Natively the debug build traces to standard error.
run_host native-debug ./hello_host
