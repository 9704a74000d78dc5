"""Chat fan-out of the real program: what many chat clients cost the air.

Usage: chat_bench.py [options] LABEL=PATH-TO-QUORVEL [LABEL=PATH ...]

For every program given, in rounds that take the programs in turn: the
station starts in a working folder of its own, pinned to the station's cores
(two by default), with a chat port, ASCII at 9,600 baud and COM1 on a
pseudo-terminal. Its CPU with no session is measured first (the baseline of
the idle figure). Then chat clients log in, 1, then 100, then 400 (one of
them sends, the others only read): at each count the CPU of the idle
sessions is measured, a warm-up line goes out, and then the measured lines:

- the line's time on the line: from its first to its last byte at the far end
  of the pseudo-terminal (with one client the line alone; 30 bytes take
  31.25 ms at 9,600 baud);
- latency: when each reading client has the line, against when its last byte
  came out of the port. The sessions put a character into the echo ring before
  the port has sent it, so a client may have it first: the figure may be
  below 0 and is not clamped.

The load generator (this script: the port's reader and the reading clients in
processes of their own) runs on the other cores; its CPU is reported too.
"""
import argparse
import multiprocessing
import os
import re
import select
import signal
import socket
import statistics
import subprocess
import tempfile
import time

BEGIN = b"\n\r------------- Begin Session ---------------------\n\r\n\r"
MARK = re.compile(rb"bench line (\d{4})\r\n")
SENDER = "bench000"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_until(sock, marker, buffer=b""):
    while marker not in buffer:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the server closed a connection")
        buffer += chunk
    return buffer[buffer.index(marker) + len(marker):]


def login(port, name):
    """A client greeted, its name sent; the welcome is read later."""
    deadline = time.monotonic() + 30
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
    return sock, rest


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def own_cpu():
    t = os.times()
    return t.user + t.system


def air_reader(master, out, stop):
    """The port's far end: every chunk with the time it came."""
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return
        out.put((time.monotonic(), chunk))
    out.put(("cpu", own_cpu()))


def readers(port, commands, out):
    """Reading clients: logs them in on command, then notes when each has
    each line."""
    sockets = {}
    tails = {}
    poller = select.epoll()

    def take(fd, data, now):
        text = tails[fd] + data
        for m in MARK.finditer(text):
            out.put((int(m.group(1)), sockets[fd][1], now))
        tails[fd] = text[-24:]

    while True:
        if commands.poll():
            command = commands.recv()
            if command[0] == "stop":
                out.put(("cpu", own_cpu()))
                return
            for name in command[1]:
                sock, rest = login(port, name)
                rest = read_until(sock, BEGIN, rest)
                sock.setblocking(False)
                sockets[sock.fileno()] = (sock, name)
                tails[sock.fileno()] = b""
                poller.register(sock.fileno(), select.EPOLLIN)
                if rest:
                    take(sock.fileno(), rest, time.monotonic())
            commands.send("in")
            continue
        for fd, _ in poller.poll(0.05):
            now = time.monotonic()
            try:
                data = sockets[fd][0].recv(65536)
            except BlockingIOError:
                continue
            if not data:
                poller.unregister(fd)
                continue
            take(fd, data, now)


class Station:
    def __init__(self, exe, cpus, ready_seconds):
        self.master, slave = os.openpty()
        self.work = tempfile.mkdtemp(prefix="quorvel-chat-bench-")
        os.makedirs(os.path.join(self.work, "data"))
        self.port = free_port()
        with open(os.path.join(self.work, "Quorvel.ini"), "w") as f:
            f.write('QELTCOMMPORT="COM1"\nMODE="ASCII"\nBAUD="B9600"\n'
                    "QELTEMAILSMTPPORTS=0,0\nQELTTELNETPORTNUMBER=%d\nQELTADMINPORTNUMBER=0\n"
                    "QELTSCHEDULERENABLE=0\n" % self.port)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUORVEL_COM1=os.ttyname(slave))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen(["taskset", "-c", cpus, exe], cwd=self.work, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.air = multiprocessing.Queue()
        self.stop_air = multiprocessing.Event()
        self.air_proc = multiprocessing.Process(target=air_reader, args=(self.master, self.air, self.stop_air))
        self.air_proc.start()
        self.chunks = []  # (time, offset of the chunk's first byte)
        self.text = b""
        self.air_cpu = 0.0
        # The listener comes up after start-up; then the idle baseline.
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        time.sleep(ready_seconds)

    def drain_air(self):
        while not self.air.empty():
            t, chunk = self.air.get()
            if t == "cpu":
                self.air_cpu = chunk
                continue
            self.chunks.append((t, len(self.text)))
            self.text += chunk

    def time_of(self, offset):
        """When the byte at `offset` came out of the port."""
        lo, hi = 0, len(self.chunks) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if self.chunks[mid][1] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return self.chunks[lo][0]

    def line_on_air(self, n):
        """(first byte time, last byte time) of line n, or None."""
        line = b"\n\r%s::  bench line %04d\r\n" % (SENDER.encode(), n)
        at = self.text.find(line)
        if at < 0:
            return None
        return self.time_of(at), self.time_of(at + len(line) - 1)

    def idle_cpu(self, seconds):
        start = cpu_seconds(self.proc.pid)
        time.sleep(seconds)
        return cpu_seconds(self.proc.pid) - start

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)
        self.stop_air.set()
        self.air_proc.join(timeout=5)
        self.drain_air()
        os.close(self.master)


