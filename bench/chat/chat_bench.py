"""Forwarding time and idle CPU of 100 chat sessions of the real program.

Usage: chat_bench.py PATH-TO-QUORVEL
"""
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 100
LINES = int(os.environ.get("BENCH_LINES", "20"))
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "60"))
BEGIN = b"\n\r------------- Begin Session ---------------------\n\r\n\r"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_until(sock, marker, buffer=b""):
    while marker not in buffer:
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("the server closed a connection")
        buffer += chunk
    return buffer[buffer.index(marker) + len(marker):]


def connect(port, name, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=60)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    rest = read_until(sock, b"Enter User Name:  ")
    sock.sendall(name.encode() + b"\r\n")
    return sock, read_until(sock, BEGIN, rest)


class Air(threading.Thread):
    """Reads the port's far end; remembers when each line's last byte came."""

    def __init__(self, master):
        super().__init__(daemon=True)
        self.master = master
        self.text = b""
        self.line_ends = {}
        self.lock = threading.Lock()

    def run(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 1.0)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            now = time.monotonic()
            with self.lock:
                self.text += chunk
                for n in range(LINES):
                    if n not in self.line_ends and marker(n) in self.text:
                        self.line_ends[n] = now


def marker(n):
    return b"bench line %03d\r\n" % n


def main(exe):
    master, slave = os.openpty()
    work = tempfile.mkdtemp(prefix="quorvel-chat-bench-")
    os.makedirs(os.path.join(work, "data"))
    port = free_port()
    with open(os.path.join(work, "Quorvel.ini"), "w") as f:
        f.write('QELTCOMMPORT="COM1"\nMODE="ASCII"\nBAUD="B9600"\n'
                "QELTEMAILSMTPPORTS=0,0\nQELTTELNETPORTNUMBER=%d\nQELTADMINPORTNUMBER=0\n"
                "QELTSCHEDULERENABLE=0\n" % port)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUORVEL_COM1=os.ttyname(slave))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([exe], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def cpu():
        with open(f"/proc/{proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    try:
        air = Air(master)
        air.start()
        clients = [connect(port, "bench%03d" % i) for i in range(CLIENTS)]
        sender = clients[0][0]
        received = {}  # (line, client) -> time its last byte came
        done = threading.Event()

        def reader(i, sock, rest):
            buffer = rest
            for n in range(LINES):
                while marker(n) not in buffer:
                    chunk = sock.recv(65536)
                    if not chunk:
                        return
                    buffer += chunk
                received[(n, i)] = time.monotonic()
                buffer = buffer[buffer.index(marker(n)) + len(marker(n)):]

        readers = [threading.Thread(target=reader, args=(i, s, r), daemon=True)
                   for i, (s, r) in enumerate(clients) if i > 0]
        for t in readers:
            t.start()
        for n in range(LINES):
            sender.sendall(b"bench line %03d\r\n" % n)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not (
                    n in air.line_ends and all((n, i) in received for i in range(1, CLIENTS))):
                time.sleep(0.01)
            # The session's last second of waiting: the next line would wait for txBusy.
            time.sleep(1.5)
        done.set()

        delays = []
        for n in range(LINES):
            if n not in air.line_ends:
                raise RuntimeError("line %d never reached the port" % n)
            for i in range(1, CLIENTS):
                if (n, i) not in received:
                    raise RuntimeError("client %d never got line %d" % (i, n))
                delays.append(max(0.0, received[(n, i)] - air.line_ends[n]))
        q = statistics.quantiles(delays, n=100)
        print(f"{len(delays)} forwarded lines: after the port, 50th percentile {1000 * q[49]:.1f} ms, "
              f"99th percentile {1000 * q[98]:.1f} ms")

        start = cpu()
        time.sleep(IDLE_SECONDS)
        used = cpu() - start
        print(f"{CLIENTS} idle sessions: {used:.2f} s of CPU in {IDLE_SECONDS:.0f} s = "
              f"{100 * used / IDLE_SECONDS:.3f} % of one core")
        for sock, _ in clients:
            sock.close()
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


if __name__ == "__main__":
    main(sys.argv[1])
