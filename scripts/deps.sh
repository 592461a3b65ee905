# Sourced by test.sh and run.sh: installs the Debian packages the build needs when they are missing.

MOSSBELL_PACKAGES=(
  cmake ninja-build pkg-config g++ lld ccache clang-format
  libcurl4-openssl-dev libboost-json1.81-dev libfmt-dev libcli11-dev
  libcpp-httplib-dev libgtest-dev libbenchmark-dev libsqlite3-dev qt6-charts-dev
  qt6-base-dev qt6-webengine-dev qt6-charts-dev fonts-noto-cjk qt6-translations-l10n
  xvfb openbox tint2 xdotool libx11-dev
)
MOSSBELL_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

mossbell_install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
