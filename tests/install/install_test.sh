#!/usr/bin/env bash
# Stages an install the way a unit image is staged (DESTDIR, prefix /usr), then builds a small C
# program against the staged library with pkg-config alone and with find_package, and runs both.
set -euo pipefail
build=$1 src=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/updater usr/bin/get_key_value usr/include/quor/error.h; do
  [ -e "$root/$f" ] || { echo "not installed: /$f"; exit 1; }
done
if find "$root" -name 'quor-sim*' -o -name 'quor-flashd*' | grep -q .; then
  echo "the simulated appliance was installed"; exit 1
fi

pc=$(find "$root" -name quor.pc)
[ -n "$pc" ] || { echo "no quor.pc"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
soname=$(readelf -d "$libdir/libquor.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[ "$soname" = libquor.so.0 ] || { echo "SONAME is '$soname'"; exit 1; }
[ -e "$libdir/$soname" ] || { echo "no $soname beside libquor.so"; exit 1; }

# /usr is a system directory to pkg-config: without these it would drop the staged root's flags.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$(dirname "$pc")
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror "$src/tests/install/uses_quor.c" $(pkg-config --cflags --libs quor) \
  -o "$root/uses_quor_pc"
out=$(LD_LIBRARY_PATH=$libdir "$root/uses_quor_pc")
[ "$out" = "eth1 BOND0 0x2000" ] || { echo "pkg-config build printed '$out'"; exit 1; }

cmake -S "$src/tests/install/cmake_user" -B "$root/cmake_user" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$root/cmake_user" >/dev/null
out=$(LD_LIBRARY_PATH=$libdir "$root/cmake_user/uses_quor")
[ "$out" = "eth1 BOND0 0x2000" ] || { echo "find_package build printed '$out'"; exit 1; }
echo "installed and used: $soname"
