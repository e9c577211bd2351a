#!/usr/bin/env bash
# Takes every picture that README.md, docs/ and the AppStream data use, from
# the built program (build/torvelka) and the picture helpers of bench/, on a
# generated fleet of 200 vehicles, under a virtual X display (Xvfb) with the
# openbox window manager and LANG=C (the program shows Czech dates and
# numbers whatever the locale), with a private fontconfig set-up that offers
# only the fonts of fonts-liberation and fonts-dejavu, so that the pictures
# match docs/ on any machine. Builds nothing; unattended; exits non-zero
# when a picture cannot be taken.
#
#   tools/screenshots.sh [<output folder>]      (default: docs/)
#
# Needs: build/torvelka and build/bench/{bench_generate,report_pictures,result_pictures}:
#   cmake --build build --target torvelka bench_generate report_pictures result_pictures
set -euo pipefail

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="$(mkdir -p "${1:-$top/docs}" && cd "${1:-$top/docs}" && pwd)"

fail() { echo "screenshots: $*" >&2; exit 1; }

# ---------------------------------------------------------------- what it needs
packages=(xvfb openbox xdotool imagemagick x11-utils poppler-utils sqlite3 fonts-liberation fonts-dejavu-core fontconfig)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
for f in "$build/torvelka" "$build/bench/bench_generate" "$build/bench/report_pictures" "$build/bench/result_pictures"; do
    [ -x "$f" ] || fail "$f is missing; build it first:
  cmake --build build --target torvelka bench_generate report_pictures result_pictures"
done

# ---------------------------------------------------------------- a desktop of its own
work="$(mktemp -d)"
pids=()
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[$i]}"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

display=""
for n in $(seq 140 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display="$n"
        break
    fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb ":$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# Fonts: only those of the packages the program depends on (fonts-liberation,
# fonts-dejavu), whatever else the machine has (fonts-noto-*, a local.conf,
# the user's own fonts), with fontconfig's own rules for aliases and
# rendering, not the machine's choice of them; so the pictures come out the
# same on any machine.
font_dirs="$(dpkg -L fonts-liberation fonts-dejavu-core 2>/dev/null | grep -E '\.(ttf|otf)$' | xargs -r -n1 dirname | sort -u)"
[ -n "$font_dirs" ] || fail "fonts-liberation and fonts-dejavu-core are not installed"
rules=/usr/share/fontconfig/conf.avail
mkdir -p "$work/fontconfig"
{
    echo '<?xml version="1.0"?>'
    echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
    echo '<fontconfig>'
    for d in $font_dirs; do echo "  <dir>$d</dir>"; done
    echo "  <cachedir>$work/fontconfig</cachedir>"
    for r in 10-hinting-slight 10-yes-antialias 11-lcdfilter-default 30-metric-aliases 45-generic 45-latin \
             48-spacing 49-sansserif 60-generic 60-latin 90-synthetic; do
        echo "  <include ignore_missing=\"yes\">$rules/$r.conf</include>"
    done
    echo '</fontconfig>'
} >"$work/fonts.conf"
export FONTCONFIG_FILE="$work/fonts.conf"
unset FONTCONFIG_PATH

# The program sees nothing of the user's own settings, data, locale or running copy.
mkdir -p "$work/home" "$work/data" "$work/config" "$work/tmp" "$work/run" "$work/shots"
chmod 700 "$work/run"
export DISPLAY=":$display"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
export LANG=C LC_ALL=C LANGUAGE=
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY SESSION_MANAGER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_STYLE_OVERRIDE

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"

# ---------------------------------------------------------------- helpers

# The active window's id once its title matches the pattern (egrep), else fail.
wait_window() {
    local pattern="$1" id name
    for _ in $(seq 150); do
        id="$(xdotool getactivewindow 2>/dev/null || true)"
        if [ -n "$id" ]; then
            name="$(xdotool getwindowname "$id" 2>/dev/null || true)"
            if printf '%s\n' "$name" | grep -Eq "$pattern"; then
                echo "$id"
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "no window '$pattern' (active: '${name:-none}')"
}

# Saves a window with its frame (title bar and borders) as it shows on the screen.
shoot_window() {
    local id="$1" file="$2" x y w h fl=0 fr=0 ft=0 fb=0
    sleep 0.7
    eval "$(xwininfo -id "$id" | awk '
        /Absolute upper-left X/ {print "x=" $4}
        /Absolute upper-left Y/ {print "y=" $4}
        /^ *Width:/ {print "w=" $2}
        /^ *Height:/ {print "h=" $2}')"
    # The decoration openbox puts around the window: left, right, top, bottom.
    eval "$(xprop -id "$id" _NET_FRAME_EXTENTS | awk -F'[=,]' '/_NET_FRAME_EXTENTS/ {
        print "fl=" $2+0 "; fr=" $3+0 "; ft=" $4+0 "; fb=" $5+0}')"
    import -window root -crop "$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))" +repage "$out/$file"
    echo "$file"
}

