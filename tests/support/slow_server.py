#!/usr/bin/python3
"""A server on a slow network, on loopback: slow_server.py <port> <delay>
[<log>] passes every connection on to 127.0.0.1:<port> and holds each
answer of that server <delay> seconds before handing it over, so every
request is answered that much late. With a log file, it writes "held" there
as an answer comes in and "passed" once handed over: more held than passed
means a client still waits. It prints the port it listens on, then serves
until it is killed. Used by the unit tests and the whole-program checks.
"""

import socket
import sys
import threading
import time


LOCK = threading.Lock()


def note(log, what):
    if log:
        with LOCK, open(log, "a") as f:
            f.write(what + "\n")


def pump(source, sink, delay, log=None):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if delay:
                note(log, "held")
                time.sleep(delay)
            sink.sendall(data)
            if delay:
                note(log, "passed")
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    target, delay = int(sys.argv[1]), float(sys.argv[2])
    log = sys.argv[3] if len(sys.argv) > 3 else None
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
        threading.Thread(target=pump, args=(server, client, delay, log), daemon=True).start()


if __name__ == "__main__":
    main()
