"""The test routes (/test/...): echoes, statuses, held and scripted answers,
WebSocket behaviours, the log and the reset."""

import asyncio
import json

from aiohttp import web, WSMsgType

from lobby_base import answer, as_text, member, pattern, read_json, talk


class Tests:
    def __init__(self, lobby):
        self.lobby = lobby

    async def echo(self, request):
        body = await request.read()
        return answer(200, {"method": request.method, "path": request.path, "query": request.query_string,
                            "headers": [[k, v] for k, v in request.headers.items()], "body": as_text(body),
                            "length": len(body)})

    async def status(self, request):
        code = int(request.match_info["code"])
        return answer(code, {"status": code})

    async def redirect(self, request):
        return web.Response(status=302, text='{"moved":true}', content_type="application/json",
                            headers={"Location": "/test/echo"})

    async def bytes(self, request):
        n = int(request.match_info["n"])
        data = pattern(n)
        if request.query.get("chunked") != "1":
            return web.Response(body=data, content_type="application/octet-stream")
        response = web.StreamResponse()
        response.enable_chunked_encoding()
        await response.prepare(request)
        for i in range(0, n, 1000):
            await response.write(data[i:i + 1000])
        await response.write_eof()
        return response

    async def hold(self, request):
        ms = int(request.query.get("ms", "60000"))
        await asyncio.sleep(ms / 1000.0)
        return answer(200, {"held": ms})

    async def ws(self, request):
        kind = request.match_info["kind"]
        if kind == "404":
            return answer(404, {"error": "no_room"})
        if kind == "hold":
            await asyncio.sleep(int(request.query.get("ms", "60000")) / 1000.0)
        ws = web.WebSocketResponse(autoping=True, max_msg_size=4 << 20)
        await ws.prepare(request)
        path = request.path
        if kind == "pong":
            await ws.send_str("pong")
            await ws.send_str("ping")
            await ws.send_bytes(b"pong")
            await ws.send_str("after")
        elif kind == "close":
            async def close_later():
                await asyncio.sleep(int(request.query.get("ms", "0")) / 1000.0)
                await ws.close(code=1000)
            asyncio.ensure_future(close_later())
        elif kind == "flood":
            count = int(request.query.get("count", "1"))
            size = int(request.query.get("size", "1"))
            binary = request.query.get("binary") == "1"
            for i in range(count):
                if binary:
                    await ws.send_bytes(pattern(size))
                else:
                    await ws.send_str(pattern(size).decode())
            await ws.send_str("end")
            await ws.close(code=1000)

        async def reply(msg):
            if msg.type == WSMsgType.TEXT:
                await ws.send_str(msg.data)
            else:
                await ws.send_bytes(msg.data)
        await talk(self.lobby, ws, path, (lambda msg: reply(msg)) if kind in ("echo", "hold") else (lambda msg: None))
        return ws

    async def script(self, request):
        body = await read_json(request)
        if not isinstance(body, dict) or not isinstance(body.get("path"), str):
            return answer(400, {"error": "bad_request"})
        self.lobby.scripts.setdefault(body["path"], []).append({
            "status": int(body.get("status", 200)),
            "body": body.get("body", ""),
            "delay_ms": int(body.get("delay_ms", 0)),
            "count": int(body.get("count", 1)),
        })
        return answer(200, {})

    async def drop_room(self, request):
        room = self.lobby.rooms.pop(await member(request, "code"), None)
        if room is None:
            return answer(404, {"error": "no_room"})
        for ws in list(room.sockets):
            try:
                await ws.send_str(json.dumps({"error": "no_room"}))
            except ConnectionError:
                pass
        await self.lobby.notify()
        return answer(200, {})

    async def log(self, request):
        return answer(200, self.lobby.log)

    async def reset(self, request):
        self.lobby.reset()
        await self.lobby.notify()
        return answer(200, {})


def routes(lobby):
    tests = Tests(lobby)
    return [
        web.route("*", "/test/echo", tests.echo),
        web.route("*", "/test/status/{code:[0-9]+}", tests.status),
        web.route("*", "/test/redirect", tests.redirect),
        web.route("*", "/test/bytes/{n:[0-9]+}", tests.bytes),
        web.route("*", "/test/hold", tests.hold),
        web.get("/test/ws/{kind}", tests.ws),
        web.post("/test/script", tests.script),
        web.post("/test/drop_room", tests.drop_room),
        web.get("/test/log", tests.log),
        web.route("*", "/test/reset", tests.reset),
    ]
