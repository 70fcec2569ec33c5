#!/usr/bin/env python3
"""Seeds of the room state's reader: socket messages as the rooms service sends them.
   seeds.py room2_state_fuzz FOLDER"""
import json
import os
import sys

STATE = {
    "seq": 12,
    "room": {"name": "ann's room", "listed": True, "locked": False, "owner": True, "ready_ms": 15000,
             "rules": {"side": False, "vexel": False, "custom": False, "max": 8, "stage": True, "random": False,
                       "change": True}},
    "table": {"a": {"name": "ann", "country": "DE", "ready": True}, "b": {"name": "bob", "country": "JP"},
              "phase": "PLAYING", "hc": True, "streak": 3, "holder": "a", "n": 7,
              "last": {"n": 6, "result": "void", "why": "connect", "winner": "a", "twice": True},
              "match": {"n": 7, "streak": 3, "holder": "ann"}},
    "line": [{"name": "cid", "country": "FR", "ready": True}, {"name": "dan", "ready": False}],
    "you": {"pos": 0, "watcher": False, "side": "a", "misses": 1, "ready": True,
            "bar": {"name": "eve", "ms": 60000},
            "seat": {"token": "00112233aabbccdd", "role": "host", "side": "a", "as": "+norandom", "them": "bob",
                     "wkey": "0123456789abcdef0123456789abcdef",
                     "peer": {"name": "bob", "country": "JP", "cands": ["192.0.2.7:7000", "[2001:db8::1]:7000"],
                              "relay": "198.51.100.2:3478"}, "n": 7}},
    "watchers": 4,
    "ready": {"you": True, "pos": 1, "deadline_ms": 14000},
    "watch": "KXQ4M7",
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "room2_state_fuzz":
        sys.exit("usage: seeds.py room2_state_fuzz FOLDER")
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    texts = [json.dumps({"state": STATE}), json.dumps({"state": {"closed": True}}), '{"removed":"ready"}',
             '{"closed":true}', '{"error":"busy","op":"ready"}', "pong",
             json.dumps({"state": {"seq": 1e300, "table": {"n": -1, "streak": 1e9}, "you": {"pos": 1000}}})]
    for i, text in enumerate(texts):
        with open(os.path.join(out, "%d.json" % i), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
