#!/usr/bin/env bash
# The Windows build, from Linux: the libraries the bridge links are built with
# MinGW-w64 from Debian's source packages into a cache outside the checkout
# (keyed by their versions, so only the first run pays), then the bridge and
# its tests are cross-built, the program is bundled with the DLLs and Qt
# plug-ins it loads, and an NSIS installer is made.
#
#   bash scripts/windows.sh               dependencies, bridge, bundle, installer
#   bash scripts/windows.sh deps [names]  only the dependencies (openssl curl
#                                         mariadb connector qtbase googletest)
#   bash scripts/windows.sh --test        the above, then the tests under Wine
#   bash scripts/windows.sh --install-test  the installer, silently, under Wine
#   bash scripts/windows.sh fetch         only the source packages
#   bash scripts/windows.sh --deps-ready  status 0 when the dependencies are
#                                         built, else one line on what lacks
#
# Environment: PELMORA_JOBS (parallel jobs, default: every core), PELMORA_WIN_CACHE
# (default /var/cache/pelmora-windows), PELMORA_WIN_BUILD (default
# <checkout>/build/windows). Nothing is fetched but Debian source packages,
# through a private APT list that names the archive the machine already uses;
# the machine's own APT configuration is left as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PELMORA_JOBS:-$(nproc)}
cache=${PELMORA_WIN_CACHE:-/var/cache/pelmora-windows}
build=${PELMORA_WIN_BUILD:-$root/build/windows}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mingw=x86_64-w64-mingw32

# The source packages, pinned. Debian's packaging tarball of Connector/C++
# 1.1.12-4 is gone from the archive; only its upstream tarball is used.
v_openssl=3.0.17-1~deb12u2
v_curl=7.88.1-10+deb12u15
v_mariadb=1:10.11.18-0+deb12u1
v_connector=1.1.12-4
v_qtbase=6.4.2+dfsg-10
v_googletest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none)
# One prefix per set of versions (and per change of this script's recipes).
recipe=2
key=$(printf '%s\n' "$v_openssl" "$v_curl" "$v_mariadb" "$v_connector" "$v_qtbase" "$v_googletest" "$recipe" |
  sha256sum | cut -c1-12)
prefix=$cache/prefix-$key
srcdir=$cache/src
# The build trees sit at one path whatever the key, so that the compiler
# cache (which sees paths below $cache as relative ones) finds a library's
# objects again after a change that leaves its own flags alone.
work=$cache/work
logs=$cache/logs-$key

say() { printf '== %s\n' "$*" >&2; }
die() {
  printf 'windows.sh: %s\n' "$*" >&2
  exit 1
}

# --- tools ------------------------------------------------------------------

host_packages=(g++-mingw-w64-x86-64 mingw-w64-tools wine64 nsis ninja-build cmake ccache
  qt6-base-dev-tools libboost-dev dpkg-dev xz-utils googletest nlohmann-json3-dev fonts-liberation)

install_host_tools() {
  local missing=() p
  for p in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# --- source packages ----------------------------------------------------------

# The deb-src lines are derived from the machine's own Debian sources at run
# time (deb822 .sources files and one-line .list files), so no archive is
# named here.
apt_dir=$cache/apt
apt_opts=()
private_apt() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  python3 - "$apt_dir/sources.list" <<'PY'
import glob, os, sys
codename = ""
for line in open("/etc/os-release"):
    if line.startswith("VERSION_CODENAME="):
        codename = line.split("=", 1)[1].strip().strip('"')
out = []
def add(uri, suite, comps, signed):
    if not suite.startswith(codename):
        return
    opt = f"[signed-by={signed}] " if signed else ""
    line = f"deb-src {opt}{uri} {suite} {comps}"
    if line not in out:
        out.append(line)
for f in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in open(f).read().split("\n\n"):
        d = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line:
                continue
            k, v = line.split(":", 1)
            d[k.strip()] = v.strip()
        if d.get("Enabled", "yes") == "no" or "deb" not in d.get("Types", "").split():
            continue
        for uri in d.get("URIs", "").split():
            for suite in d.get("Suites", "").split():
                add(uri, suite, d.get("Components", "main"), d.get("Signed-By", ""))
for f in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    if not os.path.exists(f):
        continue
    for line in open(f):
        w = line.split("#", 1)[0].split()
        if not w or w[0] != "deb":
            continue
        w = w[1:]
        signed = ""
        if w[0].startswith("["):
            opts = []
            while w:
                opts.append(w.pop(0))
                if opts[-1].endswith("]"):
                    break
            for o in " ".join(opts).strip("[]").split():
                if o.startswith("signed-by="):
                    signed = o.split("=", 1)[1]
        add(w[0], w[1], " ".join(w[2:]), signed)
if not out:
    sys.exit("no Debian archive found in /etc/apt")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
  apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  # One index download per day is plenty.
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -n1)" ]; then
    apt-get "${apt_opts[@]}" update -qq >/dev/null
  fi
}

