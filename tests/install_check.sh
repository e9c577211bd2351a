#!/bin/sh
# Installs the build (stripped) into a temporary prefix and checks what a
# desktop gets: the program, its help, the desktop entry, the icons and the
# AppStream data, the last two validated by the desktop's own tools, the
# manual pages and the licence. Then builds the Debian package and lets
# lintian judge it: no error, no warning; the program, the changelog and the
# package name one version.
set -eu
build="$(cd "$1" && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT INT TERM
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
status=0
for f in bin/torvelka \
         share/torvelka/torvelka.qch \
         share/applications/cz.torvelka.Torvelka.desktop \
         share/metainfo/cz.torvelka.Torvelka.metainfo.xml \
         share/icons/hicolor/scalable/apps/torvelka.svg \
         share/man/man1/torvelka.1.gz \
         share/man/cs/man1/torvelka.1.gz \
         share/doc/torvelka/copyright \
         share/doc/torvelka/changelog.gz; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; status=1; }
done
for size in 16 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/torvelka.png"
    [ -f "$icon" ] || { echo "missing: icon ${size}x${size}"; status=1; continue; }
    # A PNG of the size its folder names.
    dims="$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')"
    [ "$dims" = "${size}x${size}" ] || { echo "icon ${size}x${size} is $dims"; status=1; }
done
[ -x "$prefix/bin/torvelka" ] || { echo "the program is not executable"; status=1; }
# Installed as the README tells (--strip): without the build's debugging symbols.
if readelf -S "$prefix/bin/torvelka" | grep -q '\.debug_info'; then echo "the program is not stripped"; status=1; fi
desktop-file-validate "$prefix/share/applications/cz.torvelka.Torvelka.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/cz.torvelka.Torvelka.metainfo.xml" || status=1
grep -q '^Exec=torvelka$' "$prefix/share/applications/cz.torvelka.Torvelka.desktop" || { echo "Exec is not the installed program"; status=1; }
grep -q '^Icon=torvelka$' "$prefix/share/applications/cz.torvelka.Torvelka.desktop" || { echo "Icon is not the installed icon"; status=1; }
# The class of the program's windows under X11 (the application's name), by
# which a dock ties the running windows to the entry.
grep -q '^StartupWMClass=Torvelka$' "$prefix/share/applications/cz.torvelka.Torvelka.desktop" || { echo "StartupWMClass is not the windows' class"; status=1; }
# One version everywhere: the program, the changelog and the package.
version="$("$prefix/bin/torvelka" --version | sed -n 's/^Torvelka //p' || true)"
logged="$(gzip -dc "$prefix/share/doc/torvelka/changelog.gz" | sed -n '1s/^torvelka (\([^)]*\)).*/\1/p')"
[ -n "$version" ] && [ "$version" = "$logged" ] || { echo "torvelka --version says '$version', the changelog '$logged'"; status=1; }
# The Debian package as cpack builds it, judged by lintian.
if ! command -v lintian >/dev/null; then
    echo "lintian is missing (tools/setup.sh installs it)"; status=1
elif ! (cd "$prefix" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$prefix/package" >"$prefix/cpack.log" 2>&1); then
    cat "$prefix/cpack.log"; echo "cpack could not build the package"; status=1
else
    deb="$(ls "$prefix"/package/torvelka_*.deb)"
    packaged="$(dpkg-deb -f "$deb" Version)"
    [ "$packaged" = "$version" ] || { echo "the package is version '$packaged', torvelka --version says '$version'"; status=1; }
    report="$(lintian --fail-on error,warning "$deb" 2>&1)" || { echo "$report"; echo "lintian: errors or warnings"; status=1; }
    echo "$report" | grep -E '^[EW]: ' && { echo "lintian: errors or warnings"; status=1; }
fi
[ "$status" -eq 0 ] && echo "install: 1 passed, 0 failed" || echo "install: 0 passed, 1 failed"
exit "$status"
