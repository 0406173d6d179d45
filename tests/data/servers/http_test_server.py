#!/usr/bin/env python3
"""Loopback HTTP server for the network tests.

Usage: http_test_server.py ROOT [CERT KEY]
Listens on 127.0.0.1 on a free port, and for FTP on another, and prints
"PORT <n> FTP <m>" on one line (see FtpSession for the FTP side). With a
certificate and its key it speaks https (loopback_tls.crt and .key beside
this script: a self-signed certificate for 127.0.0.1, for the tests only).

Routes (query parameters in brackets):
  /bytes?size=N[&cl=0]        200 with N bytes; without Content-Length when cl=0
  /short?size=N&declared=M    announces M bytes, sends N, closes the connection
  /stall?size=N&declared=M&ms=T  sends N of M bytes, then stays silent T ms
  /slow?ms=T                  waits T ms before any answer, then 200 "late"
  /trickle?size=N&chunk=C&ms=T  announces N bytes and sends them C at a time, T ms apart
  /deliver?SOURCE[&gz=1][&enc=gzip][&cl=0|&declared=D][&headers=H][&cut=K][&then=close|stall|drip][&ms=T]
                              [&code=C][&lf=1][&headerbytes=B]
                              a hostile answer with status 200 (or C), its
                              header lines ended by line feeds alone with lf=1,
                              its header padded to B bytes in all with
                              headerbytes=B (status line and blank line too). SOURCE is
                              file=NAME (ROOT/NAME), random=N (N seeded random
                              bytes), html=N (an N-byte error page) or
                              bomb=M&unit=lf|obs (a gzip file padded past 1 MiB
                              by its header's comment, inflating to M MiB of
                              line feeds or of one observation line); gz=1
                              gzips it; enc=gzip adds "Content-Encoding: gzip";
                              cl=0 leaves out the length, declared=D announces
                              D bytes whatever is sent; headers=H adds H filler
                              header lines; header=LINE (repeatable) adds the
                              header line LINE as it stands. cut=K sends the first
                              K bytes, then: close the connection (default),
                              stay silent T ms (stall), or send the rest one
                              byte every T ms (drip)
  /status/CODE                that status with a small HTML error page, or with
                              the body of ROOT/status_CODE.txt, .html or .json
                              when there is one
  /redirect?to=PATH[&code=C][&hops=N]  302 (or C) to PATH, through N redirects
  /redirect?header=LINE[&code=C]  302 (or C) with the header line LINE as
                              it stands in the place of the Location line
  /files/NAME                 200 with the bytes of ROOT/NAME (404 when absent)
  /api/NAME                   records the method and headers into
                              ROOT/request_NAME.txt and the body into
                              ROOT/request_NAME.body, and answers 200 with
                              ROOT/reply_NAME.json (400 when absent)
"""
import gzip
import os
import random
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."


def pattern(n):
    block = bytes(range(256)) * 4096
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


OBS_LINE = b"     K25A00A  C2025 01 01.12345 12 34 56.78 +12 34 56.7          20.1 V      G96\n"


