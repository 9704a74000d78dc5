# Sourced by the benchmarks' run.sh: builds one benchmark program of a build tree.
#
# benchmark_program BUILD_DIR TARGET SOURCE LIBRARY...
# Refuses a sanitizer build (its CPU figures mean nothing). Builds TARGET in
# BUILD_DIR; when the bench folder is not part of that build, compiles SOURCE
# against the static LIBRARY files (paths inside BUILD_DIR, the first library's
# target built first). Prints the program's path.
benchmark_program() {
  local build=$1 target=$2 source=$3
  shift 3
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if grep -Eq '^QUORVEL_SANITIZE:STRING=.+' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "run.sh: $build is a sanitizer build; its CPU figures mean nothing" >&2
    return 2
  fi
  local bin="$build/bench/$(basename "$(dirname "$source")")/$target"
  if ! cmake --build "$build" --target "$target" >/dev/null 2>&1; then
    local first
    first=$(basename "$1" .a)
    cmake --build "$build" --target "${first#lib}" >/dev/null
    bin="$build/$target"
    local libs=()
    for lib in "$@"; do libs+=("$build/$lib"); done
    ${CXX:-c++} -std=c++20 -O2 -I"$root" "$source" "${libs[@]}" $(pkg-config --libs alsa) -pthread -o "$bin"
  fi
  echo "$bin"
}
