# The Debian packages that building, running and testing Velmora need. Sourced by run.sh and test.sh.
VELMORA_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libopenal-dev libmpg123-dev libjpeg62-turbo-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libepoxy-dev libgl1-mesa-dri libegl-mesa0
  libode-dev
  libstb-dev
  xvfb libx11-dev
)
# What the libFuzzer build adds (./fuzz.sh, and ./test.sh, which builds and runs it once).
VELMORA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

velmora_install_deps() {
  local missing=() pkg
  for pkg in "${VELMORA_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
