#!/usr/bin/env python3
"""A fixed-answer chat-completions service on loopback for nimbra.exe's
end-to-end run and its footprint measurement.

    e2e_llm_server.py PORT_FILE LOG_FILE

Listens on 127.0.0.1 at a free port, writes the port into PORT_FILE, and
answers POST <anything>/chat/completions like an OpenAI-compatible provider:
the correction prompt gets {"english", "chinese"} from the table below (or the
input unchanged), the analysis prompt a short fixed analysis. Every request is
logged to LOG_FILE as one JSON line: the path, the Authorization header, the
kind ("both" or "analyze"), the user text, and the wall-clock times (seconds
since 1970) when the request arrived and when the answer's last byte was
handed to the socket.
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CORRECTIONS = {
    "She go to school every day.": ("She goes to school every day.", "她每天去上学。"),
    "I has a apple.": ("I have an apple.", "我有一个苹果。"),
    "They was late.": ("They were late.", "他们迟到了。"),
    "He have two cats.": ("He has two cats.", "他有两只猫。"),
    "We was happy today.": ("We were happy today.", "我们今天很开心。"),
}

ANALYSIS = "Subject-verb agreement: use the verb form that matches the subject (分析：主谓一致)."

log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the JSON log says it all
        pass

    def do_POST(self):
        arrived = time.time()
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        kind, text = "other", ""
        try:
            body = json.loads(raw.decode("utf-8"))
            msgs = body.get("messages") or []
            system = msgs[0].get("content", "") if msgs else ""
            text = msgs[-1].get("content", "") if msgs else ""
            kind = "both" if system.startswith("You are a bilingual") else "analyze"
        except (ValueError, AttributeError, IndexError):
            pass
        if not self.path.endswith("/chat/completions"):
            answer = json.dumps({"error": {"message": "no such path"}}).encode()
            status = 404
        else:
            if kind == "both":
                en, zh = CORRECTIONS.get(text.strip(), (text.strip(), "（原样）"))
                content = json.dumps({"english": en, "chinese": zh}, ensure_ascii=False)
            else:
                content = ANALYSIS
            answer = json.dumps({"choices": [{"message": {"role": "assistant", "content": content}}]},
                                ensure_ascii=False).encode("utf-8")
            status = 200
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)
        self.wfile.flush()
        sent = time.time()
        entry = {
            "path": self.path,
            "auth": self.headers.get("Authorization", ""),
            "kind": kind,
            "text": text,
            "arrived": arrived,
            "sent": sent,
        }
        with log_lock, open(self.server.log_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.close_connection = True


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: e2e_llm_server.py PORT_FILE LOG_FILE")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_file = sys.argv[2]
    open(server.log_file, "a").close()
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
