#!/usr/bin/env bash
# Builds the Debian package and checks it: every installed file is there, the control fields are
# right, the unpacked program answers --version without a display, and Debian's checkers
# (desktop-file-validate, appstreamcli, lintian, man --warnings) find nothing to complain about.
# Every check runs and says what it found; the status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/package.sh >/dev/null
mapfile -t packages < <(ls build/package/orvel-backup_*.deb)
if ((${#packages[@]} != 1)); then
    echo "FAILED: expected one package in build/package, found ${#packages[@]}"
    exit 1
fi
deb=${packages[0]}
version=$(sed -n 's/^project(OrvelBackup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

root=$(mktemp -d /tmp/orvel-package.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "Unpacked $deb into $root"

status=0
pass() { echo "ok: $*"; }
indent() { sed 's/^/    /'; }
fail() {
    echo "FAILED: $*"
    status=1
}

# The files the package installs.
files=(
    usr/bin/orvel-backup
    usr/share/applications/orvel-backup.desktop
    usr/share/icons/hicolor/scalable/apps/orvel-backup.svg
    usr/share/icons/hicolor/48x48/apps/orvel-backup.png
    usr/share/icons/hicolor/256x256/apps/orvel-backup.png
    usr/share/metainfo/io.github.orvel.OrvelBackup.metainfo.xml
    usr/share/man/man1/orvel-backup.1.gz
    usr/share/bash-completion/completions/orvel-backup
    usr/share/doc/orvel-backup/copyright
    usr/share/doc/orvel-backup/changelog.gz
    usr/share/lintian/overrides/orvel-backup
)
for file in "${files[@]}"; do
    if [ -s "$root/$file" ]; then pass "$file"; else fail "$file is missing or empty"; fi
done
[ -x "$root/usr/bin/orvel-backup" ] || fail "usr/bin/orvel-backup is not executable"
unexpected=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${files[@]}" | sort))
if [ -n "$unexpected" ]; then fail "files that no check names: $unexpected"; fi

# The PNG icons have the sizes of their folders (width and height from the PNG header).
for size in 48 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/orvel-backup.png"
    [ -s "$png" ] || continue
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    if [ "$width" = "$size" ] && [ "$height" = "$size" ]; then
        pass "icon ${size}x${size}"
    else
        fail "icon ${size}x${size} is ${width}x${height}"
    fi
done

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
expect "Package: $(field Package)" [ "$(field Package)" = orvel-backup ]
expect "Version: $(field Version) (project $version)" [ "$(field Version)" = "$version" ]
expect "Maintainer: $(field Maintainer)" [ -n "$(field Maintainer)" ]
expect "Section: $(field Section)" [ -n "$(field Section)" ]
depends=$(field Depends)
for needed in libqt6widgets6 libqt6sql6 libpugixml1v5 libqt6sql6-odbc; do
    if [[ ", $depends," == *", $needed"[\ ,]* ]]; then pass "Depends names $needed"; else fail "Depends lacks $needed: $depends"; fi
done
expect "Recommends: $(field Recommends) (tdsodbc)" grep -qw tdsodbc <<<"$(field Recommends)"
# dpkg-gencontrol's count: each file's size in KiB rounded up, 1 for each directory or link.
expected_size=$(cd "$root" && find . -mindepth 1 -printf '%y %s\n' |
    awk '$1 == "f" { t += int(($2 + 1023) / 1024); next } { t += 1 } END { print t }')
if [ "$(field Installed-Size)" = "$expected_size" ]; then
    pass "Installed-Size: $expected_size"
else
    fail "Installed-Size: $(field Installed-Size), the files take $expected_size"
fi

# The unpacked program answers --version with no display at all.
echo "== orvel-backup --version, without DISPLAY and QT_QPA_PLATFORM"
set +e
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$root/usr/bin/orvel-backup" --version 2>&1)
code=$?
set -e
indent <<<"$output"
if [ "$code" -eq 0 ] && [[ "$output" == *"$version"* ]]; then
    pass "--version: exit status 0, version $version"
else
    fail "--version: exit status $code, expected 0 and the version $version in the output"
fi

# The manual page and the bash completion know every option of the command line.
options=(--config --tables --folder --jobs --truncate --related --layout --report --quiet --help --version)
page=$(zcat "$root/usr/share/man/man1/orvel-backup.1.gz")
completion=$(cat "$root/usr/share/bash-completion/completions/orvel-backup")
for option in "${options[@]}"; do
    [[ "$page" == *"${option//-/\\-}"* ]] || fail "the manual page does not name $option"
    [[ "$completion" == *"$option"* ]] || fail "the bash completion does not offer $option"
done
for code in 0 1 2 130; do
    grep -q "^\.B $code\$" <<<"$page" || fail "the manual page does not explain exit status $code"
done
# What the completion offers after each command.
if [ -r /usr/share/bash-completion/bash_completion ]; then
    offered=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        for line in "orvel-backup " "orvel-backup export --" "orvel-backup import --"; do
            read -r -a COMP_WORDS <<<"$line"
            [[ $line == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
            _orvel_backup
            echo "${COMPREPLY[*]}"
        done' _ "$root/usr/share/bash-completion/completions/orvel-backup")
    expected='export import --help --version
--config --tables --folder --jobs --report --quiet --layout
--config --tables --folder --jobs --report --quiet --truncate --related'
    if [ "$offered" = "$expected" ]; then
        pass "bash completion offers the commands and each command's options"
    else
        fail "bash completion offered:"$'\n'"$offered"$'\n'"expected:"$'\n'"$expected"
    fi
fi

run_checker() {
    local name=$1
    shift
    echo "== $name"
    local out code
    set +e
    out=$("$@" 2>&1)
    code=$?
    set -e
    if [ -n "$out" ]; then indent <<<"$out"; fi
    if [ "$code" -ne 0 ]; then
        fail "$name (exit status $code)"
    elif [ "$name" = desktop-file-validate ] && [ -n "$out" ]; then
        fail "$name: its hints count too"
    else
        pass "$name"
    fi
}
run_checker desktop-file-validate desktop-file-validate "$root/usr/share/applications/orvel-backup.desktop"
run_checker "appstreamcli validate" appstreamcli validate --no-net --pedantic --explain \
    "$root/usr/share/metainfo/io.github.orvel.OrvelBackup.metainfo.xml"
run_checker "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$root"
# Lintian fails on errors and warnings; its informational tags are shown too.
run_checker lintian lintian --display-info --fail-on error,warning "$deb"

echo "== man --warnings"
set +e
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/orvel-backup.1.gz" 2>&1 >/dev/null)
set -e
if [ -z "$warnings" ]; then pass "man --warnings: none"; else fail "man --warnings:"$'\n'"$warnings"; fi

if [ "$status" -eq 0 ]; then echo "Package checks passed."; else echo "Some package checks FAILED."; fi
exit "$status"
