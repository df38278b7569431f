# Sourced by the tools: installs what is missing, and prepares Xvfb and a Wine prefix.
# shellcheck shell=bash

TAVELIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TAVELIN_ROOT

# Wine hands paths to Windows programs in the locale's character set, so a folder named in
# Japanese reaches them, and Wine finds its programs there, only under UTF-8.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
    export LC_ALL=C.UTF-8
fi

tavelin_packages=(
    build-essential cmake python3 git
    mingw-w64 g++-mingw-w64-x86-64-posix
    wine wine64 xvfb xauth x11-utils
    openexr openimageio-tools libopenexr-dev libdeflate-dev ffmpeg
    dpkg-dev libz-mingw-w64-dev
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev valgrind
    fonts-noto-cjk
)

# Adds source entries (deb-src) for the machine's Debian archives, once, so that the Windows build
# can fetch the sources of the libraries it compiles with apt-get source; refreshes the lists then.
tavelin_add_source_archives() {
    local list=/etc/apt/sources.list.d/tavelin-deb-src.sources
    [ -f "$list" ] && return 0
    # Already there from elsewhere: apt knows some source index.
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    local stanzas
    # Every enabled deb822 stanza of type deb, repeated with type deb-src.
    stanzas=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
        /(^|\n)Types:[^\n]*(^| )deb( |\n|$)/ && !/(^|\n)Enabled: *no/ {
            sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null)
    if [ -z "$stanzas" ]; then
        echo "tavelin: no deb822 Debian source list found in /etc/apt/sources.list.d; add a deb-src entry by hand" >&2
        return 1
    fi
    echo "== adding source archives: $list"
    printf '%s' "$stanzas" | $sudo tee "$list.new" >/dev/null && $sudo mv "$list.new" "$list"
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
}

# Installs every Debian package the tools call that is not there yet.
tavelin_install_packages() {
    local missing=()
    local package
    for package in "${tavelin_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    tavelin_add_source_archives || return 1
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # Several tools may install at once: wait for the package lock instead of failing.
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
    $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
}

# Every tool run on one Wine prefix talks to the prefix's one wine server, so the runs share one
# virtual display as well: the first starts it, each holds a shared lock on the prefix while it
# lasts, and the last to leave stops the display and the wine server. A run that stopped them
# while another ran (tools/demo beside tools/test in one clone) would kill that run's Wine
# programs, and windows of one server spread over two displays lose their desktop with either.
tavelin_share_display() {
    local state="$WINEPREFIX/.tavelin-display"
    exec {TAVELIN_STATE_FD}>>"$WINEPREFIX/.tavelin-display.lock"
    exec {TAVELIN_USERS_FD}>>"$WINEPREFIX/.tavelin-users"
    flock -x "$TAVELIN_STATE_FD"
    flock -s "$TAVELIN_USERS_FD"
    local display="" pid=""
    [ -f "$state" ] && read -r display pid <"$state"
    if [ -z "$display" ] || ! DISPLAY="$display" xdpyinfo >/dev/null 2>&1; then
        display=":$((90 + RANDOM % 500))"
        # Without the locks' descriptors: the display may outlive this run.
        Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 \
            {TAVELIN_STATE_FD}>&- {TAVELIN_USERS_FD}>&- &
        echo "$display $!" >"$state"
        local tries
        for tries in $(seq 50); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    export DISPLAY="$display"
    flock -u "$TAVELIN_STATE_FD"
    # The script's own exit status stands, whatever the clean-up finds already gone.
    trap 'tavelin_status=$?; tavelin_leave_display; exit $tavelin_status' EXIT
}

# This run's end: the display and the wine server stop only when no other run holds the prefix.
tavelin_leave_display() {
    local state="$WINEPREFIX/.tavelin-display"
    flock -x "$TAVELIN_STATE_FD"
    flock -u "$TAVELIN_USERS_FD"
    if flock -x -n "$WINEPREFIX/.tavelin-users" true; then
        local display="" pid=""
        [ -f "$state" ] && read -r display pid <"$state"
        wineserver -k 2>/dev/null || true
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
        rm -f "$state"
    fi
    flock -u "$TAVELIN_STATE_FD"
}

# Starts a virtual display for Wine unless one is already set, and a Wine prefix of our own.
tavelin_prepare_wine() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    export WINEPREFIX="${WINEPREFIX:-$TAVELIN_ROOT/build/wineprefix}"
    mkdir -p "$WINEPREFIX"
    export WINEARCH=win64
    if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
        tavelin_share_display
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== creating the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    # Once per prefix: windows are not handed to a window manager (Xvfb has none, and hiding a
    # managed window waits two seconds for one), and the settings dialog's font "メイリオ" and the
    # caption font reach the Noto CJK font, so that Japanese text renders.
    if [ ! -f "$WINEPREFIX/.tavelin-prefix-settings" ]; then
        local fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
        LC_ALL=C.UTF-8 wine reg add "$fonts\FontSubstitutes" /v 'メイリオ' /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
        wine reg add "$fonts\FontLink\SystemLink" /v Tahoma /t REG_MULTI_SZ \
            /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null 2>&1
        touch "$WINEPREFIX/.tavelin-prefix-settings"
    fi
}
