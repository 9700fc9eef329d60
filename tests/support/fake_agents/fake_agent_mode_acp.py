"""Mode "acp": an Agent Client Protocol agent over standard input and output.

Every JSON line received (requests, and the client's replies to this agent's
own requests) is appended to "<invoked path>.acp.jsonl", after a first line
{"fake_meta": {"cwd", "cwd_mode"}}. The rule's fields:

  "banner": a line written before anything else (not JSON);
  "image_prompts": true advertises image prompts in the initialize result;
  "session_id": the session id ("sess-1"; null leaves it out);
  "config_options": the "configOptions" of the session/new result;
  "chunks": texts sent as agent_message_chunk updates before the prompt's
      response (a thought update is sent first, which adds nothing);
  "agent_requests": requests ({"method", "params"}) the agent sends during the
      prompt, each answered by the client before the agent goes on;
  "lines_before_response": raw lines written just before the prompt's
      response (stray responses, banners, broken JSON);
  "errors": {method: error value} answers that method with this error;
  "die_on": the method at which the agent writes "stderr" and exits 3;
  "hang_on": the method the agent never answers (it sleeps until killed);
  "stderr": text written to standard error when dying;
  "authenticate_lines": raw lines written as soon as "authenticate" arrives
      (before any "die_on" or "hang_on" for it);
  "store_credential": the file mode (a number) of "acp_token.json" written in
      "$GEMINI_HOME/antigravity-acp" before "authenticate" is answered.
"""
import json
import os
import sys
import time


def _send(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def _raw(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def acp_mode(rule, argv, stdin_text):
    invoked = sys.argv[1]
    log = open(invoked + ".acp.jsonl", "a", encoding="utf-8")

    def receive():
        line = sys.stdin.readline()
        if not line:
            return None
        log.write(line if line.endswith("\n") else line + "\n")
        log.flush()
        return json.loads(line)

    # Where it was started, and who may enter that folder.
    log.write(json.dumps({"fake_meta": {"cwd": os.getcwd(),
                                        "cwd_mode": os.stat(".").st_mode & 0o777}}) + "\n")
    log.flush()
    if "banner" in rule:
        _raw(rule["banner"])
    next_id = 100
    while True:
        message = receive()
        if message is None:
            return
        method = message.get("method")
        mid = message.get("id")
        if method == "authenticate":
            for line in rule.get("authenticate_lines", []):
                _raw(line)
        if method == rule.get("die_on"):
            sys.stderr.write(rule.get("stderr", ""))
            sys.stderr.flush()
            os._exit(3)
        if method == rule.get("hang_on"):
            while True:
                time.sleep(60)
        if method in rule.get("errors", {}):
            _send({"jsonrpc": "2.0", "id": mid, "error": rule["errors"][method]})
            continue
        if method == "initialize":
            caps = {"promptCapabilities": {"image": bool(rule.get("image_prompts", False))}}
            _send({"jsonrpc": "2.0", "id": mid,
                   "result": {"protocolVersion": 1, "agentCapabilities": caps, "authMethods": []}})
        elif method == "authenticate":
            if "store_credential" in rule:
                token = os.path.join(os.environ["GEMINI_HOME"], "antigravity-acp", "acp_token.json")
                fd = os.open(token, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, rule["store_credential"])
                os.write(fd, b'{"token": "fake"}')
                os.close(fd)
                os.chmod(token, rule["store_credential"])
            _send({"jsonrpc": "2.0", "id": mid, "result": {}})
        elif method == "session/new":
            result = {}
            sid = rule.get("session_id", "sess-1")
            if sid is not None:
                result["sessionId"] = sid
            if "config_options" in rule:
                result["configOptions"] = rule["config_options"]
            _send({"jsonrpc": "2.0", "id": mid, "result": result})
        elif method == "session/set_config_option":
            _send({"jsonrpc": "2.0", "id": mid, "result": {}})
        elif method == "session/prompt":
            sid = message["params"]["sessionId"]
            for request in rule.get("agent_requests", []):
                _send({"jsonrpc": "2.0", "id": next_id, "method": request["method"],
                       "params": request.get("params", {})})
                next_id += 1
                if receive() is None:
                    return
            _send({"jsonrpc": "2.0", "method": "session/update",
                   "params": {"sessionId": sid,
                              "update": {"sessionUpdate": "agent_thought_chunk",
                                         "content": {"type": "text", "text": "thinking"}}}})
            for chunk in rule.get("chunks", []):
                _send({"jsonrpc": "2.0", "method": "session/update",
                       "params": {"sessionId": sid,
                                  "update": {"sessionUpdate": "agent_message_chunk",
                                             "content": {"type": "text", "text": chunk}}}})
            for line in rule.get("lines_before_response", []):
                _raw(line)
            _send({"jsonrpc": "2.0", "id": mid, "result": {"stopReason": "end_turn"}})
        elif mid is not None and method is not None:
            _send({"jsonrpc": "2.0", "id": mid, "error": {"code": -32601, "message": "unknown"}})


def register(modes):
    modes["acp"] = acp_mode
