#!/usr/bin/env bash
# Builds the Debian package of the program (build/package/orvel-backup_<version>_<arch>.deb) from
# a Release build with Debian's compiler and linker flags. With --source, makes the source tarball
# instead (build/package/orvel-backup-<version>.tar.gz): the tree without build folders or .git.
set -euo pipefail
cd "$(dirname "$0")/.."

source_only=0
case "${1:-}" in
    "") ;;
    --source) source_only=1 ;;
    *)
        echo "usage: scripts/package.sh [--source]" >&2
        exit 2
        ;;
esac

scripts/deps.sh
build=build/package

# Debian's hardening flags, without debugging information: the package's program is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null

if ((source_only)); then
    rm -f "$build"/orvel-backup-*.tar.gz
    (cd "$build" && cpack --config CPackSourceConfig.cmake >/dev/null)
    ls "$build"/orvel-backup-*.tar.gz
    exit 0
fi

cmake --build "$build" -j "$(nproc)"
rm -f "$build"/orvel-backup_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/orvel-backup_*.deb