# fetch <package> <version>: the package's files into $srcdir (once).
fetch() {
  local pkg=$1 ver=$2 upstream=${2#*:}
  mkdir -p "$srcdir"
  if [ -e "$srcdir/.fetched-$pkg-$upstream" ]; then return 0; fi
  [ ${#apt_opts[@]} -gt 0 ] || private_apt
  say "fetching source package $pkg $ver"
  if ! (cd "$srcdir" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$ver" >/dev/null 2>"$srcdir/.fetch-$pkg.err"); then
    # Connector/C++: the upstream tarball alone is enough.
    if [ "$pkg" = mysql-connector-c++ ] && compgen -G "$srcdir/${pkg}_${upstream%%-*}.orig.tar.*" >/dev/null; then
      :
    else
      cat "$srcdir/.fetch-$pkg.err" >&2
      die "source package $pkg $ver is not in the archive: pin a version 'apt-cache showsrc $pkg' lists"
    fi
  fi
  touch "$srcdir/.fetched-$pkg-$upstream"
}

# unpack <package> <version> <dir>: the upstream tree with Debian's patches
# applied where the packaging tarball is there.
unpack() {
  local pkg=$1 ver=$2 dir=$3 upstream=${2#*:}
  rm -rf "$dir"
  local dsc=$srcdir/${pkg}_${upstream}.dsc
  if [ -e "$srcdir/${pkg}_${upstream}.debian.tar.xz" ]; then
    dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  else
    mkdir -p "$dir"
    tar -xf "$srcdir/${pkg}_${upstream%%-*}".orig.tar.* -C "$dir" --strip-components=1
  fi
}

# --- the libraries ------------------------------------------------------------

# Every compiler call goes through the compiler cache, kept beside the
# prefixes (CCACHE_DIR overrides it), so a changed recipe rebuilds in minutes
# and the Linux build's own cache entries stay where they are.
export CCACHE_DIR=${CCACHE_DIR:-$cache/ccache} CCACHE_BASEDIR=$cache
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELMORA_WIN_DEPS="$prefix"
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Qt's precompiled headers and the cache get on when these differences are allowed.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# OpenSSL's own build names the compiler itself: a folder where the cross
# compiler's name leads to the cache, put first on its PATH.
ccache_bin=$cache/ccache-bin

build_openssl() {
  fetch openssl "$v_openssl"
  local s=$work/openssl
  unpack openssl "$v_openssl" "$s"
  mkdir -p "$ccache_bin"
  ln -sfn "$(command -v ccache)" "$ccache_bin/$mingw-gcc"
  # Static: curl and the bridge link it in; 'shared' would compile it twice.
  # Its data folder (openssl.cnf, which curl loads at start) is the one the
  # installer makes for administrators alone: a path from this machine would
  # be a folder on the current drive that any Windows user may create.
  local dirs=(OPENSSLDIR=C:/ProgramData/Pelmora/ssl ENGINESDIR=C:/ProgramData/Pelmora/ssl/engines
    MODULESDIR=C:/ProgramData/Pelmora/ssl/modules)
  (cd "$s" && export PATH="$ccache_bin:$PATH" && ./Configure mingw64 --cross-compile-prefix=$mingw- --prefix="$prefix" --libdir=lib \
    no-tests no-shared no-module &&
    make -j"$jobs" "${dirs[@]}" build_libs && make "${dirs[@]}" install_dev)
}

build_curl() {
  fetch curl "$v_curl"
  local s=$work/curl
  unpack curl "$v_curl" "$s"
  cmake -S "$s" -B "$s/build" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_ROOT_DIR="$prefix" \
    -DCMAKE_C_STANDARD_LIBRARIES="-lws2_32 -lcrypt32 -lgdi32 -lbcrypt -ladvapi32 -luser32" \
    -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON \
    -DBUILD_TESTING=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_USE_SCHANNEL=OFF
  cmake --build "$s/build" -j"$jobs"
  cmake --install "$s/build"
}

build_mariadb() {
  fetch mariadb "$v_mariadb"
  local s=$work/mariadb
  # Only the client library folder is needed out of the whole server source.
  rm -rf "$s"
  mkdir -p "$s"
  local upstream=${v_mariadb#*:}
  tar -xzf "$srcdir/mariadb_${upstream%%-*}.orig.tar.gz" -C "$s" --strip-components=1 \
    --wildcards '*/libmariadb/*'
  cmake -S "$s/libmariadb" -B "$s/build" "${cmake_cross[@]}" -DWITH_SSL=SCHANNEL \
    -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DREMOTEIO_PLUGIN_TYPE=OFF -DWITH_EXTERNAL_ZLIB=OFF
  cmake --build "$s/build" -j"$jobs"
  cmake --install "$s/build"
  # It installs into lib/mariadb; the DLL goes where the others are.
  mkdir -p "$prefix/bin"
  cp "$prefix/lib/mariadb/libmariadb.dll" "$prefix/bin/"
  cp "$prefix/lib/mariadb/liblibmariadb.dll.a" "$prefix/lib/"
}

build_connector() {
  fetch mysql-connector-c++ "$v_connector"
  local s=$work/connector
  rm -rf "$s"
  mkdir -p "$s"
  tar -xf "$srcdir"/mysql-connector-c++_1.1.12.orig.tar.* -C "$s" --strip-components=1
  patch -d "$s" -p1 <"$root/cmake/windows/connector-c++-mingw.patch"
  # Boost's headers (libboost-dev) alone: /usr/include itself would put the
  # C library's Linux headers before MinGW's.
  mkdir -p "$s/boost/include"
  ln -sfn /usr/include/boost "$s/boost/include/boost"
  cmake -S "$s" -B "$s/build" "${cmake_cross[@]}" -DMYSQL_VERSION=5.7.99 \
    -DMYSQL_INCLUDE_DIR="$prefix/include/mariadb" -DMYSQL_LIB="$prefix/lib/liblibmariadb.dll.a" \
    -DMYSQL_LIB_DIR="$prefix/lib" -DBOOST_ROOT="$s/boost" -DBoost_INCLUDE_DIR="$s/boost/include" \
    -DMYSQLCPPCONN_BUILD_EXAMPLES=OFF -DMYSQLCPPCONN_BUILD_TESTS=OFF
  cmake --build "$s/build" -j"$jobs" --target mysqlcppconn
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
  cp -r "$s/cppconn" "$prefix/include/"
  cp "$s/build/cppconn/config.h" "$prefix/include/cppconn/" 2>/dev/null || true
  cp "$s/driver/mysql_driver.h" "$s/driver/mysql_connection.h" "$s/driver/mysql_error.h" "$prefix/include/"
  # Its headers include Boost's (header-only parts), as on Linux.
  ln -sfn /usr/include/boost "$prefix/include/boost"
  find "$s/build" -name 'libmysqlcppconn*.dll' -exec cp {} "$prefix/bin/" \;
  find "$s/build" -name 'libmysqlcppconn*.dll.a' -exec cp {} "$prefix/lib/" \;
}

build_qtbase() {
  fetch qt6-base "$v_qtbase"
  local s=$work/qtbase
  unpack qt6-base "$v_qtbase" "$s"
  # Only what the bridge and its tests link: Core, Gui, Widgets, PrintSupport
  # and Test, with the platform plug-ins windows, offscreen and minimal and
  # the Windows styles. Left out: the modules it never loads (network, SQL,
  # D-Bus, OpenGL, concurrent, XML), the Direct2D platform plug-in (a second
  # build of the Windows one: Direct2D 1.1 off; Direct2D itself stays, as
  # Qt 6.4 builds its DirectWrite font database only with it), image formats it never reads (JPEG, GIF,
  # PPM/XBM), Markdown and ODF text, Vulkan, print preview. Qt's own copies
  # of zlib, pcre2, harfbuzz, freetype and png are built in. Qt's host tools
  # (moc, rcc, uic) come from Debian's qt6-base-dev-tools of the same version.
  cmake -S "$s" -B "$s/build" "${cmake_cross[@]}" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_dynamicgl=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_sql_sqlite=OFF \
    -DINPUT_opengl=no \
    -DFEATURE_direct2d1_1=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF \
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF \
    -DFEATURE_printpreviewwidget=OFF -DFEATURE_printpreviewdialog=OFF
  cmake --build "$s/build" -j"$jobs"
  cmake --install "$s/build"
}

build_googletest() {
  # Debian ships GoogleTest as source (package googletest): built as is.
  local s=$work/googletest
  rm -rf "$s"
  cmake -S /usr/src/googletest -B "$s" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  cmake --build "$s" -j"$jobs"
  cmake --install "$s"
}

# dep <name>: builds one library once; its log and cold time stay in $logs.
dep() {
  local name=$1
  [ -e "$prefix/.built-$name" ] && return 0
  # One build at a time in the shared build trees.
  if [ -z "${PELMORA_WIN_LOCKED:-}" ]; then
    mkdir -p "$cache"
    exec 9>"$cache/.lock"
    flock 9
    export PELMORA_WIN_LOCKED=1
    [ -e "$prefix/.built-$name" ] && return 0
  fi
  mkdir -p "$work" "$logs" "$prefix"
  say "building $name (log: $logs/$name.log)"
  local t0=$SECONDS status=0
  # In the background and waited for: a subshell whose status a condition
  # tests runs without set -e, and would go on after a failed step.
  ("build_$name") >"$logs/$name.log" 2>&1 &
  wait $! || status=$?
  if [ "$status" != 0 ]; then
    tail -n 40 "$logs/$name.log" >&2
    die "$name did not build; the full log is $logs/$name.log"
  fi
  echo "$name $((SECONDS - t0)) s at -j$jobs on $(nproc) cores" | tee -a "$logs/times" >&2
  touch "$prefix/.built-$name"
}

all_deps=(openssl curl mariadb connector qtbase googletest)

# Whether the prefix of the pinned versions holds every library: its path on
# standard output, or one line saying what is missing.
deps_ready() {
  local missing=() n
  for n in "${all_deps[@]}"; do
    [ -e "$prefix/.built-$n" ] || missing+=("$n")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "$prefix"
  elif [ -d "$prefix" ]; then
    echo "the Windows dependency prefix $prefix lacks ${missing[*]} (bash scripts/windows.sh deps builds them)"
    return 1
  else
    echo "no Windows dependency prefix for the pinned versions in $cache (bash scripts/windows.sh deps builds it)"
    return 1
  fi
}

deps() {
  local names=("$@")
  [ ${#names[@]} -gt 0 ] || names=("${all_deps[@]}")
  for n in "${names[@]}"; do dep "$n"; done
}

# --- the bridge ----------------------------------------------------------------

version=$(sed -n 's/^project(pelmoravelnar VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# The tests that talk to the platform run against the substitute service's
# Linux build, which Wine starts for them (tests/support/wine_child.py).
# PELMORA_HOST_SIM names one already built (the test command's).
host_sim=$build/host-sim
build_host_sim() {
  if [ -n "${PELMORA_HOST_SIM:-}" ]; then
    [ -x "$PELMORA_HOST_SIM" ] || die "PELMORA_HOST_SIM=$PELMORA_HOST_SIM is not a program"
    host_sim=$(dirname "$(readlink -f "$PELMORA_HOST_SIM")")
    return 0
  fi
  say "building the substitute service for Linux in $host_sim"
  mkdir -p "$host_sim"
  cmake -S "$root" -B "$host_sim" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_BENCH=OFF >"$host_sim.configure.log" 2>&1 ||
    { tail -n 40 "$host_sim.configure.log" >&2; die "configuring the Linux service failed"; }
  cmake --build "$host_sim" -j"$jobs" --target velnar-sim >/dev/null
}

build_bridge() { # <with tests: ON|OFF>
  local sim=()
  if [ "$1" = ON ]; then
    build_host_sim
    sim=(-DPELMORA_WIN_SIM="$host_sim/velnar-sim")
  fi
  say "cross-building the bridge (tests: $1) in $build"
  mkdir -p "$build"  # its configure log goes beside it, also in a fresh clone
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${sim[@]}" \
    -DPELMORA_WIN_DEPS="$prefix" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_TESTS="$1" \
    -DPELMORA_BUILD_BENCH=OFF -DPELMORA_BUILD_SIM=OFF >"$build.configure.log" 2>&1 ||
    { tail -n 40 "$build.configure.log" >&2; die "configuring the Windows build failed"; }
  cmake --build "$build" -j"$jobs"
}

# The DLLs a Windows program or plug-in imports, found in the prefix or the
# MinGW runtime, followed to the DLLs they import in turn; system DLLs (not
# found there) stay out.
runtime_dirs=("$prefix/bin" "/usr/lib/gcc/$mingw/12-posix" "/usr/$mingw/lib")
imports_of() { "$mingw-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
find_dll() {
  local d
  for d in "${runtime_dirs[@]}"; do
    [ -e "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 1
}
collect_dlls() { # <dest> <binary>...: copies every DLL they need into <dest>
  local dest=$1 queue=() seen=" " f dll path
  shift
  queue=("$@")
  while [ ${#queue[@]} -gt 0 ]; do
    f=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(imports_of "$f"); do
      case "$seen" in *" $dll "*) continue ;; esac
      seen="$seen$dll "
      if path=$(find_dll "$dll"); then
        cp "$path" "$dest/"
        queue+=("$path")
      fi
    done
  done
}

bundle() {
  local b=$build/bundle
  rm -rf "$b"
  mkdir -p "$b/platforms" "$b/styles" "$b/fonts"
  cp "$build/pelmoravelnar.exe" "$b/"
  # Qt's plug-ins the program loads: the Windows platform, the offscreen one
  # for runs without a desktop (the installation check, tests), the
  # Windows 10 style. Printing is part of Qt6PrintSupport itself on Windows.
  cp "$prefix/plugins/platforms/qwindows.dll" "$prefix/plugins/platforms/qoffscreen.dll" "$b/platforms/"
  cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$b/styles/"
  collect_dlls "$b" "$b/pelmoravelnar.exe" "$b"/platforms/*.dll "$b"/styles/*.dll
  "$mingw-strip" --strip-unneeded "$b"/*.exe "$b"/*.dll "$b"/*/*.dll
  # The free faces that stand in for Calibri and Segoe UI where Windows lacks them.
  cp /usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf \
    /usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf \
    /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf \
    /usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf \
    /usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf \
    /usr/share/fonts/truetype/open-sans/OpenSans-ExtraBold.ttf "$b/fonts/"
  cp /usr/share/doc/fonts-crosextra-carlito/copyright "$b/fonts/Carlito-copyright.txt"
  cp /usr/share/doc/fonts-open-sans/copyright "$b/fonts/OpenSans-copyright.txt"
  cp "$root/packaging/windows/install.conf.example" "$b/install.conf.example"
  say "bundled: $(cd "$b" && find . -name '*.dll' | sort | tr '\n' ' ')"
}

installer() {
  local out=$build/pelmoravelnar-$version-setup.exe
  makensis -V2 -DVERSION="$version" -DBUNDLE="$build/bundle" -DOUTFILE="$out" \
    "$root/packaging/windows/pelmoravelnar.nsi" >&2
  say "installer: $out ($(du -h "$out" | cut -f1))"
  echo "$out"
}

# --- Wine ---------------------------------------------------------------------

# shellcheck source=SCRIPTDIR/wine-env.sh
source "$root/scripts/wine-env.sh"

# The test programs that are not built for Windows, and why.
declare -A not_on_windows=(
  [support_tests]="its trace-file test checks POSIX modes and the umask (Windows gives the trace folder an access list: windows_os_tests)"
  [os_tests]="the Linux side of the os layer: the installation file's modes (chmod) and the process list through /proc with a forked child killed by SIGKILL (windows_os_tests checks the Windows side)"
  [text_codec_tests]="its reference is glibc's iconv, which MinGW does not have"
  [sound_tests]="Qt Multimedia and a PulseAudio null sink; Windows plays the sound with PlaySound"
  [cups_ticket_tests]="drives the print scheduler with its command-line tools and libcups and reads the PDFs with poppler"
  [cups_ticket_state_tests]="follows print jobs through libcups and the scheduler's command-line tools"
  [stop_signal_tests]="stops the real program with SIGTERM and SIGINT and preloads a library into it (LD_PRELOAD)"
  [workstation_start_tests]="adds and removes print queues with lpadmin, mounts tmpfs trace folders (full, read-only) and changes file modes (chmod) around the real program"
)

# Every program of tests/CMakeLists.txt either runs here or is listed above.
list_wine_tests() {
  local all run name missing=0
  all=$(sed -n 's/^ *pelmora_add_test(\([a-z_0-9]*\).*/\1/p' "$root/tests/CMakeLists.txt" | sort -u)
  run=$(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort -u)
  say "under Wine: $(echo $run)"
  for name in $all; do
    grep -qx "$name" <<<"$run" && continue
    if [ -n "${not_on_windows[$name]:-}" ]; then
      say "not under Wine: $name: ${not_on_windows[$name]}"
    else
      printf 'windows.sh: %s is neither run under Wine nor listed as left out\n' "$name" >&2
      missing=1
    fi
  done
  return $missing
}

# The tests that run as Windows programs (list_wine_tests says which).
wine_tests() {
  # shellcheck disable=SC1091
  source "$root/scripts/test-services.sh"
  start_test_services windows
  [ -e "$build/wine/system.reg" ] || say "making the Wine prefix $build/wine"
  wine_prefix "$build/wine"
  # The Windows programs' temporary folders go in the run's own folder, which
  # goes with the services: a test program that is killed leaves nothing in
  # the prefix. Wine takes TEMP and TMP from the registry, not from Unix.
  mkdir -p "$run/wtmp"
  local t
  for t in TEMP TMP; do
    "$wine64" reg add 'HKCU\Environment' /v $t /d "Z:${run//\//\\}\\wtmp" /f >/dev/null 2>&1
  done
  # Wine passes the Unix environment on: the test database and the print
  # scheduler (Wine's printers are its queues). Qt's offscreen platform, as
  # on Linux (ctest's QT_QPA_PLATFORM does not get through), with the fonts
  # the Linux run has.
  wine_qt QT_QPA_PLATFORM=offscreen
  wine_qt_fonts "$build/wine-fonts"
  # The DLLs and Qt's plug-ins straight from the prefix and the MinGW runtime.
  export WINEPATH="Z:${prefix//\//\\}\\bin;Z:\\usr\\lib\\gcc\\$mingw\\12-posix;Z:\\usr\\$mingw\\lib"
  wine_qt "QT_PLUGIN_PATH=Z:$prefix/plugins"
  # The ticket tests' printer: added before the run, as Wine lists the
  # scheduler's queues when its programs start.
  export PELMORA_TICKET_QUEUE=Wine_Tickets
  "$root/scripts/cups.sh" add-pdf "$run/cups" "$PELMORA_TICKET_QUEUE" "$run/tickets" >/dev/null 2>&1
  export PELMORA_TICKET_DIR="Z:${run//\//\\}\\tickets"
  local status=0
  list_wine_tests || status=1
  (cd "$build" && ctest --output-on-failure -j1 -E "${PELMORA_WINE_EXCLUDE:-^$}" "$@") || status=1
  wine_end
  return $status
}

main() {
  local mode=${1:-all}
  # Asked by the test command before anything is installed.
  if [ "$mode" = --deps-ready ]; then
    deps_ready
    return
  fi
  install_host_tools
  case "$mode" in
  fetch)
    fetch openssl "$v_openssl"
    fetch curl "$v_curl"
    fetch mariadb "$v_mariadb"
    fetch mysql-connector-c++ "$v_connector"
    fetch qt6-base "$v_qtbase"
    ;;
  deps)
    shift
    deps "$@"
    ;;
  all | --no-installer)
    deps
    build_bridge OFF
    bundle
    [ "$mode" = all ] && installer >/dev/null
    ;;
  --test)
    shift
    deps
    build_bridge ON
    wine_tests "$@"
    ;;
  --install-test)
    deps
    build_bridge OFF
    bundle
    # The substitute service is a Linux program: the one built beside the
    # Windows tree, so a fresh clone needs no Linux build of its own.
    build_host_sim
    PELMORA_BUILD_DIR="$host_sim" bash "$root/tests/install/wine_install_test.sh" "$(installer)" "$build"
    ;;
  *) die "unknown mode $mode" ;;
  esac
}

main "$@"
