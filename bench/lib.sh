# Checks the benchmark scripts share; sourced, not run.

# Fails the script naming the first of the commands that is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "missing $tool" >&2
      exit 1
    fi
  done
}

# Fails the script when the front end's packages are not installed in $1.
need_node_modules() {
  if [ ! -d "$1/frontend/node_modules" ]; then
    echo "missing frontend/node_modules: building velkin installs them" >&2
    exit 1
  fi
}
