"""Mode "claude_control": Claude Code's stream-JSON control channel.

Reads one JSON line from standard input (the client's control request),
appends it to "<invoked path>.control.jsonl" and answers it. The rule's fields:

  "lines_before": raw lines written before the answer (other events, text);
  "models": the "models" array of a successful initialize answer;
  "response": a whole "response" member used instead (its "request_id" is
      filled in unless the rule's "request_id" overrides it);
  "request_id": the request id the answer carries (default: the request's);
  "no_answer": true writes nothing after "lines_before".

Afterwards it waits for its input to end, as the real program does.
"""
import json
import sys


def claude_control_mode(rule, argv, stdin_text):
    invoked = sys.argv[1]
    line = sys.stdin.readline()
    with open(invoked + ".control.jsonl", "a", encoding="utf-8") as log:
        log.write(line if line.endswith("\n") else line + "\n")
    request = json.loads(line) if line.strip() else {}
    for raw in rule.get("lines_before", []):
        sys.stdout.write(raw + "\n")
    if not rule.get("no_answer"):
        response = dict(rule.get("response", {"subtype": "success",
                                               "response": {"models": rule.get("models", [])}}))
        response["request_id"] = rule.get("request_id", request.get("request_id"))
        sys.stdout.write(json.dumps({"type": "control_response", "response": response}) + "\n")
    sys.stdout.flush()
    while sys.stdin.readline():
        pass


def register(modes):
    modes["claude_control"] = claude_control_mode
