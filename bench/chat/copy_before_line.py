#!/usr/bin/env python3
"""Whether a chat user who types a line while a file goes out gets the whole
of the file before the echo of their own line, on a busy machine.

Each run starts the real program (a release build, without a display) in a
working folder of its own: no serial port (the sends are paced all the same),
the chat port on a free port, No Timer, the scheduler on, and a queue of one
file. A client logs in, types a line as soon as the log says that the
file's text begins, and reads until its own line comes back; the run counts as whole
when what came before that line ends with the file's end. Runs go several at
a time; `--busy N` starts N busy loops for the whole batch (their load, and
the machine's, are printed); `--cpus` keeps the stations and the loops on
those cores. Several builds take turns, run by run.

Usage: bench/chat/copy_before_line.py [LABEL=]build-folder ... [--runs N]
       [--parallel N] [--busy N] [--cpus LIST]
"""

import argparse
import glob
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(TOP, "resources", "sample-data")
FILE_TEXT = "CQ CQ DE N0CALL ON THE BAND \r\nEND"
BEGIN = b"\n\r------------- Begin Session ---------------------\n\r\n\r"
PIN = []  # taskset and its cores, with --cpus


def free_port():
    """A free port below the range that clients' own ports come from, so that
    the connections of the runs beside never take it first."""
    while True:
        port = random.randint(20000, 30000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue


def log_text(folder):
    text = ""
    for name in sorted(glob.glob(os.path.join(folder, "log", "*.log"))):
        with open(name, errors="replace") as f:
            text += f.read()
    return text


def read_until(sock, received, marker, deadline):
    while marker not in received:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("waited for %r; got %r" % (marker, received[-80:]))
        sock.settimeout(left)
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed; got %r" % received[-80:])
        received += chunk
    return received


def one_run(program, work, index):
    """Whether the user's copy of the file was whole, and what came before its line."""
    folder = os.path.join(work, "run%d" % index)
    shutil.copytree(SAMPLE, folder)
    port = free_port()
    with open(os.path.join(folder, "Quorvel.ini")) as f:
        keep = [l for l in f.read().splitlines()
                if not l.startswith(("QELTTELNETPORTNUMBER=", "QELTNOTIMER=", "QELTSCHEDULER"))]
    keep += ["QELTTELNETPORTNUMBER=%d" % port, "QELTNOTIMER=1", "QELTSCHEDULERENABLE=1",
             "QELTSCHEDULERSTARTENABLED=1"]
    with open(os.path.join(folder, "Quorvel.ini"), "w") as f:
        f.write("\r\n".join(keep) + "\r\n")
    with open(os.path.join(folder, "data", "schedule.lst"), "w") as f:
        f.write("band.txt\n")
    open(os.path.join(folder, "data", "schedule_temp.lst"), "w").close()
    with open(os.path.join(folder, "data", "band.txt"), "w", newline="") as f:
        f.write(FILE_TEXT)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for n in range(1, 9):
        env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-no-port"
    with open(os.path.join(folder, "stdout.txt"), "w") as out:
        process = subprocess.Popen(PIN + [program], cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise RuntimeError("no chat port")
                time.sleep(0.05)
        with sock:
            received = read_until(sock, b"", b"Enter User Name:  ", deadline)
            sock.sendall(b"kim\r\n")
            received = read_until(sock, received, BEGIN, deadline)
            received = received[received.index(BEGIN) + len(BEGIN):]
            # The line goes as the file's text begins: its session reads it
            # while the file takes the transmitter.
            started = "TXFile : Sending file <band.txt>."
            deadline = time.monotonic() + 60
            while started not in log_text(folder):
                if time.monotonic() > deadline:
                    raise TimeoutError("the file does not start")
                time.sleep(0.005)
            sock.sendall(b"hello\r\n")
            own = b"\n\rKIM::  "
            received = read_until(sock, received, own, time.monotonic() + 90)
            before = received[:received.index(own)].decode("latin-1")
            return before.endswith(FILE_TEXT), before
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()


def cpu_seconds(pids):
    total = 0.0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--parallel", type=int, default=5)
    parser.add_argument("--busy", type=int, default=10)
    parser.add_argument("--cpus", default="", help="cores (taskset -c) for the stations and the busy loops")
    args = parser.parse_args()
    if args.cpus:
        PIN.extend(["taskset", "-c", args.cpus])
    builds = []
    for spec in args.builds:
        label, _, build = spec.rpartition("=")
        builds.append((label or build, os.path.join(os.path.abspath(build), "app", "quorvel")))
    busy = [subprocess.Popen(PIN + ["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    started = time.monotonic()
    print("load before: %s" % open("/proc/loadavg").read().strip(), flush=True)
    results = {label: [] for label, _ in builds}
    work = tempfile.mkdtemp(prefix="quorvel-copy-")
    try:
        lock = threading.Lock()
        jobs = [(label, program, n) for n in range(args.runs) for label, program in builds]

        def worker():
            while True:
                with lock:
                    if not jobs:
                        return
                    label, program, n = jobs.pop(0)
                try:
                    whole, before = one_run(program, work, len(jobs) * 1000 + n)
                except Exception as error:
                    whole, before = None, str(error)
                with lock:
                    results[label].append((whole, before))
                    print("%s run %d: %s %r" % (label, n, {True: "whole", False: "CUT", None: "failed"}[whole],
                                                 before[-40:]), flush=True)

        threads = [threading.Thread(target=worker) for _ in range(args.parallel)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        elapsed = time.monotonic() - started
        busy_cpu = cpu_seconds([p.pid for p in busy])
        print("load after: %s; the %d busy loops used %.1f cores over %.0f s" % (
            open("/proc/loadavg").read().strip(), len(busy), busy_cpu / max(elapsed, 1e-9), elapsed), flush=True)
        for p in busy:
            p.kill()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)
    for label, _ in builds:
        rows = results[label]
        print("%s: whole in %d of %d runs (%d cut, %d failed)" % (
            label, sum(1 for w, _ in rows if w), len(rows), sum(1 for w, _ in rows if w is False),
            sum(1 for w, _ in rows if w is None)))


if __name__ == "__main__":
    sys.exit(main())
