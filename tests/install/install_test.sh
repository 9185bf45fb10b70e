#!/usr/bin/env bash
# Installs the build into a fresh prefix, moves the prefix (the tree must not
# care where it lies), checks what was installed, then builds the host in this
# folder against the moved prefix alone: once through pkg-config, once as a
# CMake project through find_package. Both must print the version text.
#
# Environment (set by CTest): BUILD_DIR, SOURCE_DIR, CMAKE, CMAKE_GENERATOR,
# CC, LIBDIR, BINDIR, INCLUDEDIR, VERSION, SANITIZE (the build's sanitizers,
# the host needs them too).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

pkg_config=$(command -v pkg-config || command -v pkgconf || true)
if [ -z "$pkg_config" ]; then
  [ "${VELA_NO_SKIP:-0}" != 0 ] && fail "pkg-config is not installed (VELA_NO_SKIP is set)"
  echo "SKIP: pkg-config is not installed"
  exit 77
fi

build=$(cd "$BUILD_DIR" && pwd -P)
src=$(cd "$SOURCE_DIR" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$work/" in "$src"/* | "$build"/*) fail "temporary folder $work lies in the project" ;; esac
host_flags=(-std=c99 -Wall -Wextra -Werror -pedantic-errors)
[ -n "${SANITIZE:-}" ] && host_flags+=("-fsanitize=$SANITIZE")
unset CPATH C_INCLUDE_PATH LIBRARY_PATH LD_LIBRARY_PATH PKG_CONFIG_LIBDIR

"$CMAKE" --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$(realpath "$work/prefix")
lib=$prefix/$LIBDIR

# Names the project's folders? Binaries may name their sources (sanitizer
# and assertion messages) and their debug sections the compiling folder;
# nothing else in them may name the build folder.
names_project() {
  local f=$1
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    objcopy --strip-debug "$f" "$work/probe"
    grep -qF "$build" "$work/probe"
  else
    grep -qF -e "$src" -e "$build" "$f"
  fi
}

# What was installed, and nothing else.
while IFS= read -r f; do
  rel=${f#"$prefix"/}
  case "$rel" in
    "$BINDIR/vela_host" | "$INCLUDEDIR"/vela/*.h | "$LIBDIR"/libvela.so | "$LIBDIR"/libvela.so.* | \
      "$LIBDIR/pkgconfig/vela.pc" | "$LIBDIR"/cmake/vela/vela-*.cmake) ;;
    *) fail "installed but not part of the package: $rel" ;;
  esac
  [ -L "$f" ] && continue
  if names_project "$f"; then fail "$rel names the source or build folder"; fi
done < <(find "$prefix" \( -type f -o -type l \))
diff <(cd "$src/include/vela" && ls ./*.h) <(cd "$prefix/$INCLUDEDIR/vela" && ls ./*.h) ||
  fail "installed headers differ from include/vela"
[ "$(readlink "$lib/libvela.so")" = libvela.so.1 ] || fail "libvela.so does not link to libvela.so.1"
[ "$(readlink "$lib/libvela.so.1")" = "libvela.so.$VERSION" ] || fail "libvela.so.1 does not link to libvela.so.$VERSION"
readelf -d "$lib/libvela.so.$VERSION" | grep -q 'SONAME.*\[libvela\.so\.1\]' || fail "SONAME is not libvela.so.1"
"$CMAKE" -DLIB="$lib/libvela.so" -P "$src/tests/check_exports.cmake"

# Runs a host and checks the version text and where libvela.so came from.
check_run() {
  local exe=$1 out loaded
  out=$("$exe") || fail "$exe exited $?"
  grep -q "^VELA version: $VERSION " <<<"$out" || fail "$exe printed no version text: $out"
  loaded=$(ldd "$exe" | sed -n 's/^[[:space:]]*libvela\.so\.1 => \([^ ]*\) .*/\1/p')
  [ "$(realpath -m "$loaded")" = "$lib/libvela.so.$VERSION" ] || fail "$exe loads libvela.so.1 from '$loaded'"
  echo "ok: $exe"
}

# The installed example host finds its library beside itself.
check_run "$prefix/$BINDIR/vela_host"

# pkg-config: every path it names lies in the prefix; the compiler's own
# search paths (-v) and the files the linker opens (-t) never reach the project.
mkdir "$work/pc"
cp "$here/host.c" "$work/pc/"
flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" "$pkg_config" --cflags --libs vela)
for flag in $flags; do
  case "$flag" in
    -I* | -L*) path=$(realpath -m "${flag:2}")
      case "$path/" in "$prefix"/*) ;; *) fail "pkg-config names $path outside the prefix" ;; esac ;;
  esac
done
(cd "$work/pc" && "$CC" "${host_flags[@]}" -v -Wl,-t host.c $flags -o host) >"$work/pc/log" 2>&1 ||
  { cat "$work/pc/log"; fail "the pkg-config build failed"; }
if grep -F -e "$src" -e "$build" "$work/pc/log"; then fail "the pkg-config build reached into the project"; fi
linked=$(grep -o '[^ ()]*libvela\.so[^ ()]*' "$work/pc/log" | xargs -r realpath -m | sort -u)
[ -n "$linked" ] || fail "the linker trace shows no libvela.so"
for path in $linked; do
  case "$path" in "$prefix"/*) ;; *) fail "the linker opened $path" ;; esac
done
LD_LIBRARY_PATH=$lib check_run "$work/pc/host"

# CMake package: found in the prefix, and nothing in the host's build names the project.
mkdir "$work/cm"
cp "$here/host.c" "$here/CMakeLists.txt" "$work/cm/"
"$CMAKE" -S "$work/cm" -B "$work/cm/build" -G "$CMAKE_GENERATOR" -DCMAKE_C_COMPILER="$CC" \
  -DCMAKE_C_FLAGS="${host_flags[*]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/cm.log" 2>&1 || { cat "$work/cm.log"; fail "configuring the CMake host failed"; }
"$CMAKE" --build "$work/cm/build" >>"$work/cm.log" 2>&1 || { cat "$work/cm.log"; fail "building the CMake host failed"; }
grep -qxF "vela_DIR:PATH=$lib/cmake/vela" "$work/cm/build/CMakeCache.txt" ||
  fail "find_package found vela elsewhere: $(grep vela_DIR "$work/cm/build/CMakeCache.txt")"
if grep -rlF -e "$src" -e "$build" "$work/cm/build"; then fail "the CMake host's build names the project"; fi
check_run "$work/cm/build/host"
