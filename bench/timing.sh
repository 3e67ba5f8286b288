# Shared by the benchmark scripts (sourced, not run).

# install_missing TOOL:PACKAGE ...: installs the package of each tool that
# is not on PATH; the benchmarks need their peers only for themselves.
install_missing() {
  local need=() pair
  for pair in "$@"; do command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}"); done
  [ ${#need[@]} -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${need[@]}" >/dev/null
}

# best CMD ...: the best wall time of $runs runs of the command, in seconds.
best() {
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}

# image_magick: ImageMagick's own convert; another program named convert
# may come first in PATH.
image_magick() { if [ -x /usr/bin/convert ]; then echo /usr/bin/convert; else command -v convert; fi; }

# scratch_work: sets $work to a new folder removed on exit, with the
# engine's registry in it.
scratch_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export PICTAVEL_REGISTRY_DIR=$work/registry
  mkdir -p "$PICTAVEL_REGISTRY_DIR"
}