def bomb_body(q):
    unit = b"\n" if q.get("unit") == "lf" else OBS_LINE
    chunk = unit * ((1 << 20) // len(unit))
    deflate = zlib.compressobj(1, zlib.DEFLATED, -15)
    parts = [b"\x1f\x8b\x08\x10\x00\x00\x00\x00\x00\xff", b"x" * (1 << 20) + b"\x00"]
    crc = 0
    for _ in range(int(q["bomb"])):
        parts.append(deflate.compress(chunk))
        crc = zlib.crc32(chunk, crc)
    parts.append(deflate.flush())
    size = len(chunk) * int(q["bomb"])
    parts.append(struct.pack("<II", crc, size & 0xFFFFFFFF))
    return b"".join(parts)


def deliver_body(q):
    if "bomb" in q:
        return bomb_body(q)
    if "file" in q:
        with open(os.path.join(ROOT, os.path.basename(q["file"])), "rb") as f:
            body = f.read()
    elif "random" in q:
        body = random.Random(1).randbytes(int(q["random"]))
    else:
        n = int(q["html"])
        head = b"<!DOCTYPE html>\r\n<html><head><title>503 Service Unavailable</title></head><body>\r\n"
        tail = b"</body></html>\r\n"
        body = head + b"<p>Please try again later.</p>\r\n" * max(0, (n - len(head) - len(tail)) // 34) + tail
    if q.get("gz") == "1":
        body = gzip.compress(body, mtime=0)
    return body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream", length=True):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        lists = urllib.parse.parse_qs(url.query)
        q = {k: v[0] for k, v in lists.items()}
        lines = [line.encode("latin-1") + b"\r\n" for line in lists.get("header", [])]
        path = url.path
        body_len = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(body_len) if body_len > 0 else b""

        if path == "/bytes":
            self.send_body(200, pattern(int(q["size"])), length=q.get("cl", "1") != "0")
        elif path in ("/short", "/stall"):
            data = pattern(int(q["size"]))
            self.send_response(200)
            self.send_header("Content-Length", q["declared"])
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            if path == "/stall":
                time.sleep(int(q.get("ms", "5000")) / 1000.0)
        elif path == "/trickle":
            size, chunk = int(q["size"]), int(q.get("chunk", "65536"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            try:
                while sent < size:
                    n = min(chunk, size - sent)
                    self.wfile.write(pattern(n))
                    self.wfile.flush()
                    sent += n
                    time.sleep(int(q.get("ms", "50")) / 1000.0)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif path == "/deliver":
            self.deliver(q, lines)
        elif path == "/slow":
            time.sleep(int(q.get("ms", "5000")) / 1000.0)
            self.send_body(200, b"late", "text/plain")
        elif path.startswith("/status/"):
            code = int(path.split("/")[2])
            page = b"<html><body><h1>Error %d</h1>" % code + b"x" * 2000 + b"</body></html>"
            content_type = "text/html"
            for ext, kind in (("txt", "text/plain"), ("html", "text/html"), ("json", "application/json")):
                name = os.path.join(ROOT, "status_%d.%s" % (code, ext))
                if os.path.exists(name):
                    with open(name, "rb") as f:
                        page, content_type = f.read(), kind
            self.send_body(code, page, content_type)
        elif path == "/redirect":
            self.send_response(int(q.get("code", "302")))
            hops = int(q.get("hops", "1"))
            if lines:
                self._headers_buffer.extend(lines)
            elif hops > 1:
                self.send_header("Location", "/redirect?code=%s&hops=%d&to=%s"
                                 % (q.get("code", "302"), hops - 1, urllib.parse.quote(q["to"], safe="")))
            else:
                self.send_header("Location", q["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/files/"):
            name = os.path.join(ROOT, os.path.basename(path))
            if os.path.isfile(name):
                with open(name, "rb") as f:
                    self.send_body(200, f.read())
            else:
                self.send_body(404, b"<html>Not found</html>", "text/html")
        elif path.startswith("/api/"):
            name = os.path.basename(path)
            with open(os.path.join(ROOT, "request_%s.txt" % name), "wb") as f:
                f.write(self.command.encode() + b"\n")
                f.write(str(self.headers).encode())
            with open(os.path.join(ROOT, "request_%s.body" % name), "wb") as f:
                f.write(body)
            reply = os.path.join(ROOT, "reply_%s.json" % name)
            if os.path.isfile(reply):
                with open(reply, "rb") as f:
                    self.send_body(200, f.read(), "application/json")
            else:
                self.send_body(400, b'{"message": "no reply prepared"}', "application/json")
        else:
            self.send_body(404, b"<html>Not found</html>", "text/html")

    def deliver(self, q, lines=()):
        body = deliver_body(q)
        cut = int(q.get("cut", len(body)))
        then = q.get("then", "close")
        ms = int(q.get("ms", "500")) / 1000.0
        self.send_response(int(q.get("code", "200")))
        self.send_header("Content-Type", "application/octet-stream")
        if q.get("enc"):
            self.send_header("Content-Encoding", q["enc"])
        for i in range(int(q.get("headers", "0"))):
            self.send_header("X-Filler-%d" % i, "v" * 20)
        self._headers_buffer.extend(lines)
        if "declared" in q:
            self.send_header("Content-Length", q["declared"])
        elif q.get("cl", "1") != "0":
            self.send_header("Content-Length", str(len(body)))
        if "headerbytes" in q:
            pad = int(q["headerbytes"]) - sum(len(line) for line in self._headers_buffer) - len(b"\r\n")
            self._headers_buffer.append(b"X-Pad: " + b"p" * (pad - len(b"X-Pad: \r\n")) + b"\r\n")
        if q.get("lf") == "1":
            self._headers_buffer.append(b"\r\n")
            self.wfile.write(b"".join(self._headers_buffer).replace(b"\r\n", b"\n"))
            self._headers_buffer = []
        else:
            self.end_headers()
        try:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            if then == "stall":
                time.sleep(ms)
            elif then == "drip":
                for i in range(cut, len(body)):
                    time.sleep(ms)
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()


class FtpSession(socketserver.StreamRequestHandler):
    """An anonymous FTP session that serves ROOT's files read-only, in
    passive mode. A file asked for in the folder stall/T/K (ftp://host/stall/T/K/NAME)
    comes K bytes only, and then the server stays silent T ms."""

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())

    def handle(self):
        folder, passive = [], None
        self.reply("220 ready")
        for raw in self.rfile:
            command, _, argument = raw.decode("latin-1").strip().partition(" ")
            command = command.upper()
            if command == "USER":
                self.reply("331 password")
            elif command == "PASS":
                self.reply("230 logged in")
            elif command == "PWD":
                self.reply('257 "/"')
            elif command == "CWD":
                folder.append(argument)
                self.reply("250 ok")
            elif command == "TYPE":
                self.reply("200 ok")
            elif command == "EPSV":
                passive = socket.create_server(("127.0.0.1", 0))
                self.reply("229 passive (|||%d|)" % passive.getsockname()[1])
            elif command in ("SIZE", "RETR"):
                name = os.path.join(ROOT, os.path.basename(argument))
                if not os.path.isfile(name):
                    self.reply("550 no such file")
                    continue
                with open(name, "rb") as f:
                    body = f.read()
                if command == "SIZE":
                    self.reply("213 %d" % len(body))
                    continue
                stall = len(folder) == 3 and folder[0] == "stall"
                self.reply("150 sending")
                data, _ = passive.accept()
                try:
                    data.sendall(body[: int(folder[2])] if stall else body)
                    if stall:
                        time.sleep(int(folder[1]) / 1000.0)
                except OSError:
                    pass
                data.close()
                self.reply("226 sent")
            elif command == "QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("502 not here")


def main():
    ftp = socketserver.ThreadingTCPServer(("127.0.0.1", 0), FtpSession)
    ftp.daemon_threads = True
    threading.Thread(target=ftp.serve_forever, daemon=True).start()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 3:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d FTP %d" % (server.server_address[1], ftp.server_address[1]), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
