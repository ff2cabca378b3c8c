#!/usr/bin/python3
"""A server on a slow network, on loopback: slow_server.py <port> <delay>
passes every connection on to 127.0.0.1:<port> and holds each answer of
that server <delay> seconds before handing it over, so every request is
answered that much late. It prints the port it listens on, then serves
until it is killed. Used by the unit tests (tests/support) and the
whole-program checks alike.
"""

import socket
import sys
import threading
import time


def pump(source, sink, delay):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if delay:
                time.sleep(delay)
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    target, delay = int(sys.argv[1]), float(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        try:
            server = socket.create_connection(("127.0.0.1", target))
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, server, 0), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, delay), daemon=True).start()


if __name__ == "__main__":
    main()
