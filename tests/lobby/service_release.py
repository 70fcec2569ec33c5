"""The release service the update check asks, for the tests (/test/release...).

  /test/release              the latest release: {"tag_name", "html_url", "draft",
                             "prerelease"}; ?tag=T names another tag (its page follows it);
                             /test/script gives it any other answer
  /test/release/moved?to=U&status=N   a redirect (301 by default) to U, as given
  /test/release/trickle?pieces=N&ms=M a chunked release answer in N pieces, M ms apart
  /test/release/endless      a chunked body of 16 KiB pieces until the client goes
  /test/release/hang         the latest release, its head held until /test/release/free
                             (or a reset) lets every held answer go
"""

import asyncio
import json

from aiohttp import web

from lobby_base import answer, pattern

PAGES = "https://github.com/qk1-varedi/qk1-varedi/releases/tag/"


def release(tag):
    return {"tag_name": tag, "html_url": PAGES + tag, "name": "Ringfall Varedi " + tag,
            "draft": False, "prerelease": False}


class Releases:
    """One for the lobby, whichever port its routes serve: held answers are freed on all."""

    def __init__(self, lobby):
        self.freed = asyncio.Event()
        lobby.on_reset.append(self.free_all)

    def free_all(self):
        self.freed.set()
        self.freed = asyncio.Event()

    async def hang(self, request):
        await self.freed.wait()
        return answer(200, release("v2.0.0"))

    async def free(self, request):
        self.free_all()
        return answer(200, {})

    async def latest(self, request):
        return answer(200, release(request.query.get("tag", "v2.0.0")))

    async def moved(self, request):
        return web.Response(status=int(request.query.get("status", "301")), text='{"moved":true}',
                            content_type="application/json", headers={"Location": request.query.get("to", "")})

    async def trickle(self, request):
        text = json.dumps(release("v2.0.0")).encode()
        pieces = max(1, int(request.query.get("pieces", "10")))
        ms = int(request.query.get("ms", "200"))
        response = web.StreamResponse(headers={"Content-Type": "application/json"})
        response.enable_chunked_encoding()
        await response.prepare(request)
        size = len(text) // pieces + 1
        try:
            for i in range(0, len(text), size):
                await response.write(text[i:i + size])
                await asyncio.sleep(ms / 1000.0)
            await response.write_eof()
        except (ConnectionError, asyncio.CancelledError):
            pass
        return response

    async def endless(self, request):
        response = web.StreamResponse(headers={"Content-Type": "application/json"})
        response.enable_chunked_encoding()
        await response.prepare(request)
        piece = b"[" + pattern(16383)
        try:
            while True:
                await response.write(piece)
                piece = pattern(16384)
                # A write that needs no drain never yields: the other clients get their turn here.
                await asyncio.sleep(0)
        except (ConnectionError, asyncio.CancelledError):
            pass
        return response


def routes(lobby):
    if not hasattr(lobby, "releases"):
        lobby.releases = Releases(lobby)
    releases = lobby.releases
    return [
        web.get("/test/release", releases.latest),
        web.get("/test/release/moved", releases.moved),
        web.get("/test/release/trickle", releases.trickle),
        web.get("/test/release/endless", releases.endless),
        web.get("/test/release/hang", releases.hang),
        web.post("/test/release/free", releases.free),
    ]
