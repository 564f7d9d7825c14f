#!/usr/bin/env bash
# The library as its users get it: installs the build of every Windows and native
# preset, packs both 32-bit Windows configurations into Ornlib-2.7.1.2-win32.zip
# (and the 64-bit ones into the win64 ZIP), then builds examples/consumer against the
# unpacked ZIP (run under Wine) and against the native install, in Debug and
# Release, links an MSVC-style host with the .lib files, and runs the installed
# ornmsg. The last line reads "sdk: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export WINEDEBUG=-all LC_ALL=C.UTF-8

WORK=$(mktemp -d /tmp/ornlib-sdk.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
VERSION=2.7.1.2
# The presets' build folders; another root keeps a trial run apart from build/.
BUILD=${ORN_SDK_BUILD_DIR:-$ROOT/build}
passed=0
failed=0

# check NAME COMMAND...: one result; the command's output is shown when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$WORK/check.log" 2>&1; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    sed 's/^/    /' "$WORK/check.log" | tail -n 40
    failed=$((failed + 1))
  fi
}

# same WANT GOT: the two files hold the same bytes, else a diff.
same() {
  cmp -s "$1" "$2" || { diff <(od -c "$1") <(od -c "$2") | head -n 30; return 1; }
}

build_preset() {
  [ -f "$BUILD/$1/build.ninja" ] || cmake --preset "$1" -B "$BUILD/$1" >/dev/null || return 1
  cmake --build "$BUILD/$1" -j "$(nproc)" >/dev/null
}

# Files (and links) under a folder, relative and sorted.
tree() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# The layout of an install prefix, by platform.
layout() {
  case $1 in
    win32|win64)
      local bits=${1#win}
      printf '%s\n' bin/OrnlibD$bits.dll bin/OrnlibR$bits.dll bin/ornmsg.exe include/Ornlib.h \
        lib/OrnlibD$bits.def lib/OrnlibD$bits.lib lib/OrnlibR$bits.def lib/OrnlibR$bits.lib \
        lib/cmake/Ornlib/OrnlibConfig.cmake lib/cmake/Ornlib/OrnlibConfigVersion.cmake \
        lib/cmake/Ornlib/OrnlibTargets-debug.cmake lib/cmake/Ornlib/OrnlibTargets-release.cmake \
        lib/cmake/Ornlib/OrnlibTargets.cmake lib/libOrnlibD$bits.dll.a lib/libOrnlibR$bits.dll.a ;;
    native)
      printf '%s\n' bin/ornmsg include/Ornlib.h \
        lib/cmake/Ornlib/OrnlibConfig.cmake lib/cmake/Ornlib/OrnlibConfigVersion.cmake \
        lib/cmake/Ornlib/OrnlibTargets-debug.cmake lib/cmake/Ornlib/OrnlibTargets-release.cmake \
        lib/cmake/Ornlib/OrnlibTargets.cmake \
        lib/libOrnlibD.so lib/libOrnlibD.so.2 lib/libOrnlibD.so.$VERSION \
        lib/libOrnlibR.so lib/libOrnlibR.so.2 lib/libOrnlibR.so.$VERSION ;;
  esac | LC_ALL=C sort
}

check_layout() { # PREFIX PLATFORM
  diff <(layout "$2") <(tree "$1")
}

# ---- install ---------------------------------------------------------------------
declare -A FAMILY=([mingw32-debug]=win32 [mingw32-release]=win32 [mingw64-debug]=win64
                   [mingw64-release]=win64 [native-debug]=native [native-release]=native)
for preset in mingw32-debug mingw32-release mingw64-debug mingw64-release native-debug native-release; do
  check "build $preset" build_preset "$preset"
  check "install $preset" cmake --install "$BUILD/$preset" --prefix "$WORK/install/${FAMILY[$preset]}"
done
for platform in win32 win64 native; do
  check "installed layout, $platform (debug and release in one prefix)" \
    check_layout "$WORK/install/$platform" "$platform"
done

