#!/usr/bin/env bash
# The library as its users get it, by every route a consumer takes:
#   - an installed prefix (debug and release together) with find_package, natively
#     and for Windows, and each install component on its own;
#   - pkg-config, natively and with MinGW's pkg-config;
#   - the ZIPs (Ornlib-<version>-win32.zip and win64, with their -debug ZIPs),
#     cross-compiling with -DCMAKE_PREFIX_PATH, the environment and Ornlib_DIR;
#   - Ornlib built inside another project (tests/package/in-tree), with add_subdirectory for
#     Windows and FetchContent natively, installed from there into custom GNU folders;
#   - the Debian packages of the native-deb preset, unpacked with dpkg-deb;
#   - MSVC-style hosts linked with the .lib files, and the installed ornmsg;
#   - every example in the README and docs/ (scripts/doc-examples.py).
# Consumers run under Wine or natively and must print and log exactly what the
# library gives them. The last line reads "sdk: N passed, N failed" (the docs'
# examples count for themselves); with ORN_JUNIT_DIR set, the results are also
# written there as JUnit, sdk.xml and doc-examples.xml.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export WINEDEBUG=-all LC_ALL=C.UTF-8

WORK=$(mktemp -d /tmp/ornlib-sdk.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# The version, read where it is written: the host interface.
VERSION=$(sed -n 's/^#define ORNLIB_VERSION_\(MAJOR\|MINOR\|PATCH\|TWEAK\) \([0-9]*\)$/\2/p' Include/Ornlib.h | paste -sd.)
MAJOR=${VERSION%%.*}
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
DEB_ARCH=$(dpkg --print-architecture)
# The presets' build folders; another root keeps a trial run apart from build/.
BUILD=${ORN_SDK_BUILD_DIR:-$ROOT/build}
WINE=$ROOT/scripts/wine-run.sh
JOBS=$(nproc)
passed=0
failed=0

# check NAME COMMAND...: one result; the command's output is shown when it fails.
# Each result is a line of $WORK/cases.tsv, for the JUnit file.
: >"$WORK/cases.tsv"
check() {
  local name=$1 t0=$SECONDS
  shift
  if "$@" >"$WORK/check.log" 2>&1; then
    echo "ok   $name"
    passed=$((passed + 1))
    printf '%s\tpassed\t%s\n' "$name" $((SECONDS - t0)) >>"$WORK/cases.tsv"
  else
    echo "FAIL $name"
    sed 's/^/    /' "$WORK/check.log" | tail -n 40
    failed=$((failed + 1))
    cp "$WORK/check.log" "$WORK/check-$failed.log"
    printf '%s\tfailed\t%s\t%s\n' "$name" $((SECONDS - t0)) "$WORK/check-$failed.log" >>"$WORK/cases.tsv"
  fi
}

# same WANT GOT: the two files hold the same bytes, else a diff.
same() {
  cmp -s "$1" "$2" || { diff <(od -c "$1") <(od -c "$2") | head -n 30; return 1; }
}

build_preset() {
  [ -f "$BUILD/$1/build.ninja" ] || cmake --preset "$1" -B "$BUILD/$1" >/dev/null || return 1
  cmake --build "$BUILD/$1" -j "$JOBS" >/dev/null
}

# Files (and links) under a folder, relative and sorted.
tree() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

DOCS="share/doc/Ornlib/CHANGELOG.md share/doc/Ornlib/README.md
$(cd "$ROOT" && ls docs/*.md | sed 's|^|share/doc/Ornlib/|')"

# The files of one install component, by platform (win32, win64, native).
component_files() { # PLATFORM COMPONENT
  local bits=${1#win}
  case $1:$2 in
    win*:runtime) printf '%s\n' bin/OrnlibD$bits.dll bin/OrnlibR$bits.dll ;;
    win*:development)
      printf '%s\n' include/Ornlib.h include/Ornlib.hpp lib/OrnlibD$bits.def lib/OrnlibD$bits.lib lib/OrnlibR$bits.def \
        lib/OrnlibR$bits.lib lib/libOrnlibD$bits.dll.a lib/libOrnlibR$bits.dll.a \
        lib/cmake/Ornlib/OrnlibConfig.cmake lib/cmake/Ornlib/OrnlibConfigVersion.cmake \
        lib/cmake/Ornlib/OrnlibTargets-debug.cmake lib/cmake/Ornlib/OrnlibTargets-release.cmake \
        lib/cmake/Ornlib/OrnlibTargets.cmake lib/pkgconfig/ornlib-debug.pc lib/pkgconfig/ornlib.pc $DOCS ;;
    win*:tools) printf '%s\n' bin/ornmsg.exe bin/ornmsg-debug.exe ;;
    win*:debug) printf '%s\n' bin/OrnlibR$bits.dll.debug bin/ornmsg.exe.debug ;;
    native:runtime)
      printf '%s\n' lib/libOrnlibD.so.$MAJOR lib/libOrnlibD.so.$VERSION lib/libOrnlibR.so.$MAJOR \
        lib/libOrnlibR.so.$VERSION ;;
    native:development)
      printf '%s\n' include/Ornlib.h include/Ornlib.hpp lib/libOrnlibD.so lib/libOrnlibR.so \
        lib/cmake/Ornlib/OrnlibConfig.cmake lib/cmake/Ornlib/OrnlibConfigVersion.cmake \
        lib/cmake/Ornlib/OrnlibTargets-debug.cmake lib/cmake/Ornlib/OrnlibTargets-release.cmake \
        lib/cmake/Ornlib/OrnlibTargets.cmake lib/pkgconfig/ornlib-debug.pc lib/pkgconfig/ornlib.pc $DOCS ;;
    native:tools)
      printf '%s\n' bin/ornmsg bin/ornmsg-debug share/man/man1/ornmsg.1.gz share/man/man1/ornmsg-debug.1.gz \
        share/bash-completion/completions/ornmsg share/bash-completion/completions/ornmsg-debug ;;
    native:debug) printf '%s\n' lib/libOrnlibR.so.$VERSION.debug bin/ornmsg.debug ;;
  esac
}
layout() { # PLATFORM COMPONENT...
  local platform=$1 component
  shift
  for component in "$@"; do component_files "$platform" "$component"; done | LC_ALL=C sort
}
check_layout() { # PREFIX PLATFORM COMPONENT...
  local prefix=$1
  shift
  diff <(layout "$@") <(tree "$prefix")
}
ALL="runtime development tools debug"

# ---- install ---------------------------------------------------------------------
declare -A FAMILY=([mingw32-debug]=win32 [mingw32-release]=win32 [mingw64-debug]=win64
                   [mingw64-release]=win64 [native-debug]=native [native-release]=native)
for preset in mingw32-debug mingw32-release mingw64-debug mingw64-release native-debug native-release; do
  check "build $preset" build_preset "$preset"
  check "install $preset" cmake --install "$BUILD/$preset" --prefix "$WORK/install/${FAMILY[$preset]}"
done
for platform in win32 win64 native; do
  check "installed layout, $platform (debug and release in one prefix)" \
    check_layout "$WORK/install/$platform" "$platform" $ALL
done

# Each component alone, debug and release together: exactly its own files.
install_component() { # PLATFORM PRESET-STEM COMPONENT
  local prefix=$WORK/component/$1-$3
  cmake --install "$BUILD/$2-debug" --prefix "$prefix" --component "$3" >/dev/null &&
    cmake --install "$BUILD/$2-release" --prefix "$prefix" --component "$3" >/dev/null &&
    check_layout "$prefix" "$1" "$3"
}
for component in $ALL; do
  check "install component $component alone, win32" install_component win32 mingw32 "$component"
  check "install component $component alone, native" install_component native native "$component"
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
# debug_link_ok FILE: FILE has no debug sections and a .gnu_debuglink naming
# FILE.debug beside it, whose CRC it holds.
debug_link_ok() {
  /usr/bin/python3 - "$1" <<'PY'
import os, subprocess, sys, tempfile, zlib
path = sys.argv[1]
heads = subprocess.run(["objdump", "-h", path], check=True, capture_output=True, text=True).stdout
left = [w[1] for w in map(str.split, heads.splitlines()) if len(w) > 1 and w[0].isdigit() and w[1].startswith(".debug_")]
if left:
    sys.exit(f"{path}: debug sections left: {left}")
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=" + tmp + "/link", path, tmp + "/copy"],
                   check=True, capture_output=True)
    data = open(tmp + "/link", "rb").read()
name = data.split(b"\0", 1)[0].decode()
offset = (len(name) + 4) // 4 * 4
crc = int.from_bytes(data[offset:offset + 4], "little")
debug = os.path.join(os.path.dirname(path), name)
if name != os.path.basename(path) + ".debug" or not os.path.exists(debug):
    sys.exit(f"{path}: debug link names {name!r}")
if zlib.crc32(open(debug, "rb").read()) != crc:
    sys.exit(f"{path}: the CRC of {name} does not match the link")
PY
}
package() { # PLATFORM PRESET-STEM
  local name=Ornlib-$VERSION-$1 bits=${1#win}
  cpack --config "$BUILD/$2-release/CPackConfig.cmake" -B "$WORK/package" >/dev/null || return 1
  local zip
  for zip in "$name.zip" "$name-debug.zip"; do
    [ -f "$WORK/package/$zip" ] || { echo "no $zip"; return 1; }
  done
  unzip_to "$WORK/package/$name.zip" "$WORK/unpacked" || return 1
  check_layout "$WORK/unpacked/$name" "$1" runtime development tools || return 1
  unzip_to "$WORK/package/$name-debug.zip" "$WORK/debug-only" || return 1
  check_layout "$WORK/debug-only/$name" "$1" debug || return 1
  # The very DLLs that the presets built and tested; unpacked over the SDK, each
  # debug file lands beside its binary.
  same "$BUILD/$2-debug/bin/OrnlibD$bits.dll" "$WORK/unpacked/$name/bin/OrnlibD$bits.dll" &&
    same "$BUILD/$2-release/bin/OrnlibR$bits.dll" "$WORK/unpacked/$name/bin/OrnlibR$bits.dll" || return 1
  mkdir -p "$WORK/merged" && cp -r "$WORK/unpacked/$name" "$WORK/merged/" &&
    unzip_to "$WORK/package/$name-debug.zip" "$WORK/merged" || return 1
  debug_link_ok "$WORK/merged/$name/bin/OrnlibR$bits.dll" && debug_link_ok "$WORK/merged/$name/bin/ornmsg.exe"
}
# cpack on a package whose debug build is missing names that build.
missing_build() {
  sed "s|$BUILD/mingw32-debug|$WORK/never-built-debug|g" "$BUILD/mingw32-release/CPackConfig.cmake" \
    >"$WORK/CPackConfig-missing.cmake"
  local out
  out=$(cpack --config "$WORK/CPackConfig-missing.cmake" -B "$WORK/missing" 2>&1) &&
    { echo "cpack succeeded"; return 1; }
  grep -q "never-built-debug has not been built" <<<"$(tr -s ' \n' ' ' <<<"$out")" || { echo "$out"; return 1; }
}
check "cpack without the debug build stops and names it" missing_build
check "package Ornlib-$VERSION-win32.zip and its -debug.zip" package win32 mingw32
check "package Ornlib-$VERSION-win64.zip and its -debug.zip" package win64 mingw64
check "native release library and ornmsg stripped, debug files beside them" eval \
  'debug_link_ok "$WORK/install/native/lib/libOrnlibR.so.$VERSION" && debug_link_ok "$WORK/install/native/bin/ornmsg"'
for bits in 32 64; do
  echo "     OrnlibR$bits.dll: $(stat -c %s "$BUILD/mingw${bits}-release/bin/OrnlibR$bits.dll") bytes stripped," \
       "debug file $(stat -c %s "$BUILD/mingw${bits}-release/bin/OrnlibR$bits.dll.debug") bytes"
done

# ---- consumers -------------------------------------------------------------------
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

# run_consumer DIR EXE LIBRARY-FILE LINE-END RUNNER: runs the consumer program in
# DIR (where messages.txt is) and compares what it prints and logs.
run_consumer() {
  local dir=$1 exe=$2 library=$3 eol=$4 runner=$5
  (cd "$dir" && if [ "$runner" = none ]; then "./$exe"; else "$runner" "./$exe"; fi) \
    </dev/null >"$dir/out.txt" 2>"$dir/err.txt" || { cat "$dir/err.txt"; return 1; }
  tr -d '\r' <"$dir/out.txt" >"$dir/out.lf"
  same <(expected_output "$library") "$dir/out.lf" && same <(expected_log "$eol") "$dir/consumer.log"
}

# consumer NAME CONFIG LIBRARY-FILE LINE-END RUNNER CMAKE-ARGS...: examples/consumer
# configured with CMAKE-ARGS, built and run.
consumer() {
  local dir=$WORK/consumer/$1 config=$2 library=$3 eol=$4 runner=$5
  shift 5
  cmake -S examples/consumer -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" "$@" >/dev/null &&
    cmake --build "$dir" >/dev/null || return 1
  local exe=ornlib_consumer
  [ "$runner" = none ] || exe=ornlib_consumer.exe
  run_consumer "$dir" "$exe" "$library" "$eol" "$runner"
}
# with_prefix_env PREFIX COMMAND...: COMMAND with CMAKE_PREFIX_PATH in its environment.
with_prefix_env() {
  (export CMAKE_PREFIX_PATH=$1 && shift && "$@")
}
for platform in win32 win64; do
  bits=${platform#win}
  toolchain=$ROOT/cmake/mingw$bits.cmake
  sdk=$WORK/unpacked/Ornlib-$VERSION-$platform
  for config in Debug Release RelWithDebInfo; do
    letter=R
    [ $config = Debug ] && letter=D
    # Cross-compiling, the package is found through each way a caller names it.
    case $platform:$config in
      win32:RelWithDebInfo) how="environment CMAKE_PREFIX_PATH"; args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain") ;;
      win64:RelWithDebInfo) how="Ornlib_DIR"; args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOrnlib_DIR="$sdk/lib/cmake/Ornlib") ;;
      *) how="-DCMAKE_PREFIX_PATH"; args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$sdk") ;;
    esac
    if [ "$how" = "environment CMAKE_PREFIX_PATH" ]; then
      runner=(with_prefix_env "$sdk" consumer)
    else
      runner=(consumer)
    fi
    check "consumer $platform $config from the ZIP ($how), under Wine, with Ornlib$letter$bits.dll" \
      "${runner[@]}" "$platform-$config" $config "Ornlib$letter$bits.dll" $'\r\n' "$WINE" "${args[@]}"
  done
done
for config in Debug Release MinSizeRel; do
  letter=R
  [ $config = Debug ] && letter=D
  check "consumer native $config from the install, with libOrnlib$letter.so" \
    consumer "native-$config" $config "libOrnlib$letter.so.$MAJOR" $'\n' none \
    -DCMAKE_PREFIX_PATH="$WORK/install/native"
done

# pkgconfig_consumer NAME PKG-CONFIG MODULE CC CXX LIBRARY-FILE LINE-END RUNNER [ENV...]:
# the consumer's sources compiled and linked with nothing but what pkg-config says.
pkgconfig_consumer() {
  local dir=$WORK/pkgconfig/$1 pkgconfig=$2 module=$3 cc=$4 cxx=$5 library=$6 eol=$7 runner=$8
  shift 8
  mkdir -p "$dir" && cp examples/consumer/messages.txt "$dir/" || return 1
  local cflags libs
  cflags=$(env "$@" "$pkgconfig" --cflags "$module") && libs=$(env "$@" "$pkgconfig" --libs "$module") || return 1
  local exe=consumer extra
  if [ "$runner" = none ]; then
    extra=(-ldl)
  else
    exe=consumer.exe extra=(-static)
    cp "$(env "$@" "$pkgconfig" --variable=prefix "$module")/bin/$library" "$dir/" || return 1
  fi
  # shellcheck disable=SC2086
  $cc -std=c11 -Wall -Wextra -Werror $cflags -c examples/consumer/log_from_c.c -o "$dir/log_from_c.o" &&
    $cxx -std=c++17 -Wall -Wextra -Werror $cflags -c examples/consumer/consumer.cpp -o "$dir/consumer.o" &&
    $cxx "$dir/consumer.o" "$dir/log_from_c.o" -o "$dir/$exe" $libs "${extra[@]}" || return 1
  if [ "$runner" = none ]; then
    LD_LIBRARY_PATH=$(env "$@" "$pkgconfig" --variable=libdir "$module") \
      run_consumer "$dir" "$exe" "$library" "$eol" none
  else
    run_consumer "$dir" "$exe" "$library" "$eol" "$runner"
  fi
}
check "pkg-config --cflags --libs ornlib: native consumer from the install, with libOrnlibR.so" \
  pkgconfig_consumer native-release pkg-config ornlib cc c++ "libOrnlibR.so.$MAJOR" $'\n' none \
  PKG_CONFIG_PATH="$WORK/install/native/lib/pkgconfig"
check "pkg-config --cflags --libs ornlib-debug: native consumer from the install, with libOrnlibD.so" \
  pkgconfig_consumer native-debug pkg-config ornlib-debug cc c++ "libOrnlibD.so.$MAJOR" $'\n' none \
  PKG_CONFIG_PATH="$WORK/install/native/lib/pkgconfig"
for bits in 32 64; do
  triple=i686-w64-mingw32
  [ $bits = 64 ] && triple=x86_64-w64-mingw32
  check "$triple-pkg-config ornlib: consumer from the win$bits ZIP, under Wine, with OrnlibR$bits.dll" \
    pkgconfig_consumer win$bits "$triple-pkg-config" ornlib "$triple-gcc-posix" "$triple-g++-posix" \
    "OrnlibR$bits.dll" $'\r\n' "$WINE" PKG_CONFIG_PATH="$WORK/unpacked/Ornlib-$VERSION-win$bits/lib/pkgconfig"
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
IFS=. read -r V1 V2 V3 V4 <<<"$VERSION"
while read -r prefix version language want; do
  check "find_package(Ornlib $version) with $language, $prefix package: $want" \
    find_case "$WORK/install/$prefix" "$version" "$language" "$want"
done <<EOF
native $V1.$V2 C 1
native $V1.0 C 1
native $VERSION C 1
native $V1.$V2.$V3.$((V4 + 1)) C 0
native $V1.$((V2 + 1)) C 0
native $((V1 + 1)).0 C 0
native $((V1 - 1)).9 C 0
win32 $V1.$V2 C 0
win32 $V1.$V2 NONE 1
EOF

# ---- Ornlib inside another project -------------------------------------------------
# in_tree NAME LIBRARY-FILE LINE-END RUNNER CMAKE-ARGS...: tests/package/in-tree configured
# (its own checks end the configuration when Ornlib brings more than the library),
# built, and the consumer run.
in_tree() {
  local dir=$WORK/in-tree/$1 library=$2 eol=$3 runner=$4
  shift 4
  cmake -S tests/package/in-tree -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 &&
    cmake --build "$dir" -j "$JOBS" >>"$dir.log" 2>&1 || { tail -n 30 "$dir.log"; return 1; }
  local exe=ornlib_consumer
  [ "$runner" = none ] || exe=ornlib_consumer.exe
  run_consumer "$dir" "$exe" "$library" "$eol" "$runner"
}
mkdir -p "$WORK/in-tree"
check "add_subdirectory: Ornlib::Ornlib alone in a Windows project, under Wine, with OrnlibR32.dll" \
  in_tree add_subdirectory OrnlibR32.dll $'\r\n' "$WINE" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw32.cmake" -DORNLIB_SOURCE_DIR="$ROOT"
# FetchContent clones the committed tree; installed from the parent into custom
# GNU folders, the package must still be found by CMake and pkg-config.
check "FetchContent: Ornlib::Ornlib in a native project, ORNLIB_BUILD_TOOLS=ON gives ornmsg" \
  in_tree fetchcontent "libOrnlibR.so.$MAJOR" $'\n' none \
  -DORNLIB_GIT_REPOSITORY="$ROOT" -DORNLIB_GIT_TAG="$(git rev-parse HEAD)" -DORNLIB_BUILD_TOOLS=ON -DEXPECT_TOOLS=ON -DORNLIB_INSTALL=ON \
  -DCMAKE_INSTALL_LIBDIR=lib64 -DCMAKE_INSTALL_INCLUDEDIR=include/ornlib -DCMAKE_INSTALL_BINDIR=tools
custom_dirs() {
  local prefix=$WORK/custom
  cmake --install "$WORK/in-tree/fetchcontent" --prefix "$prefix" >/dev/null || return 1
  local f
  for f in include/ornlib/Ornlib.h lib64/libOrnlibR.so.$VERSION lib64/cmake/Ornlib/OrnlibConfig.cmake \
           lib64/pkgconfig/ornlib.pc tools/ornmsg; do
    [ -e "$prefix/$f" ] || { echo "no $f in the install"; tree "$prefix"; return 1; }
  done
  # CMake on Debian searches no lib64 folders under a prefix (Debian has none), so
  # the package is named directly.
  consumer custom Release "libOrnlibR.so.$MAJOR" $'\n' none -DOrnlib_DIR="$prefix/lib64/cmake/Ornlib" &&
    pkgconfig_consumer custom pkg-config ornlib cc c++ "libOrnlibR.so.$MAJOR" $'\n' none \
      PKG_CONFIG_PATH="$prefix/lib64/pkgconfig"
}
check "installed with LIBDIR=lib64, INCLUDEDIR=include/ornlib, BINDIR=tools: found by CMake and pkg-config" custom_dirs

# ---- Debian packages -------------------------------------------------------------
RUNTIME_DEB=libornlibr$MAJOR
check "build native-deb" build_preset native-deb
check "cpack: three Debian packages" eval \
  'cpack --config "$BUILD/native-deb/CPackConfig.cmake" -B "$WORK/deb" >/dev/null &&
   diff <(printf "%s\n" "libornlib-dev_${VERSION}_$DEB_ARCH.deb" "${RUNTIME_DEB}_${VERSION}_$DEB_ARCH.deb" \
            "ornlib-tools_${VERSION}_$DEB_ARCH.deb") <(cd "$WORK/deb" && ls *.deb)'
# deb_files PACKAGE: what the package must hold, and nothing else.
deb_files() {
  local lib=usr/lib/$MULTIARCH doc=usr/share/doc/$1
  case $1 in
    "$RUNTIME_DEB") printf '%s\n' $lib/libOrnlibR.so.$MAJOR $lib/libOrnlibR.so.$VERSION ;;
    libornlib-dev)
      printf '%s\n' usr/include/Ornlib.h usr/include/Ornlib.hpp $lib/libOrnlibR.so $lib/cmake/Ornlib/OrnlibConfig.cmake \
        $lib/cmake/Ornlib/OrnlibConfigVersion.cmake $lib/cmake/Ornlib/OrnlibTargets-release.cmake \
        $lib/cmake/Ornlib/OrnlibTargets.cmake $lib/pkgconfig/ornlib.pc $doc/README.md.gz
      (cd "$ROOT" && ls docs/*.md) | sed "s|^|$doc/|; s|\$|.gz|" ;;
    ornlib-tools)
      printf '%s\n' usr/bin/ornmsg usr/share/man/man1/ornmsg.1.gz usr/share/bash-completion/completions/ornmsg ;;
  esac
  printf '%s\n' "$doc/copyright" "$doc/changelog.gz"
}
deb_check() { # PACKAGE SECTION DEPENDS-PATTERN
  local deb=$WORK/deb/$1_${VERSION}_$DEB_ARCH.deb field
  for field in Package:$1 Version:$VERSION Architecture:$DEB_ARCH Section:$2 Priority:optional; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] ||
      { echo "${field%%:*}: $(dpkg-deb -f "$deb" "${field%%:*}"), want ${field#*:}"; return 1; }
  done
  dpkg-deb -f "$deb" Depends | grep -Eq "$3" || { echo "Depends: $(dpkg-deb -f "$deb" Depends)"; return 1; }
  dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || { echo "no maintainer address"; return 1; }
  # A summary line and a long description.
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || { echo "short description"; return 1; }
  # Every file owned by root, shared objects not executable, nothing outside the list.
  dpkg-deb -c "$deb" | awk '$2 != "root/root" {print "owner:", $0; bad = 1} END {exit bad}' || return 1
  dpkg-deb -c "$deb" | awk '$1 ~ /^-/ && $6 ~ /\.so\.[0-9.]+$/ && $1 ~ /x/ {print "executable library:", $0; bad = 1} END {exit bad}' ||
    return 1
  dpkg-deb -x "$deb" "$WORK/debroot" || return 1
  diff <(deb_files "$1" | LC_ALL=C sort) <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
}
# The library links its C++ run-time in: the C library is all it needs.
check "$RUNTIME_DEB: metadata, shlibdeps dependencies, files" \
  deb_check "$RUNTIME_DEB" libs '^libc6 \(>= [0-9.]+\)$'
check "$RUNTIME_DEB: shlibs file, ldconfig trigger and soname" eval \
  '[ "$(dpkg-deb --ctrl-tarfile "$WORK/deb/${RUNTIME_DEB}_${VERSION}_$DEB_ARCH.deb" | tar xO ./shlibs)" = \
     "libOrnlibR $MAJOR $RUNTIME_DEB (>= $VERSION)" ] &&
   dpkg-deb --ctrl-tarfile "$WORK/deb/${RUNTIME_DEB}_${VERSION}_$DEB_ARCH.deb" | tar xO ./triggers |
     grep -qx "activate-noawait ldconfig" &&
   readelf -d "$WORK/debroot/usr/lib/$MULTIARCH/libOrnlibR.so.$VERSION" | grep -q "Library soname: \[libOrnlibR.so.$MAJOR\]"'
check "libornlib-dev: metadata, depends on exactly this $RUNTIME_DEB, files" \
  deb_check libornlib-dev libdevel "^$RUNTIME_DEB \(= $VERSION\)$"
check "ornlib-tools: metadata, shlibdeps dependencies, files" \
  deb_check ornlib-tools devel 'libc6'
# Consumers against the unpacked tree: CMake finds the multiarch package, pkg-config
# the .pc file whose prefix is /usr, moved into the tree by the sysroot.
check "consumer from the unpacked Debian packages with find_package" \
  consumer deb Release "libOrnlibR.so.$MAJOR" $'\n' none -DCMAKE_PREFIX_PATH="$WORK/debroot/usr"
check "consumer from the unpacked Debian packages with pkg-config" \
  pkgconfig_consumer deb pkg-config ornlib cc c++ "libOrnlibR.so.$MAJOR" $'\n' none \
  PKG_CONFIG_SYSROOT_DIR="$WORK/debroot" PKG_CONFIG_LIBDIR="$WORK/debroot/usr/lib/$MULTIARCH/pkgconfig"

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
  # Diagnostics and the summary go to standard error.
  out=$(cd examples/consumer && if [ "$1" = none ]; then "$2" check messages.txt; else "$1" "$2" check messages.txt; fi </dev/null 2>&1)
  local rc=$?
  local want="messages.txt:3: warning: the line does not begin with a message number; it is skipped [no-number]
messages.txt: 4 lines, 3 messages loaded, 0 errors, 1 warning"
  [ $rc -eq 0 ] && [ "$out" = "$want" ] || { echo "exit status $rc, output:"; echo "$out"; return 1; }
}
check "installed ornmsg checks a file" ornmsg_installed none "$WORK/install/native/bin/ornmsg"
check "installed ornmsg-debug checks a file" ornmsg_installed none "$WORK/install/native/bin/ornmsg-debug"
check "ornmsg from the Debian package checks a file" ornmsg_installed none "$WORK/debroot/usr/bin/ornmsg"
check "ornmsg.exe from the win32 ZIP checks a file under Wine" \
  ornmsg_installed "$WINE" "$WORK/unpacked/Ornlib-$VERSION-win32/bin/ornmsg.exe"
check "ornmsg.exe from the win64 ZIP checks a file under Wine" \
  ornmsg_installed "$WINE" "$WORK/unpacked/Ornlib-$VERSION-win64/bin/ornmsg.exe"

# ---- the version, once -----------------------------------------------------------
# The changelog's newest release is the version of the DLL's version resource, with
# its text.
changelog_version() {
  local want got
  want=$(/usr/bin/python3 - "$WORK/unpacked/Ornlib-$VERSION-win32/bin/OrnlibR32.dll" <<'PY'
import sys, pefile
pe = pefile.PE(sys.argv[1])
fixed = pe.VS_FIXEDFILEINFO[0]
numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
text = [v.decode() for info in pe.FileInfo[0] if info.Key == b"StringFileInfo"
        for table in info.StringTable for k, v in table.entries.items() if k == b"FileVersion"][0]
print("## %s (\"%s\")" % (".".join(map(str, numbers)), text))
PY
)
  got=$(grep -m 1 '^## ' CHANGELOG.md)
  [ "$got" = "$want" ] || { echo "CHANGELOG.md: '$got', the DLL: '$want'"; return 1; }
}
check "CHANGELOG.md's newest release is the version of the DLLs" changelog_version

# ---- the examples in the docs ----------------------------------------------------
docs_junit=()
[ -z "${ORN_JUNIT_DIR:-}" ] || docs_junit=(--junit "$ORN_JUNIT_DIR/doc-examples.xml")
/usr/bin/python3 scripts/doc-examples.py --posix "$WORK/install/native" \
  --win32 "$WORK/unpacked/Ornlib-$VERSION-win32" --win64 "$WORK/unpacked/Ornlib-$VERSION-win64" \
  --work "$WORK/docs" "${docs_junit[@]}"
docs_rc=$?

echo "sdk: $passed passed, $failed failed"
[ -z "${ORN_JUNIT_DIR:-}" ] || /usr/bin/python3 scripts/junit.py write sdk "$ORN_JUNIT_DIR/sdk.xml" <"$WORK/cases.tsv"
[ "$failed" -eq 0 ] && [ $docs_rc -eq 0 ]
