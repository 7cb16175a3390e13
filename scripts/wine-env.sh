# shellcheck shell=bash
# Sourced by scripts/windows.sh and tests/install/wine_install_test.sh: a Wine
# prefix of the caller's own (the machine's ~/.wine is never used) and the Qt
# settings the Windows programs get from it.
#   wine_prefix <dir>      makes the prefix once and exports WINEPREFIX etc.
#   wine_qt <name>=<value> passes a Qt variable to the Windows programs
#   wine_qt_fonts <dir>    the fonts Qt's offscreen platform draws with
#   wine_end               ends the prefix's server and removes its socket folder

wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

wine_prefix() { # <dir>
  # A crash ends the program at once (no debugger waiting for nobody).
  export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  [ -e "$WINEPREFIX/system.reg" ] && return 0
  "$wine64" wineboot -i >/dev/null 2>&1
  # No display here: Wine's null driver still makes windows (the bridge's
  # hidden one that takes WM_CLOSE and the session's end).
  "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  # Windows has Arial, the ticket's face: Liberation Sans (same metrics) is
  # Wine's stand-in. Without it Qt falls back to the first family it lists,
  # here an OpenType face with PostScript outlines (URW's C059), which Wine's
  # PostScript driver downloads as a TrueType (Type 42) font and crashes on
  # (it reads the 'loca' table that such a face lacks).
  local face
  for face in 'Arial=Liberation Sans' 'Times New Roman=Liberation Serif' 'Courier New=Liberation Mono'; do
    "$wine64" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${face%%=*}" /d "${face#*=}" /f \
      >/dev/null 2>&1
  done
  "$wineserver" -w
}

# Wine hands a Windows program the Unix environment but leaves out every QT_
# variable (the host's Qt settings stay out of Windows' Qt): WINEQT_<name> is
# passed on as QT_<name>.
wine_qt() { # <name>=<value>
  export "WINE$1"
}

# Qt's offscreen platform on Windows has no system font list of its own: it
# reads the font files of one folder (QT_QPA_FONTDIR). The TrueType faces the
# Linux run finds through fontconfig, linked into <dir>.
wine_qt_fonts() { # <dir>
  local dir=$1 f
  mkdir -p "$dir"
  for f in /usr/share/fonts/truetype/*/*.ttf; do
    ln -sfn "$f" "$dir/$(basename "$f")"
  done
  wine_qt "QT_QPA_FONTDIR=Z:${dir//\//\\}"
}

# The server of a prefix keeps its socket in ${TMPDIR:-/tmp}/wine-XXXXXX/
# server-<device>-<inode of the prefix>, which outlives it: ended, then
# removed (with the wine-XXXXXX folder once nothing else is in it).
wine_end() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || return 0
  local name dir
  name=$(stat -c '%d %i' "$WINEPREFIX" | awk '{printf "server-%x-%x", $1, $2}')
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$name"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}
