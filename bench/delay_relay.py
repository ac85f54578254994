#!/usr/bin/env python3
"""A TCP relay on loopback that delays every byte by a one-way delay in each
direction, standing in for a network with that latency where netem is not
available (bench/batch_bench.sh).

The relay completes the client's TCP handshake at once, so the first bytes
of each connection are held one more round trip (two delays): what a client
sends first then reaches the server when it would have behind a real
handshake on such a network.

Usage: delay_relay.py LISTEN_PORT TARGET_PORT DELAY_MS
Prints "relaying on PORT" once it listens (port 0 picks one); runs until
killed.
"""
import asyncio
import socket
import sys


async def carry(reader, writer, delay, first_extra):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        extra = first_extra
        while True:
            data = await reader.read(65536)
            await queue.put((loop.time() + delay + extra, data))
            extra = 0.0
            if not data:
                return

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(receive(), send())
    except (ConnectionError, OSError):
        pass


async def main():
    listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = delay_ms / 1000.0

    async def accepted(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(
            carry(client_reader, server_writer, delay, 2 * delay),
            carry(server_reader, client_writer, delay, 0.0),
        )
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(accepted, "127.0.0.1", listen_port)
    print("relaying on", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
