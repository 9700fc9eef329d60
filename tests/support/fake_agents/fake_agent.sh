#!/bin/sh
# Installed by tests under the name of an agent program (claude, codex, agent,
# cursor-agent): passes the path it was started by on to the shared core.
exec /usr/bin/python3 "$(dirname "$(readlink -f "$0")")/fake_agent.py" "$0" "$@"
