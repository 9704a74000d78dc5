"""Mail throughput of Quorvel against aiosmtpd doing the same durable work.

Usage: smtp_bench.py PATH-TO-QUORVEL PATH-TO-SMTP_LOAD

Every run starts a fresh server in a fresh working folder, pinned to the
server cores, and runs the load generator (smtp_load, pinned to other cores)
against it for BENCH_SECONDS. After a warm-up, BENCH_ROUNDS rounds run every
client count of BENCH_CLIENTS with both servers, the order of the two
alternating, in two variants: an empty station, and one whose queue holds
BENCH_QUEUE entries that its schedule_temp.lst names (aiosmtpd: as many files
in its folder and lines in its list file).

aiosmtpd's handler does what the station does for a mail: the mail is written
to a file of its own under a temporary name, fsync'd, renamed into the
folder, the folder fsync'd, and the name appended to a list file followed by
fdatasync.

Environment: BENCH_SECONDS (5), BENCH_ROUNDS (3), BENCH_CLIENTS ("1 10 50 200"),
BENCH_QUEUE (10000; 0 leaves the variant out), BENCH_SERVER_CPUS and
BENCH_CLIENT_CPUS (taskset lists; the first and the second half of the
machine's cores by default), BENCH_DIR (where working folders are made; it
must be on a real disk, not tmpfs, or fsync costs nothing; every run's folder
stays there until the end, a few GB in all).
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SECONDS = float(os.environ.get("BENCH_SECONDS", "5"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CLIENTS = [int(c) for c in os.environ.get("BENCH_CLIENTS", "1 10 50 200").split()]
QUEUE = int(os.environ.get("BENCH_QUEUE", "10000"))
CPUS = os.cpu_count() or 2
SERVER_CPUS = os.environ.get("BENCH_SERVER_CPUS", "0-%d" % (max(CPUS // 2, 1) - 1))
CLIENT_CPUS = os.environ.get("BENCH_CLIENT_CPUS", "%d-%d" % (CPUS // 2, CPUS - 1) if CPUS > 1 else "0")
PYTHON = "/usr/bin/python3"  # Debian's, with python3-aiosmtpd

AIOSMTPD_SERVER = r'''
import asyncio, itertools, logging, os, sys
from aiosmtpd.controller import Controller

logging.disable(logging.CRITICAL)
folder = sys.argv[2]
list_path = os.path.join(folder, "list.lst")
dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
numbers = itertools.count()

def store(data):
    name = "mail-%07d.txt" % next(numbers)
    temp = os.path.join(folder, ".in-" + name)
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644)
    try:
        os.write(fd, data)
        os.fsync(fd)
    finally:
        os.close(fd)
    os.rename(temp, os.path.join(folder, name))
    os.fsync(dir_fd)
    fd = os.open(list_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        os.write(fd, (name + "\n").encode())
        os.fdatasync(fd)
    finally:
        os.close(fd)

class Store:
    async def handle_DATA(self, server, session, envelope):
        await asyncio.get_running_loop().run_in_executor(None, store, envelope.original_content)
        return "250 Message accepted for delivery"

controller = Controller(Store(), hostname="127.0.0.1", port=int(sys.argv[1]), server_hostname="bench.local")
controller.start()
try:
    sys.stdin.read()
finally:
    controller.stop()
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the server ended before it listened")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the server did not listen within %d s" % seconds)


def fill(folder, list_name, entries):
    """`entries` small files in `folder` and a list file naming them."""
    names = ["queued%05d.txt" % i for i in range(entries)]
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write("QST DE BENCH\r\n")
    with open(os.path.join(folder, list_name), "w") as f:
        f.write("".join(name + "\n" for name in names))


def load(generator, port, clients, pid, seconds):
    out = subprocess.run(["taskset", "-c", CLIENT_CPUS, generator, str(port), str(clients), str(seconds), str(pid)],
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for pair in out.split():
        key, value = pair.split("=")
        result[key] = float(value)
    return result


def run_quorvel(program, generator, work, clients, queued, seconds):
    port = free_port()
    data = os.path.join(work, "data")
    os.makedirs(data)
    if queued:
        fill(data, "schedule_temp.lst", queued)
    with open(os.path.join(work, "Quorvel.ini"), "w") as f:
        f.write("QELTEMAILSMTPPORTS=%d,0\r\nQELTTELNETPORTNUMBER=0\r\nQELTADMINPORTNUMBER=0\r\n"
                "QELTSCHEDULERENABLE=0\r\n" % port)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for n in range(1, 9):
        env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-bench"
    with open(os.path.join(work, "stdout.txt"), "w") as out:
        process = subprocess.Popen(["taskset", "-c", SERVER_CPUS, program], cwd=work, env=env, stdout=out,
                                   stderr=subprocess.STDOUT)
    try:
        wait_listening(port, process)
        time.sleep(0.5)
        result = load(generator, port, clients, process.pid, seconds)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=120)
    stored = sum(1 for n in os.listdir(data) if n.startswith("bench_"))
    with open(os.path.join(data, "schedule_temp.lst")) as f:
        listed = sum(1 for line in f if line.startswith("bench_"))
    if stored < result["mails"] or listed != stored:
        raise RuntimeError("Quorvel: %d mails answered, %d stored, %d in schedule_temp.lst"
                           % (result["mails"], stored, listed))
    return result


def run_aiosmtpd(generator, work, clients, queued, seconds):
    port = free_port()
    folder = os.path.join(work, "aiosmtpd")
    os.makedirs(folder)
    if queued:
        fill(folder, "list.lst", queued)
    script = os.path.join(work, "aiosmtpd_store.py")
    with open(script, "w") as f:
        f.write(AIOSMTPD_SERVER)
    process = subprocess.Popen(["taskset", "-c", SERVER_CPUS, PYTHON, script, str(port), folder],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    try:
        wait_listening(port, process)
        time.sleep(0.5)
        result = load(generator, port, clients, process.pid, seconds)
    finally:
        process.stdin.close()
        process.wait(timeout=120)
    stored = sum(1 for n in os.listdir(folder) if n.startswith("mail-"))
    if stored < result["mails"]:
        raise RuntimeError("aiosmtpd: %d mails answered, %d stored" % (result["mails"], stored))
    return result


def one_run(server, program, generator, root, clients, queued, seconds):
    # The working folder stays until the whole benchmark is done: files removed
    # just before a run would slow down the file creations of that run on a file
    # system that passes over recently freed inodes (ext4 without a journal
    # walks past each one freed in the last seconds), and so the runs after a
    # 10,000-file variant would pay for its removal.
    work = tempfile.mkdtemp(prefix="run-", dir=root)
    if server == "Quorvel":
        return run_quorvel(program, generator, work, clients, queued, seconds)
    return run_aiosmtpd(generator, work, clients, queued, seconds)


def spread(values, form="%.0f"):
    values = sorted(values)
    return "/".join(form % v for v in (values[0], statistics.median(values), values[-1]))


def table(results, variant, queued):
    title = "empty station" if not queued else "queue of %d entries, schedule_temp.lst of %d lines" % (queued, queued)
    print()
    print("### %s" % title)
    print()
    print("| clients | Quorvel mails/s min/med/max | aiosmtpd mails/s min/med/max | ratio of medians "
          "| latency . to 250, median ms Q / A | p99 ms Q / A | server CPU s per 1,000 mails Q / A "
          "| never greeted or refused Q / A (all rounds) | load generator CPU % of a core (max) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for clients in CLIENTS:
        q = results.get((variant, clients, "Quorvel"), [])
        a = results.get((variant, clients, "aiosmtpd"), [])
        if not q or not a:
            continue

        def rate(runs):
            return [r["mails"] / r["seconds"] for r in runs]

        def med(runs, key):
            return statistics.median(r[key] for r in runs)

        def cpu(runs):
            return statistics.median(r["server_cpu_s"] / r["mails"] * 1000 for r in runs if r["mails"] > 0)

        def lost(runs):
            return int(sum(r["never_greeted"] + r["refused"] for r in runs))

        generator = max(r["gen_cpu_s"] / r["seconds"] * 100 for r in q + a)
        print("| %d | %s | %s | %.2f | %.1f / %.1f | %.1f / %.1f | %.2f / %.2f | %d / %d of %d | %.0f |" % (
            clients, spread(rate(q)), spread(rate(a)), statistics.median(rate(q)) / statistics.median(rate(a)),
            med(q, "lat_median_ms"), med(a, "lat_median_ms"), med(q, "lat_p99_ms"), med(a, "lat_p99_ms"),
            cpu(q), cpu(a), lost(q), lost(a), clients * len(q), generator))


def main():
    program = os.path.abspath(sys.argv[1])
    generator = os.path.abspath(sys.argv[2])
    root = os.environ.get("BENCH_DIR") or tempfile.gettempdir()
    root = tempfile.mkdtemp(prefix="quorvel-smtp-bench-", dir=root)
    variants = [("empty", 0)] + ([("queue", QUEUE)] if QUEUE > 0 else [])
    started = time.monotonic()
    print("Quorvel: %s" % program)
    print("server cores %s, load generator cores %s, %d rounds of %.0f s per run after a warm-up; "
          "load average at the start %.1f %.1f %.1f" % ((SERVER_CPUS, CLIENT_CPUS, ROUNDS, SECONDS)
                                                          + os.getloadavg()))
    print("one mail: MAIL FROM, RCPT TO, DATA, about 1.1 KB of text and the end marker, each step awaiting "
          "its reply; every client on one connection for the run")
    sys.stdout.flush()
    results = {}
    try:
        for server in ("Quorvel", "aiosmtpd"):
            one_run(server, program, generator, root, 10, 0, min(SECONDS, 2))
        print("warm-up done")
        n = 0
        for round_number in range(1, ROUNDS + 1):
            for variant, queued in variants:
                for clients in CLIENTS:
                    order = ("Quorvel", "aiosmtpd") if n % 2 == 0 else ("aiosmtpd", "Quorvel")
                    n += 1
                    for server in order:
                        r = one_run(server, program, generator, root, clients, queued, SECONDS)
                        results.setdefault((variant, clients, server), []).append(r)
                        print("round %d %-5s %3d clients %-8s %7.1f mails/s  latency median %6.1f ms p99 %7.1f ms"
                              "  CPU %5.2f s/1000  never greeted %d refused %d failed %d  generator %3.0f %%"
                              % (round_number, variant, clients, server, r["mails"] / r["seconds"],
                                 r["lat_median_ms"], r["lat_p99_ms"],
                                 r["server_cpu_s"] / r["mails"] * 1000 if r["mails"] else 0,
                                 r["never_greeted"], r["refused"], r["failed"] + r["stalled"],
                                 r["gen_cpu_s"] / r["seconds"] * 100))
                        sys.stdout.flush()
    finally:
        subprocess.run(["rm", "-rf", root], check=False)
    for variant, queued in variants:
        table(results, variant, queued)
    print()
    print("load average at the end %.1f %.1f %.1f; the whole run took %.0f s"
          % (os.getloadavg() + (time.monotonic() - started,)))


if __name__ == "__main__":
    main()