# The MSVC-syntax module-definition file names the export table's names.
def_names() { sed -n 's/^    //p' "$1" | LC_ALL=C sort; }
check "OrnlibR32.def holds the decorated names" \
  diff <(printf '%s\n' _OrnFreeMemory@4 _OrnGetMsg@4 _OrnInitLogger@8 _OrnLoadMessages@4 _OrnOutLog@8) \
       <(def_names "$WORK/install/win32/lib/OrnlibR32.def")
check "OrnlibR64.def holds the plain names" \
  diff <(printf '%s\n' OrnFreeMemory OrnGetMsg OrnInitLogger OrnLoadMessages OrnOutLog) \
       <(def_names "$WORK/install/win64/lib/OrnlibR64.def")

# ---- package ---------------------------------------------------------------------
unzip_to() { # ZIP FOLDER
  /usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$1" "$2"
}
package() { # PLATFORM PRESET-STEM
  local zip=$WORK/package/Ornlib-$VERSION-$1.zip
  cpack --config "$BUILD/$2-release/CPackConfig.cmake" -B "$WORK/package" >/dev/null || return 1
  [ -f "$zip" ] || { echo "no $zip"; return 1; }
  unzip_to "$zip" "$WORK/unpacked" || return 1
  check_layout "$WORK/unpacked/Ornlib-$VERSION-$1" "$1" || return 1
  # The very DLLs that the presets built and tested.
  local bits=${1#win}
  same "$BUILD/$2-debug/bin/OrnlibD$bits.dll" "$WORK/unpacked/Ornlib-$VERSION-$1/bin/OrnlibD$bits.dll" &&
    same "$BUILD/$2-release/bin/OrnlibR$bits.dll" "$WORK/unpacked/Ornlib-$VERSION-$1/bin/OrnlibR$bits.dll"
}
check "package Ornlib-$VERSION-win32.zip with both configurations" package win32 mingw32
check "package Ornlib-$VERSION-win64.zip with both configurations" package win64 mingw64

# ---- the consumer project --------------------------------------------------------
expected_output() { # LIBRARY-FILE
  cat <<EOF
library: $1
OrnInitLogger: 1
OrnOutLog: 1
OrnOutLog from C: 1
OrnLoadMessages: 1
1: Hello from an installed Ornlib.
2: Two lines
of text.
3: UTF-8 text: café, 日本語.
4: Msg4
OrnFreeMemory(null): 0
EOF
}
expected_log() { # LINE-END
  printf 'A line written from C++.%s' "$1"
  printf 'A line written from C.%s' "$1"
  printf 'Problem in messages.txt at line 3 : no number on this line%s' "$1"
}

# consumer NAME CONFIG LIBRARY-FILE LINE-END RUNNER CMAKE-ARGS...
consumer() {
  local dir=$WORK/consumer/$1 config=$2 library=$3 eol=$4 runner=$5
  shift 5
  cmake -S examples/consumer -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" "$@" >/dev/null &&
    cmake --build "$dir" >/dev/null || return 1
  local exe=ornlib_consumer
  [ "$runner" = none ] || exe=ornlib_consumer.exe
  (cd "$dir" && if [ "$runner" = none ]; then "./$exe"; else "$runner" "./$exe"; fi) \
    </dev/null >"$dir/out.txt" 2>"$dir/err.txt" || { cat "$dir/err.txt"; return 1; }
  tr -d '\r' <"$dir/out.txt" >"$dir/out.lf"
  same <(expected_output "$library") "$dir/out.lf" && same <(expected_log "$eol") "$dir/consumer.log"
}
WINE=$ROOT/scripts/wine-run.sh
for platform in win32 win64; do
  bits=${platform#win}
  toolchain=$ROOT/cmake/mingw$bits.cmake
  cmake_dir=$WORK/unpacked/Ornlib-$VERSION-$platform/lib/cmake/Ornlib
  for config in Debug Release RelWithDebInfo; do
    letter=R
    [ $config = Debug ] && letter=D
    check "consumer $platform $config from the ZIP, under Wine, with Ornlib$letter$bits.dll" \
      consumer "$platform-$config" $config "Ornlib$letter$bits.dll" $'\r\n' "$WINE" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOrnlib_DIR="$cmake_dir"
  done
done
for config in Debug Release MinSizeRel; do
  letter=R
  [ $config = Debug ] && letter=D
  check "consumer native $config from the install, with libOrnlib$letter.so" \
    consumer "native-$config" $config "libOrnlib$letter.so.2" $'\n' none \
    -DCMAKE_PREFIX_PATH="$WORK/install/native"
done

# find_package(Ornlib VERSION) against each prefix: what the version file lets through.
find_result() { # PREFIX VERSION LANGUAGE
  local dir=$WORK/find/$RANDOM$RANDOM
  mkdir -p "$dir"
  cat >"$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.21)
project(FindOrnlib LANGUAGES $3)
find_package(Ornlib $2 CONFIG QUIET PATHS "$1" NO_DEFAULT_PATH)
message(STATUS "found=\${Ornlib_FOUND}")
EOF
  cmake -S "$dir" -B "$dir/build" 2>&1 | sed -n 's/^-- found=//p'
}
find_case() { # PREFIX VERSION LANGUAGE WANT
  local got
  got=$(find_result "$1" "$2" "$3")
  [ "$got" = "$4" ] || { echo "find_package(Ornlib $2) in $1: found=$got, want $4"; return 1; }
}
while read -r prefix version language want; do
  check "find_package(Ornlib $version) with $language, $prefix package: $want" \
    find_case "$WORK/install/$prefix" "$version" "$language" "$want"
done <<'EOF'
native 2.7 C 1
native 2.0 C 1
native 2.7.1.2 C 1
native 2.7.1.3 C 0
native 2.8 C 0
native 3.0 C 0
native 1.9 C 0
win32 2.7 C 0
win32 2.7 NONE 1
EOF

# ---- MSVC-style import libraries -------------------------------------------------
# msvc_host BITS LETTER: clang for the MSVC target and lld-link with OrnlibX.lib.
msvc_host() {
  local bits=$1 letter=$2 prefix=$WORK/unpacked/Ornlib-$VERSION-win$1
  local dir=$WORK/msvc/$1$2 target=i686-pc-windows-msvc machine=x86 entry=HostMain@0
  if [ "$bits" = 64 ]; then target=x86_64-pc-windows-msvc machine=x64 entry=HostMain; fi
  mkdir -p "$dir"
  clang --target=$target -O1 -Wall -Wextra -Werror -I"$prefix/include" -c examples/consumer/msvc_host.c \
    -o "$dir/msvc_host.obj" || return 1
  lld-link /nologo /machine:$machine /subsystem:console /nodefaultlib /entry:$entry "$dir/msvc_host.obj" \
    "$prefix/lib/Ornlib$letter$bits.lib" /out:"$dir/msvc_host.exe" || return 1
  cp "$prefix/bin/Ornlib$letter$bits.dll" "$dir/"
  local rc=0
  (cd "$dir" && "$WINE" ./msvc_host.exe </dev/null) || rc=$?
  [ $rc -eq 7 ] || { echo "msvc_host.exe ended with $rc, want 7"; return 1; }
}
for bits in 32 64; do
  for letter in D R; do
    check "MSVC-style host links Ornlib$letter$bits.lib and runs under Wine" msvc_host $bits $letter
  done
done

# ---- the installed ornmsg --------------------------------------------------------
ornmsg_installed() { # RUNNER ORNMSG
  local out
  out=$(cd examples/consumer && if [ "$1" = none ]; then "$2" check messages.txt; else "$1" "$2" check messages.txt; fi </dev/null)
  local rc=$?
  local want="messages.txt:3: warning: the line does not begin with a message number; it is skipped
messages.txt: 4 lines, 3 messages loaded, 0 errors, 1 warning"
  [ $rc -eq 0 ] && [ "$out" = "$want" ] || { echo "exit status $rc, output:"; echo "$out"; return 1; }
}
check "installed ornmsg checks a file" ornmsg_installed none "$WORK/install/native/bin/ornmsg"
check "ornmsg.exe from the win32 ZIP checks a file under Wine" \
  ornmsg_installed "$WINE" "$WORK/unpacked/Ornlib-$VERSION-win32/bin/ornmsg.exe"
check "ornmsg.exe from the win64 ZIP checks a file under Wine" \
  ornmsg_installed "$WINE" "$WORK/unpacked/Ornlib-$VERSION-win64/bin/ornmsg.exe"

echo "sdk: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
