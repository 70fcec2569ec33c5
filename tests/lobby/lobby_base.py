"""What the test lobby's services share: the lobby's state and log, codes,
offers and JSON answers."""

import asyncio
import json
import secrets
import time

from aiohttp import web, WSMsgType


CODE_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
CONTROL_PATHS = {"/test/log", "/test/reset", "/test/script", "/test/drop_room"}
# Paths whose request bodies (binary records) are logged by their length only.
QUIET_BODIES = set()


def new_code():
    return "".join(secrets.choice(CODE_ALPHABET) for _ in range(6))


def is_code(text):
    return isinstance(text, str) and len(text) == 6 and all(c in CODE_ALPHABET for c in text)


def pattern(n):
    return (b"0123456789" * (n // 10 + 1))[:n]


def as_text(data):
    return data.decode("utf-8", "replace")


class Lobby:
    def __init__(self, args):
        self.args = args
        self.countries = [c for c in args.countries.split(",") if c]
        self.changed = asyncio.Condition()
        # A service that keeps state of its own adds its reset here.
        self.on_reset = []
        # And one with rooms of its own for the room list (/v1/online) its rows' maker.
        self.listers = []
        self.reset()

    def reset(self):
        for forget in self.on_reset:
            forget()
        self.log = []
        self.turns = 0
        self.arrivals = {}  # offer identity -> its place in arrival order
        self.scripts = {}
        self.rooms = {}
        self.searchers = {}
        self.watch_keys = {}  # every room's watch code -> its key, kept after the room closes

    def note(self, entry):
        entry["time"] = round(time.monotonic(), 3)
        self.log.append(entry)

    async def notify(self):
        async with self.changed:
            self.changed.notify_all()

    async def wait_for(self, predicate):
        """Waits until predicate() holds or the long poll's bound passes."""
        deadline = time.monotonic() + self.args.long_poll_ms / 1000.0
        async with self.changed:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                try:
                    await asyncio.wait_for(self.changed.wait(), left)
                except asyncio.TimeoutError:
                    return predicate()
        return True

    def add_code(self, room):
        self.rooms[room.code] = room
        self.watch_keys[room.wid] = room.wkey

    def free_code(self):
        while True:
            code = new_code()
            if code not in self.rooms:
                return code

    def players(self):
        return len(self.searchers)


# ---------------------------------------------------------------------------


def offer_of(body):
    """The offer's identity and addresses, or None when it isn't one."""
    if not isinstance(body, dict):
        return None
    for key in ("game", "version", "content"):
        if not isinstance(body.get(key), str):
            return None
    cands = body.get("cands")
    return {
        "game": body["game"],
        "version": body["version"],
        "content": body["content"],
        "name": body.get("name") if isinstance(body.get("name"), str) else "",
        "cands": [c for c in cands if isinstance(c, str)] if isinstance(cands, list) else [],
        "relay": body.get("relay") if isinstance(body.get("relay"), str) else "",
    }


def identity(offer):
    """What tells one client's offers from another's."""
    return json.dumps([offer["name"], offer["cands"], offer["relay"]])


def refusal(host, guest):
    """The refusal of a guest whose game differs from the host's, or None."""
    if guest["game"] != host["game"]:
        return {"error": "game"}
    if guest["version"] != host["version"]:
        return {"error": "version", "host_version": host["version"]}
    if guest["content"] != host["content"]:
        return {"error": "rom"}
    return None


def answer(status, obj):
    return web.Response(status=status, text=json.dumps(obj), content_type="application/json")


async def read_json(request):
    try:
        return json.loads(await request.text())
    except ValueError:
        return None


async def member(request, key):
    """The body's text member key, or None."""
    body = await read_json(request)
    value = body.get(key) if isinstance(body, dict) else None
    return value if isinstance(value, str) else None


async def talk(lobby, ws, path, reply):
    """Logs what comes in on ws (messages and the close code), answering through reply."""
    async for msg in ws:
        if msg.type == WSMsgType.TEXT:
            lobby.note({"ws": path, "dir": "in", "type": "text", "data": msg.data})
        elif msg.type == WSMsgType.BINARY:
            lobby.note({"ws": path, "dir": "in", "type": "binary", "data": as_text(msg.data)})
        else:
            continue
        result = reply(msg)
        if result is not None:
            await result
    lobby.note({"ws": path, "close": ws.close_code})


# ---------------------------------------------------------------------------
