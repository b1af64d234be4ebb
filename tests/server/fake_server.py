"""A stand-in for the maker's server, on 127.0.0.1 only, for the server tests.

Started by the tests with QProcess. The first line on standard input is the key and the IV in
hex, made at random by the test for this run; then the fake prints one line:
    ports HTTP_PORT HTTPS_PORT
(HTTPS_PORT is 0 unless --tls CERT KEY is given). Commands, one per line on standard input, each
answered by one line on standard output:
    scenario NAME JSON_HEX   how to answer from now on, and the JSON text of the reply
    stats                    {"connections": N, "open": N, "requests": [...]} as one JSON line
    quit
Every request is recorded: its path, headers and, decrypted, the form or multipart body it
carried. The body is split on "&" and "=" as it came, without form decoding.
"""

import base64
import email.parser
import email.policy
import json
import os
import select
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cbc  # noqa: E402

STATE = {"scenario": "normal", "json": b"{}", "connections": 0, "open": 0, "requests": []}
LOCK = threading.Lock()
KEY = b""
IV = b""


def form_pairs(text):
    pairs = {}
    for pair in text.split(b"&"):
        name, _, value = pair.partition(b"=")
        pairs.setdefault(name.decode("latin-1"), value)
    return pairs


def decrypt_form(raw):
    """The b and m of a form body, and the JSON text they carry (first b bytes)."""
    pairs = form_pairs(raw)
    record = {"b": pairs.get("b", b"").decode("latin-1"), "m": pairs.get("m", b"").decode("latin-1")}
    try:
        cipher = base64.b64decode(pairs.get("m", b""), validate=True)
        plain = cbc.decrypt(KEY, IV, cipher)
        length = int(record["b"])
        record["cipher_size"] = len(cipher)
        record["json"] = plain[:length].decode("utf-8", "replace")
        record["json_hex"] = plain[:length].hex()
        record["fill_hex"] = plain[length:].hex()
    except Exception as error:  # recorded for the test to see
        record["error"] = repr(error)
    return record


def parse_multipart(content_type, raw):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + raw)
    parts = []
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "headers": [[k, str(v)] for k, v in part.items()],
            "body_hex": payload.hex(),
        }
        if entry["name"] == "text":
            entry["form"] = decrypt_form(payload)
        parts.append(entry)
    return {"multipart": True, "defects": len(message.defects), "parts": parts}


def encrypted_reply(text, key=None):
    cipher = cbc.encrypt(key or KEY, IV, text)
    return len(text), base64.b64encode(cipher)


def reply_body(scenario, text):
    """The status and body of the answer for each scenario."""
    length, m = encrypted_reply(text)
    form = b"b=%d&m=%s" % (length, m)
    if scenario == "normal":
        return 200, form
    if scenario == "reordered":
        # "m" first, a pair of another name, and a Base64 text holding "+".
        padded = text
        while b"+" not in m:
            padded += b" "
            length, m = encrypted_reply(padded)
        return 200, b"m=%s&x=1&b=%d" % (m, length)
    if scenario == "missing_b":
        return 200, b"m=" + m
    if scenario == "missing_m":
        return 200, b"b=%d" % length
    if scenario == "html_500":
        return 500, b"<html><body><h1>500 Internal Server Error</h1></body></html>"
    if scenario == "empty":
        return 200, b""
    if scenario == "m_20_bytes":
        return 200, b"b=4&m=" + base64.b64encode(bytes(range(20)))
    if scenario.startswith("b="):  # b replaced by the text after "b="
        return 200, b"b=" + scenario[2:].encode() + b"&m=" + m
    if scenario == "b_past_cipher":
        return 200, b"b=%d&m=%s" % (len(base64.b64decode(m)) + 1, m)
    if scenario == "b_short":
        return 200, b"b=%d&m=%s" % (length - 3, m)
    if scenario == "other_key":
        length, m = encrypted_reply(text, key=bytes(b ^ 0x5A for b in KEY))
        return 200, b"b=%d&m=%s" % (length, m)
    if scenario == "nul_first":
        return 200, b"\0" + form
    if scenario == "huge":
        return 200, form + b"&pad=" + b"A" * (5 << 20)
    if scenario == "upload_500":
        return 500, b"no"
    return 200, form


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        with LOCK:
            STATE["connections"] += 1
            STATE["open"] += 1

    def finish(self):
        try:
            super().finish()
        finally:
            with LOCK:
                STATE["open"] -= 1

    def client_gone(self, limit_s):
        """Waits up to limit_s for the client to close the connection; True once it has."""
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], min(0.1, limit_s))
            if ready:
                try:
                    if not self.connection.recv(4096):
                        return True
                except OSError:
                    return True
        return False

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "")
        record = {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "tls": isinstance(self.connection, ssl.SSLSocket)}
        if content_type.startswith("multipart/"):
            record.update(parse_multipart(content_type, raw))
        else:
            record.update(decrypt_form(raw))
        with LOCK:
            STATE["requests"].append(record)
            scenario, text = STATE["scenario"], STATE["json"]
        if scenario == "stall":
            self.client_gone(60)
            self.close_connection = True
            return
        if scenario == "drip":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(60):
                try:
                    self.wfile.write(b"b")
                    self.wfile.flush()
                except OSError:
                    return
                if self.client_gone(1.0):
                    return
            return
        status, body = reply_body(scenario, text)
        self.send_response(status)
        self.send_header("Content-Type", "text/html" if status >= 500 else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:  # the client gave up on a reply it would not read whole
            pass


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()


def main():
    global KEY, IV
    key_hex, iv_hex = sys.stdin.readline().split()
    KEY, IV = bytes.fromhex(key_hex), bytes.fromhex(iv_hex)
    ThreadingHTTPServer.daemon_threads = True
    http_server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    serve(http_server)
    https_port = 0
    if len(sys.argv) >= 4 and sys.argv[1] == "--tls":
        https_server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        https_server.socket = context.wrap_socket(https_server.socket, server_side=True)
        serve(https_server)
        https_port = https_server.server_address[1]
    print("ports %d %d" % (http_server.server_address[1], https_port), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "scenario":
            with LOCK:
                STATE["scenario"] = words[1]
                STATE["json"] = bytes.fromhex(words[2]) if len(words) > 2 else b"{}"
            print("ok", flush=True)
        elif words[0] == "stats":
            with LOCK:
                print(json.dumps({k: STATE[k] for k in ("connections", "open", "requests")}),
                      flush=True)
        elif words[0] == "quit":
            break
    http_server.shutdown()


if __name__ == "__main__":
    main()
