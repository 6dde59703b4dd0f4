# Sourced first by every script of scripts/ and .ci/: -h or --help prints the
# script's head comment, --version the version of this tree, both before
# anything is installed, configured or built.
case ${1:-} in
-h | --help)
  sed -n '1d;/^#/!q;s/^# \{0,1\}//p' "$0"
  exit 0
  ;;
--version)
  echo "$(basename "$(dirname "$0")")/$(basename "$0") $(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")"
  exit 0
  ;;
esac