def run_station(exe, args, counts, line_numbers, results, label):
    station = Station(exe, args.station_cpus, args.settle)
    procs = []
    try:
        baseline = station.idle_cpu(args.idle_seconds)
        results.setdefault((label, 0), {}).setdefault("idle", []).append(baseline)
        sender, rest = login(station.port, SENDER)
        read_until(sender, BEGIN, rest)
        marks = multiprocessing.Queue()
        pipes = []
        for _ in range(args.reader_processes):
            ours, theirs = multiprocessing.Pipe()
            p = multiprocessing.Process(target=readers, args=(station.port, theirs, marks))
            p.start()
            procs.append(p)
            pipes.append(ours)
        have = 1
        names = ("bench%03d" % i for i in range(1, 10000))
        for count in counts:
            # Log in the clients that are missing, spread over the reader processes.
            new = [next(names) for _ in range(count - have)]
            for i, pipe in enumerate(pipes):
                pipe.send(("login", new[i::len(pipes)]))
            for pipe in pipes:
                pipe.recv()
            have = count
            time.sleep(args.settle)
            entry = results.setdefault((label, count), {})
            entry.setdefault("idle", []).append(station.idle_cpu(args.idle_seconds))
            got = {}
            for k in range(args.lines + 1):
                n = next(line_numbers)
                sender.sendall(b"bench line %04d\r\n" % n)
                deadline = time.monotonic() + 120
                while True:
                    station.drain_air()
                    while not marks.empty():
                        m, name, t = marks.get()
                        got.setdefault(m, {})[name] = t
                    on_air = station.line_on_air(n)
                    if on_air and len(got.get(n, {})) >= count - 1:
                        break
                    if time.monotonic() > deadline:
                        raise RuntimeError("line %d did not reach every client (%s, %d clients)" % (n, label, count))
                    time.sleep(0.01)
                if k == 0:
                    continue  # warm-up
                first, last = on_air
                entry.setdefault("line", []).append(last - first)
                entry.setdefault("latency", []).extend(t - last for t in got.get(n, {}).values())
        for pipe in pipes:
            pipe.send(("stop",))
        cpu = 0.0
        stopped = 0
        while stopped < len(pipes):
            item = marks.get(timeout=30)
            if item[0] == "cpu":
                cpu += item[1]
                stopped += 1
        sender.close()
        station.close()
        results.setdefault((label, "generator"), []).append(cpu + station.air_cpu)
    finally:
        for p in procs:
            p.join(timeout=10)
            if p.is_alive():
                p.terminate()
        if station.proc.poll() is None:
            station.proc.kill()


def spread(values, scale=1000.0):
    v = sorted(values)
    return "%7.1f %7.1f %7.1f" % (scale * v[0], scale * statistics.median(v), scale * v[-1])


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p / 100.0 * len(v)))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="LABEL=PATH of a quorvel executable")
    parser.add_argument("--clients", default="1,100,400", help="client counts, rising (default 1,100,400)")
    parser.add_argument("--lines", type=int, default=3, help="measured lines per count and round (default 3)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds (default 3)")
    parser.add_argument("--idle-seconds", type=float, default=10.0, help="idle CPU measure (default 10)")
    parser.add_argument("--settle", type=float, default=2.0, help="pause before each idle measure (default 2)")
    parser.add_argument("--station-cpus", default="0,1", help="the station's cores (default 0,1)")
    parser.add_argument("--generator-cpus", default="",
                        help="the load generator's cores (default: every core but the station's)")
    parser.add_argument("--reader-processes", type=int, default=4)
    args = parser.parse_args()
    programs = [p.split("=", 1) for p in args.programs]
    counts = [int(c) for c in args.clients.split(",")]

    station_cpus = {int(c) for c in args.station_cpus.split(",")}
    if args.generator_cpus:
        others = {int(c) for c in args.generator_cpus.split(",")}
    else:
        others = set(range(os.cpu_count())) - station_cpus
    if others:
        os.sched_setaffinity(0, others)
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3])
    print("station on cores %s, load generator on %s; %d rounds of %d measured lines per count"
          % (args.station_cpus, ",".join(map(str, sorted(others))), args.rounds, args.lines))

    results = {}
    line_numbers = iter(range(10000))
    for r in range(args.rounds):
        for label, exe in programs:
            start = time.monotonic()
            run_station(exe, args, counts, line_numbers, results, label)
            print("round %d, %s: %.0f s" % (r + 1, label, time.monotonic() - start), flush=True)
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])

    print("\nline's time on the line (ms: min median max) and its median against 1 client")
    for label, _ in programs:
        one = statistics.median(results[(label, counts[0])]["line"])
        for count in counts:
            line = results[(label, count)]["line"]
            print("  %-8s %4d clients: %s   x%.2f" % (label, count, spread(line), statistics.median(line) / one))
    print("\nlatency after the port's last byte (ms; may be below 0: the ring is written before the port)")
    for label, _ in programs:
        for count in counts[1:] if counts[0] == 1 else counts:
            lat = results[(label, count)]["latency"]
            print("  %-8s %4d clients: min %6.1f  50th %6.1f  99th %6.1f  max %6.1f" % (
                label, count, 1000 * min(lat), 1000 * percentile(lat, 50), 1000 * percentile(lat, 99),
                1000 * max(lat)))
    print("\nidle CPU of the station (%% of one core over %.0f s: min median max)" % args.idle_seconds)
    for label, _ in programs:
        for count in [0] + counts:
            idle = results[(label, count)]["idle"]
            print("  %-8s %4d sessions: %s" % (label, count, spread(idle, 100.0 / args.idle_seconds)))
    print("\nload generator CPU per round (s):",
          ", ".join("%s %s" % (label, " ".join("%.1f" % c for c in results[(label, "generator")]))
                    for label, _ in programs))


if __name__ == "__main__":
    main()
