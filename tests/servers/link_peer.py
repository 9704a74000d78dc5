#!/usr/bin/env python3
"""The far end of an internet link, driven line by line on standard input.

Commands (data in hex), each answered with one line on standard output:
  listen           -> the port of a new listening socket on 127.0.0.1
  accept           -> "accepted" once a caller is in
  connect PORT     -> "connected" (a new connection, which becomes the current one)
  recv N           -> the hex of exactly N bytes from the current connection
  recvall          -> the hex of everything until the peer closes
  send HEX         -> "sent"
  close            -> "closed"
  use I            -> "using" (makes connection I, counted from 0, the current one)
"""
import socket
import sys

server = None
connections = []
current = None


def reply(text):
    print(text, flush=True)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    command = words[0]
    if command == "listen":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        reply(server.getsockname()[1])
    elif command == "accept":
        server.settimeout(20)
        current, _ = server.accept()
        current.settimeout(20)
        connections.append(current)
        reply("accepted")
    elif command == "connect":
        current = socket.create_connection(("127.0.0.1", int(words[1])), timeout=20)
        connections.append(current)
        reply("connected")
    elif command == "recv":
        wanted = int(words[1])
        data = b""
        while len(data) < wanted:
            chunk = current.recv(wanted - len(data))
            if not chunk:
                break
            data += chunk
        reply(data.hex())
    elif command == "recvall":
        data = b""
        while True:
            chunk = current.recv(65536)
            if not chunk:
                break
            data += chunk
        reply(data.hex())
    elif command == "send":
        current.sendall(bytes.fromhex(words[1]) if len(words) > 1 else b"")
        reply("sent")
    elif command == "close":
        current.close()
        reply("closed")
    elif command == "use":
        current = connections[int(words[1])]
        reply("using")
