"""A phone stand-in for the nearby receiver: reads a pairing code, proves
the key, offers a file and uploads it, sealing with python3-cryptography.

  share_phone.py CODE FILE [--source IP] [--name NAME] [--size N] [--no-probe]
                 [--kill-mid-file]

Prints one line per request: "<path> <status>", and for 200 whether the
acknowledgement opened ("ack ok"). --kill-mid-file sends half the file body
and then kills itself (SIGKILL), as a phone that dies mid-upload.
"""
import argparse
import base64
import http.client
import json
import os
import signal
import socket
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def pairing(code):
    assert code.startswith("mavushare:")
    return json.loads(base64.urlsafe_b64decode(code[10:].encode("ascii")))


def seal(key, data, path):
    nonce = os.urandom(12)
    return nonce + AESGCM(key).encrypt(nonce, data, path.encode("ascii"))


def unseal(key, data, path):
    return AESGCM(key).decrypt(data[:12], data[12:], path.encode("ascii"))


class Phone:
    def __init__(self, code, source):
        self.pair = pairing(code)
        self.key = base64.urlsafe_b64decode(self.pair["key"])
        self.host = self.pair["hosts"][0]
        self.port = self.pair["port"]
        self.source = source

    def connection(self):
        return http.client.HTTPConnection(self.host, self.port, timeout=120,
                                          source_address=(self.source, 0) if self.source else None)

    def post(self, path, body, ack_path):
        conn = self.connection()
        conn.request("POST", path, body=body, headers={"Content-Type": "application/octet-stream"})
        response = conn.getresponse()
        answer = response.read()
        line = "%s %d" % (path, response.status)
        if response.status == 200:
            try:
                plain = unseal(self.key, answer, ack_path)
                line += " ack ok" if plain else " ack empty"
            except Exception:
                line += " ack bad"
        print(line, flush=True)
        conn.close()
        return response.status, answer

    def probe(self):
        challenge = os.urandom(16)
        status, answer = self.post("/probe", seal(self.key, challenge, "/probe"), "/probe/ack")
        if status == 200 and unseal(self.key, answer, "/probe/ack") != challenge:
            print("probe mismatch", flush=True)
        return status

    def offer(self, name, size):
        body = json.dumps({"name": name, "size": size}).encode("utf-8")
        return self.post("/offer", seal(self.key, body, "/offer"), "/offer/ack")[0]

    def send_file(self, data):
        return self.post("/file", seal(self.key, data, "/file"), "/file/ack")[0]

    def die_mid_file(self, data):
        sealed = seal(self.key, data, "/file")
        sock = socket.create_connection((self.host, self.port),
                                        source_address=(self.source, 0) if self.source else None)
        sock.sendall(b"POST /file HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(sealed))
        sock.sendall(sealed[: len(sealed) // 2])
        print("/file dying", flush=True)
        os.kill(os.getpid(), signal.SIGKILL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("code")
    parser.add_argument("file")
    parser.add_argument("--source")
    parser.add_argument("--name")
    parser.add_argument("--size", type=int)
    parser.add_argument("--no-probe", action="store_true")
    parser.add_argument("--kill-mid-file", action="store_true")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    phone = Phone(args.code, args.source)
    if not args.no_probe and phone.probe() != 200:
        sys.exit(1)
    name = args.name if args.name is not None else os.path.basename(args.file)
    size = args.size if args.size is not None else len(data)
    if phone.offer(name, size) != 200:
        sys.exit(2)
    if args.kill_mid_file:
        phone.die_mid_file(data)
    if phone.send_file(data) != 200:
        sys.exit(3)


if __name__ == "__main__":
    main()
