#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as an outside
# program would: the headers must declare exactly the libraries' exports,
# C and C++ programs built with pkg-config must compile warning-free and
# run, and the installed pvlcli must find its installed engine.
#   install_test.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
flags=${PVL_INSTALL_TEST_FLAGS:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/pvl-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Only what the programs use, in its place.
expected="bin/nsfdxl bin/pvlcli bin/pvlreg include/qlpvl.h include/qltwk110.h
lib/libqlpvl.so lib/libqlpvl.so.1 lib/libqlpvl.so.1.0.0 lib/libqltwk110.so lib/libqltwk110.so.1
lib/libqltwk110.so.1.0.0 lib/pkgconfig/qlpvl.pc lib/pkgconfig/qltwk110.pc"
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$installed" = "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ] || fail "installed: $installed"
for lib in qlpvl qltwk110; do
  readelf -d "$prefix/lib/lib$lib.so.1.0.0" | grep -q "SONAME.*\[lib$lib\.so\.1\]" || fail "lib$lib has no SONAME"
done

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PICTAVEL_REGISTRY_DIR=$work/registry
export PICTAVEL_NOTES_INI=$work/notes.ini
export TMPDIR=$work
unset LD_LIBRARY_PATH PKG_CONFIG_LIBDIR
cd "$work"

# Each header declares exactly the exports of its library.
declared() { sed -nE "s/^$1 .*[ *]([A-Za-z0-9_]+)\(.*/\1/p" "$prefix/include/$2" | sort; }
exported() { nm -D --defined-only "$prefix/lib/$1" | awk '$2 ~ /^[TW]$/ { print $3 }' | sort; }
for pair in "QLPVL_API qlpvl.h libqlpvl.so 21" "QLTWK110_API qltwk110.h libqltwk110.so 8"; do
  set -- $pair
  diff <(declared "$1" "$2") <(exported "$3") >/dev/null || {
    diff <(declared "$1" "$2") <(exported "$3") >&2 || true
    fail "$2 and $3 disagree (< header, > library)"
  }
  [ "$(exported "$3" | wc -l)" -eq "$4" ] || fail "$3 does not export $4 functions"
done

# Every declared export, taken by address with the header's type, links
# against the installed libraries, from C and from C++.
{
  echo '#include <qlpvl.h>'
  echo '#include <qltwk110.h>'
  echo '#include <stdio.h>'
  echo '#ifdef __cplusplus'
  echo '#define TYPE_OF(f) decltype(&f)'
  echo '#else'
  echo '#define TYPE_OF(f) __typeof__(&f)'
  echo '#endif'
  echo 'int main(void) {'
  echo '  int missing = 0;'
  for name in $(declared QLPVL_API qlpvl.h) $(declared QLTWK110_API qltwk110.h); do
    echo "  { TYPE_OF($name) volatile p = &$name; missing += p == 0; }"
  done
  echo '  printf("%d exports missing\n", missing);'
  echo '  return missing;'
  echo '}'
} > exports_check.c
cflags=$(pkg-config --cflags --libs qlpvl qltwk110)
rpath="-Wl,-rpath,$prefix/lib"
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -pedantic -Werror $flags exports_check.c $cflags "$rpath" -o exports_check_c
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -pedantic -Werror $flags -x c++ exports_check.c -x none $cflags "$rpath" \
  -o exports_check_cpp
./exports_check_c >/dev/null && ./exports_check_cpp >/dev/null || fail "an export did not resolve"

# The C program converts a picture and imports it into a document.
printf '[Notes]\nDirectory=%s\n' "$work/data" > notes.ini
mkdir -p data registry
"$prefix/bin/pvlreg" add 'HKCU\Software\Quenlor\Pictavel' >/dev/null
"$prefix/bin/nsfdxl" create photos.nsf "Photos" >/dev/null
cat > doc.dxl <<'DXL'
<?xml version='1.0' encoding='utf-8'?>
<database xmlns='http://www.lotus.com/dxl'>
<document form='Photo'>
<item name='Subject'><text>Beach at dusk</text></item>
<item name='Body'><richtext><par>The picture goes here.</par></richtext></item>
</document>
</database>
DXL
unid=$("$prefix/bin/nsfdxl" import photos.nsf doc.dxl)
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -pedantic -Werror $flags "$here/convert_and_import.c" \
  $(pkg-config --cflags --libs qlpvl) "$rpath" -o convert_and_import
./convert_and_import "$src/samples/sunset.jpg" "$work/sunset copy.png" photos.nsf "$unid" ||
  fail "convert_and_import"
dxl=$("$prefix/bin/nsfdxl" export photos.nsf "$unid")
grep -q "<picture height='120px' width='160px'><jpeg>" <<<"$dxl" || fail "no picture in Body: $dxl"
grep -q "Beach at dusk" <<<"$dxl" || fail "the other items changed"

# The C++ program reads the version and the last error.
# shellcheck disable=SC2086
c++ -std=c++17 -Wall -Wextra -pedantic -Werror $flags "$here/version_and_error.cpp" \
  $(pkg-config --cflags --libs qlpvl) "$rpath" -o version_and_error
./version_and_error "$(pkg-config --modversion qlpvl)" "$work/no such picture.jpg" "$work/copy.jpg" ||
  fail "version_and_error"

# The installed pvlcli, with a clean environment, finds the installed engine
# through its RUNPATH. A sanitizer runtime intercepts dlopen, so that the
# loader takes the runtime, not pvlcli, for the caller and skips pvlcli's
# RUNPATH; a sanitized tree is given the library folder instead.
readelf -d "$prefix/bin/pvlcli" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib\]' || fail "pvlcli has no RUNPATH"
search=()
[ -z "$flags" ] || search=(LD_LIBRARY_PATH="$prefix/lib")
mkdir -p elsewhere
log=$(cd elsewhere && env -i PATH=/usr/bin:/bin HOME="$work" TMPDIR="$work" \
        PICTAVEL_REGISTRY_DIR="$work/registry" LD_DEBUG=libs "${search[@]}" \
        "$prefix/bin/pvlcli" "$src/samples/sunset.jpg" "$work/small.jpg" "RESIZE:64,48" 2>&1) ||
  fail "pvlcli: $(grep -v '^ *[0-9]*:' <<<"$log")"
grep -qE "calling init: $prefix/(bin/\.\./)?lib/libqlpvl\.so" <<<"$log" ||
  fail "pvlcli did not load the installed engine: $(grep 'qlpvl' <<<"$log")"
[ "$(od -An -tx1 -N3 "$work/small.jpg" | tr -d ' ')" = "ffd8ff" ] || fail "pvlcli wrote no JPEG"
echo "install tree OK"
