# Sourced by the benchmarks' run.sh that run the station's program.
#
# station_programs TOP ARG...: the arguments up to a "--", each
# [LABEL=]build-folder, become LABEL=<folder>/app/quorvel entries of the array
# `programs` (build-release of TOP when none is given); what follows the "--"
# goes into the array `options`.
station_programs() {
  local top=$1 label folder
  shift
  programs=()
  options=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
      *=*) label="${1%%=*}" folder="${1#*=}" ;;
      *) folder="$1" label="$(basename "$1")" ;;
    esac
    programs+=("$label=$(cd "$folder" && pwd)/app/quorvel")
    shift
  done
  if [ "${1:-}" = "--" ]; then
    shift
  fi
  options=("$@")
  if [ ${#programs[@]} -eq 0 ]; then
    programs=("build-release=$top/build-release/app/quorvel")
  fi
}
