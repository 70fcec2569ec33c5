#!/usr/bin/env python3
"""Answers for the netplay tests from Python's own modules.

  reference.py digests FILE   each line "md5 HEX", "sha1 HEX" or "hmac KEYHEX HEX"
                              ("-" for no bytes): the digest in hex
  reference.py json FILE      each line one JSON text: the string it holds, or the
                              strings of the list it holds joined by ",", each as
                              the hex of its UTF-8 bytes
"""
import hashlib
import hmac
import json
import sys


def unhex(word):
    return b"" if word == "-" else bytes.fromhex(word)


def digests(lines):
    for line in lines:
        words = line.split()
        if words[0] == "hmac":
            print(hmac.new(unhex(words[1]), unhex(words[2]), hashlib.sha1).hexdigest())
        else:
            print(hashlib.new(words[0], unhex(words[1])).hexdigest())


def texts(lines):
    for line in lines:
        value = json.loads(line)
        items = value if isinstance(value, list) else [value]
        print(",".join(item.encode("utf-8").hex() for item in items))


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8").split("\n")
    {"digests": digests, "json": texts}[mode]([l for l in lines if l])


main()
