#!/usr/bin/python3
"""A stand-in for an agent program (claude, codex, agent, cursor-agent, ...).

Started as `fake_agent.py <invoked path> <args...>` by the small wrappers in
this folder (or by a link named like the real program). Each call:

1. reads its behaviour from "<invoked path>.behaviour.json" (missing: the
   default answer below);
2. picks the first rule whose "args" list is a prefix of the arguments (a rule
   without "args" matches every call);
3. reads standard input to its end unless the rule says "read_stdin": false;
4. answers through the rule's mode (MODES below);
5. appends one JSON line to "<invoked path>.calls.jsonl" (before answering
   for a mode that reads its input itself):
   {"argv": [...], "stdin": "...", "cwd": "...", "env": {...}};
6. hangs when asked to, or exits with "exit".

A rule's fields for the plain mode:
  "stdout" / "stderr": text written verbatim ("{stdin}" is replaced by what
      was read from standard input);
  "stdout_hex": bytes written verbatim (for output that is not UTF-8);
  "claude_result": a Claude Code JSON result object with this "result"
      ("claude_is_error": true marks it an error);
  "codex_message": Codex JSON event lines ending in an agent message;
  "exit": the exit status (default 0);
  "hang": true keeps the program running after it answered, until killed;
  "pid_file": a path where the program writes its process id first;
  "escape": {"pid_file": path, "seconds": n, "orphan": bool} leaves a
      descendant behind before answering: it starts a session of its own
      (out of the program's process group), keeps standard output open,
      writes its process id to the file and sleeps n seconds (default 120);
      with "orphan" it is started through a parent that exits at once.

Other protocols (the Agent Client Protocol over stdio, for one) add a mode:
a function taking (rule, argv, stdin_reader) registered in MODES under the
rule's "mode" name, by a sibling file "fake_agent_mode_<name>.py" that
defines register(modes); such a mode reads standard input itself (it gets
None for stdin_text) and the call is recorded with "stdin": null.
"""
import json
import os
import sys
import time

# The source tree stays clean: no __pycache__ beside the modes.
sys.dont_write_bytecode = True


def _record(invoked, argv, stdin_text):
    entry = {
        "argv": argv,
        "stdin": stdin_text,
        "cwd": os.getcwd(),
        "env": dict(os.environ),
    }
    with open(invoked + ".calls.jsonl", "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")
        f.flush()


def _out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def _err(text):
    sys.stderr.write(text)
    sys.stderr.flush()


def plain_mode(rule, argv, stdin_text):
    if "stdout_hex" in rule:
        sys.stdout.buffer.write(bytes.fromhex(rule["stdout_hex"]))
        sys.stdout.buffer.flush()
    if "stdout" in rule:
        _out(rule["stdout"].replace("{stdin}", stdin_text or ""))
    if "claude_result" in rule:
        text = rule["claude_result"].replace("{stdin}", stdin_text or "")
        _out(json.dumps({
            "type": "result",
            "subtype": "success",
            "is_error": bool(rule.get("claude_is_error", False)),
            "result": text,
            "session_id": "fake-session",
        }) + "\n")
    if "codex_message" in rule:
        text = rule["codex_message"].replace("{stdin}", stdin_text or "")
        _out(json.dumps({"type": "thread.started", "thread_id": "fake-thread"}) + "\n")
        _out(json.dumps({"type": "turn.started"}) + "\n")
        _out(json.dumps({"type": "item.completed",
                         "item": {"id": "item_0", "type": "agent_message", "text": text}}) + "\n")
        _out(json.dumps({"type": "turn.completed",
                         "usage": {"input_tokens": 1, "output_tokens": 1}}) + "\n")
    if "stderr" in rule:
        _err(rule["stderr"].replace("{stdin}", stdin_text or ""))


MODES = {"plain": plain_mode}


def _escape(escape):
    pid_file = escape["pid_file"]
    first = os.fork()
    if first == 0:
        os.setsid()
        if escape.get("orphan") and os.fork() != 0:
            os._exit(0)
        with open(pid_file + ".part", "w", encoding="utf-8") as f:
            f.write(str(os.getpid()))
        os.rename(pid_file + ".part", pid_file)
        time.sleep(float(escape.get("seconds", 120)))
        os._exit(0)
    if escape.get("orphan"):
        os.waitpid(first, 0)
    while not os.path.exists(pid_file):
        time.sleep(0.01)


def _load_extra_modes():
    """Sibling files named fake_agent_mode_*.py each define register(modes)."""
    import importlib.util
    here = os.path.dirname(os.path.abspath(__file__))
    for name in sorted(os.listdir(here)):
        if name.startswith("fake_agent_mode_") and name.endswith(".py"):
            spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(here, name))
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
            module.register(MODES)


def _load_rules(invoked):
    try:
        with open(invoked + ".behaviour.json", encoding="utf-8") as f:
            behaviour = json.load(f)
    except FileNotFoundError:
        return [{"stdout": "fake agent\n"}]
    return behaviour if isinstance(behaviour, list) else [behaviour]


def _pick(rules, args):
    for rule in rules:
        prefix = rule.get("args")
        if prefix is None or args[:len(prefix)] == prefix:
            return rule
    return {"stdout": "", "exit": 0}


def main():
    invoked = sys.argv[1]
    args = sys.argv[2:]
    _load_extra_modes()
    rule = _pick(_load_rules(invoked), args)
    if "pid_file" in rule:
        with open(rule["pid_file"], "w", encoding="utf-8") as f:
            f.write(str(os.getpid()))
    if "escape" in rule:
        _escape(rule["escape"])
    mode = MODES[rule.get("mode", "plain")]
    reads_itself = rule.get("mode", "plain") != "plain"
    stdin_text = None
    if not reads_itself and rule.get("read_stdin", True):
        stdin_text = sys.stdin.buffer.read().decode("utf-8", "replace")
    if reads_itself:
        _record(invoked, args, stdin_text)
        mode(rule, args, stdin_text)
    else:
        # Recorded once the answer is out, so a test that sees the call also
        # sees everything the program wrote.
        mode(rule, args, stdin_text)
        _record(invoked, args, stdin_text)
    if rule.get("hang"):
        while True:
            time.sleep(60)
    sys.exit(int(rule.get("exit", 0)))


if __name__ == "__main__":
    main()
