# Shared set-up for scripts/run, scripts/test and scripts/fuzz: installs the
# Debian packages the build needs, then configures and builds one build folder.
# Source it; it defines tolvane_setup BUILD_DIR [cmake options...].

TOLVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TOLVANE_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libqscintilla2-qt6-dev
                  libcpp-httplib-dev libssl-dev libserialport-dev libudev-dev dbus-daemon python3
                  libqt6sql6-sqlite  # the transfer journal's database driver
                  qt6-translations-l10n  # Qt's own dialog texts in the chosen language
                  ser2net)  # ser2net: the device server of the network port tests
# The spreadsheet functions: the office SDK to build, Calc for their test.
TOLVANE_PACKAGES+=(libreoffice-dev libreoffice-calc-nogui)
# The window's tests: an X server for the text-fit checks, pdftotext for printing.
TOLVANE_PACKAGES+=(xvfb poppler-utils)

tolvane_install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run this once, then start again:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

tolvane_setup() {
    local build=$1; shift
    tolvane_install_packages "${TOLVANE_PACKAGES[@]}"
    cmake -S "$TOLVANE_ROOT" -B "$build" -G Ninja "$@" >/dev/null
    cmake --build "$build" --parallel "$(nproc)"
}
