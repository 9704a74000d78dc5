"""Time of a chat login: from the end of the name line to the end of the welcome.

Usage: login_time.py [options] LABEL=PATH-TO-QUORVEL [LABEL=PATH ...]

For every program given, in rounds that take the programs in turn, a station
starts as in chat_bench.py (chat port, ASCII at 9,600 baud, COM1 on a
pseudo-terminal, pinned to the station's cores) and one client after the
other logs in: it reads up to "Enter User Name:  ", sends its name and CR LF
in one write, and times from that write to the last byte of the welcome's
"Begin Session" banner; then it closes. The client uses the socket's defaults
(no TCP_NODELAY), as a plain Telnet client does.
"""
import argparse
import os
import socket
import statistics
import time

from chat_bench import BEGIN, Station, read_until


def one_login(port, name):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        read_until(sock, b"Enter User Name:  ")
        start = time.monotonic()
        sock.sendall(name.encode() + b"\r\n")
        read_until(sock, BEGIN)
        return time.monotonic() - start
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="LABEL=PATH of a quorvel executable")
    parser.add_argument("--logins", type=int, default=100, help="logins per station and round (default 100)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds (default 3)")
    parser.add_argument("--station-cpus", default="0,1", help="the station's cores (default 0,1)")
    parser.add_argument("--client-cpus", default="", help="this client's cores (default: every core but the station's)")
    parser.add_argument("--settle", type=float, default=2.0, help="pause after the station listens (default 2)")
    args = parser.parse_args()
    programs = [p.split("=", 1) for p in args.programs]
    if args.client_cpus:
        os.sched_setaffinity(0, {int(c) for c in args.client_cpus.split(",")})
    else:
        station = {int(c) for c in args.station_cpus.split(",")}
        os.sched_setaffinity(0, set(range(os.cpu_count())) - station or station)
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3])
    results = {}
    for r in range(args.rounds):
        for label, exe in programs:
            station = Station(exe, args.station_cpus, args.settle)
            try:
                one_login(station.port, "warmup%02d" % r)
                times = [one_login(station.port, "user%02d%04d" % (r, i)) for i in range(args.logins)]
            finally:
                station.close()
            results.setdefault(label, []).extend(times)
            print("round %d, %s: median %.2f ms" % (r + 1, label, 1000 * statistics.median(times)), flush=True)
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])
    print("\nname line's end to the welcome's end (ms), %d logins per build" % (args.logins * args.rounds))
    for label, _ in programs:
        v = sorted(results[label])
        print("  %-8s min %6.2f  median %6.2f  99th %6.2f  max %6.2f" % (
            label, 1000 * v[0], 1000 * statistics.median(v), 1000 * v[min(len(v) - 1, int(0.99 * len(v)))],
            1000 * v[-1]))


if __name__ == "__main__":
    main()
