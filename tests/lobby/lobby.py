#!/usr/bin/env python3
"""The test lobby: an online service for the tests, on aiohttp.

Listens on 127.0.0.1 at ports the system picks and names them in one line on
stdout once ready:

    lobby ready http=P https=P wrongname=P selfsigned=P raw=P

- http, https: the service (/v1/...) and the test routes (/test/...); https
  with a certificate for 127.0.0.1 and localhost signed by the test CA;
- wrongname: the same with a certificate of the test CA for another name;
- selfsigned: the same with a self-signed certificate for 127.0.0.1;
- raw: a plain TCP port that answers what aiohttp won't write (broken heads,
  fragments, oversized messages, frames after a close); see RAW below.

The service keeps rooms and random searches in memory: codes from the code
alphabet with keys, tokens and watch codes; the game, version and ROM
refusals; a line of guests (409); quick-match pairing; long polls bounded by
--long-poll-ms; the guest pushed over the room WebSocket; the TURN server
given on the command line in /v1/turn.

Countries: every client is seen in --country, or with --countries A,B,...
by arrival, since loopback clients can't be told apart by address: the n-th
/v1/turn is answered with the n-th country, and the n-th distinct offer (name,
candidates and relay) to host, join or search is seen in it; past the list's
end, its last. Clients that start one after the other get the same country in
both. The room list's "you" stays --country: a list request names no client.

Test routes (any port but raw):
  /test/echo                 the request as JSON (method, path, query, headers, body)
  /test/status/N             status N with {"status": N}
  /test/redirect             302 to /test/echo
  /test/bytes/N[?chunked=1]  N bytes of "0123456789..." with a length, or chunked
  /test/hold?ms=N            the head held N ms (default 60000), then 200
  /test/ws/echo              WebSocket echo; /test/ws/404 refuses the upgrade
  /test/ws/pong              sends "pong", "ping", binary "pong", then "after"
  /test/ws/close?ms=N        closes (1000) after N ms
  /test/ws/silent            never sends
  /test/ws/hold?ms=N         holds the upgrade N ms
  /test/ws/flood?count=N&size=S&binary=1   N messages of S bytes, "end", then a close
  /test/script  (POST)       {"path", "status", "body", "delay_ms", "count"}: the next
                             count requests of path (-1: all) get this answer; status 0
                             drops the connection unanswered after the delay, 101 takes
                             a WebSocket and closes it at once
  /test/drop_room (POST)     {"code"}: the room goes, its sockets get {"error":"no_room"}
  /test/log                  everything logged, as a JSON array
  /test/reset                forgets the log, the scripts, the rooms and searches

The services are modules of their own (SERVICES below): service_match for
hosting, joining and quick match, service_rooms for the rooms (/v2/room/...),
service_release for the update check's release answers (/test/release...),
service_watch for the watch feed of a playing host (its own controls under
/test/watch), service_watchers for the watchers of those matches (under
/test/watchers), test_routes for /test/..., raw_port for the raw port; lobby_base
holds what they share.
"""

import sys

try:
    from aiohttp import web
except ImportError:
    print("lobby: aiohttp is missing: install the Debian package python3-aiohttp", file=sys.stderr, flush=True)
    sys.exit(3)

import argparse
import asyncio
import os
import signal
import socket
import ssl

from lobby_base import CONTROL_PATHS, QUIET_BODIES, Lobby, as_text
from raw_port import Raw
import service_hostile
import service_match
import service_release
import service_rooms
import service_watch
import service_watchers
import test_routes

# One module per service; each gives routes(lobby), and may give
# add_arguments(parser) for its command-line options.
SERVICES = [service_hostile, service_match, service_rooms, service_release, service_watch, service_watchers, test_routes]


def logging_middleware(lobby, port_name):
    @web.middleware
    async def middleware(request, handler):
        if request.path in CONTROL_PATHS:
            return await handler(request)
        body = await request.read()
        peer = request.transport.get_extra_info("peername") if request.transport else None
        lobby.note({"port": port_name, "method": request.method, "path": request.path,
                    "query": request.query_string, "peer": peer[1] if peer else 0,
                    "headers": [[k, v] for k, v in request.headers.items()],
                    "body": "(%d bytes)" % len(body) if request.path in QUIET_BODIES else as_text(body)})
        queue = lobby.scripts.get(request.path)
        if queue:
            script = queue[0]
            if script["count"] > 0:
                script["count"] -= 1
                if script["count"] == 0:
                    queue.pop(0)
            if script["delay_ms"]:
                await asyncio.sleep(script["delay_ms"] / 1000.0)
            if script["status"] == 0:
                if request.transport:
                    request.transport.abort()
                raise asyncio.CancelledError()
            if script["status"] == 101:
                # A WebSocket taken and closed at once.
                ws = web.WebSocketResponse()
                await ws.prepare(request)
                await ws.close(code=1000)
                return ws
            return web.Response(status=script["status"], text=script["body"], content_type="application/json")
        return await handler(request)
    return middleware


def make_app(lobby, port_name):
    app = web.Application(middlewares=[logging_middleware(lobby, port_name)], client_max_size=4 << 20)
    for service in SERVICES:
        app.add_routes(service.routes(lobby))
    return app


def listening_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(128)
    sock.setblocking(False)
    return sock


def tls(certs, name):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    return context


async def main():
    parser = argparse.ArgumentParser(description="the test lobby")
    parser.add_argument("--certs", required=True, help="folder of ca.pem, server, wrong and self .pem/.key")
    parser.add_argument("--long-poll-ms", type=int, default=30000)
    parser.add_argument("--turn", default="", help="host:port of the TURN server /v1/turn gives")
    parser.add_argument("--turn-user", default="")
    parser.add_argument("--turn-credential", default="")
    parser.add_argument("--country", default="DE")
    parser.add_argument("--countries", default="", help="countries by arrival, A,B,...: see the top")
    for service in SERVICES:
        if hasattr(service, "add_arguments"):
            service.add_arguments(parser)
    args = parser.parse_args()

    lobby = Lobby(args)
    ports = {}
    runners = []
    for name, context in (("http", None), ("https", tls(args.certs, "server")),
                          ("wrongname", tls(args.certs, "wrong")), ("selfsigned", tls(args.certs, "self"))):
        runner = web.AppRunner(make_app(lobby, name), access_log=None, handle_signals=False)
        await runner.setup()
        sock = listening_socket()
        await web.SockSite(runner, sock, ssl_context=context).start()
        ports[name] = sock.getsockname()[1]
        runners.append(runner)
    raw = await asyncio.start_server(Raw(lobby).handle, sock=listening_socket(), limit=64 * 1024)
    ports["raw"] = raw.sockets[0].getsockname()[1]

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    print("lobby ready " + " ".join("%s=%d" % (k, ports[k]) for k in
                                    ("http", "https", "wrongname", "selfsigned", "raw")), flush=True)
    await stop.wait()
    raw.close()
    for runner in runners:
        await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