shoot_screen() {
    sleep 0.7
    import -window root "$out/$1"
    echo "$1"
}

key() { xdotool key --clearmodifiers --delay 60 "$@"; sleep 0.3; }

# Opens an item of the menu "Data" (counted from its first item, separators
# and disabled items skipped as the keyboard skips them).
data_menu() {
    key alt+d
    local i
    for ((i = 0; i < $1; i++)); do key Down; done
    key Return
}

start_program() {
    "$build/torvelka" >>"$work/torvelka.log" 2>&1 &
    program=$!
    pids+=("$program")
    main="$(wait_window '^Torvelka$')"
}

stop_program() {
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
}

# ---------------------------------------------------------------- the fleet
"$build/bench/bench_generate" "$work/fleet.db3" --size S --seed 1 >/dev/null
folder="$XDG_DATA_HOME/svc 3C7A1F52-9B4E-4D08-A6F3-2E81C5D0B97A"
mkdir -p "$folder"
cp "$work/fleet.db3" "$folder/servisy.db3"
# The history moved to end today, and a stored document for every device.
sqlite3 "$folder/servisy.db3" <<'SQL'
CREATE TEMP TABLE shift AS SELECT '+' || CAST(julianday('now') - julianday(MAX(DATUM)) AS INTEGER) || ' days' AS d FROM PROVOZ;
UPDATE PROVOZ SET DATUM = date(DATUM, (SELECT d FROM shift));
UPDATE PROVED SET PROVEDENO = date(PROVEDENO, (SELECT d FROM shift));
UPDATE ZARIZENI SET POCATEKP = date(POCATEKP, (SELECT d FROM shift));
UPDATE UKONY SET NASLED = date(NASLED, (SELECT d FROM shift)), NASLED2 = date(NASLED2, (SELECT d FROM shift));
INSERT OR REPLACE INTO DOKLADY (RECID, FILENAME, DOC) SELECT RECID, 'technicky-prukaz.pdf', x'255044462D312E340A' FROM ZARIZENI;
SQL

# ---------------------------------------------------------------- the program's own windows
start_program
# First start: the window opens at its design size.
shoot_window "$main" main-window.png

# The device grid has the focus: Insert adds, Enter edits (with the document).
key Insert
shoot_window "$(wait_window '^Zařízení$')" device-editor-add.png
key Escape
wait_window '^Torvelka$' >/dev/null
key Return
shoot_window "$(wait_window '^Zařízení$')" device-editor-edit.png
key Escape
wait_window '^Torvelka$' >/dev/null

data_menu 4   # Upravit provozní záznam
shoot_window "$(wait_window '^Provozní záznam')" operation-record-editor.png
key Escape
wait_window '^Torvelka$' >/dev/null
data_menu 7   # Upravit záznam předepsané práce
shoot_window "$(wait_window '^Předepsaná práce')" prescribed-work-editor.png
key Escape
wait_window '^Torvelka$' >/dev/null
data_menu 10  # Upravit provedení údržby
shoot_window "$(wait_window '^Provedení předepsané práce')" performed-maintenance-editor.png
key Escape
wait_window '^Torvelka$' >/dev/null
data_menu 12  # Číselník úkonů
shoot_window "$(wait_window '^Číselník úkonů$')" catalogue.png
key Escape
wait_window '^Torvelka$' >/dev/null

# Help (F1) over the backup question.
key alt+s
key Return    # Záloha dat
wait_window '^ *Zloha dat$' >/dev/null
key F1
wait_window 'Nápověda' >/dev/null
shoot_screen help-over-question.png
stop_program

# Started maximised (the state kept in the settings file), the window fills
# the screen: the four grids with Czech dates and numbers under LANG=C.
printf '[svcMainWnd]\nstate=2\n' >"$folder/servisy.ini"
start_program
sleep 1
shoot_screen grid-czech-forms.png
stop_program

# ---------------------------------------------------------------- printed lists and the evaluation
"$build/bench/report_pictures" "$work/shots" "$work/fleet.db3"
"$build/bench/result_pictures" "$work/shots" "$work/fleet.db3"
pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$work/shots/device-list.pdf" "$work/shots/device-list-pdf"
for f in list-devices list-device-detail list-works list-performed list-operations date-range \
         result-grid result-report device-list-pdf; do
    [ -s "$work/shots/$f.png" ] || fail "$f.png was not taken"
    cp "$work/shots/$f.png" "$out/$f.png"
    echo "$f.png"
done

# Every picture the documentation names exists.
status=0
for doc in "$top/README.md" "$top"/docs/*.md "$top/resources/cz.torvelka.Torvelka.metainfo.xml"; do
    [ -f "$doc" ] || continue
    for name in $(grep -oE '[A-Za-z0-9_-]+\.png' "$doc" | sort -u); do
        case "$name" in torvelka.png) continue ;; esac
        [ -s "$out/$name" ] || { echo "screenshots: $doc names $name, which was not taken" >&2; status=1; }
    done
done
exit "$status"
