"""Mail throughput of Quorvel against aiosmtpd at the same durability.

Usage: smtp_bench.py PATH-TO-QUORVEL
"""
import os
import signal
import socket
import smtplib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 50
MAILS_PER_CLIENT = 20
BODY = "\r\n".join(["QST QST DE BENCH " * 4] * 15)  # 15 lines of 68 characters, about 1 KB


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=30):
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


def load(port):
    """Runs the clients; returns (seconds, latencies of every mail)."""
    latencies = []
    errors = []
    lock = threading.Lock()
    start_gate = threading.Barrier(CLIENTS + 1)

    def client(n):
        try:
            with_lat = []
            s = smtplib.SMTP("127.0.0.1", port, timeout=60)
            s.ehlo()
            start_gate.wait()
            for i in range(MAILS_PER_CLIENT):
                mail = "Subject: bench %d %d\r\n\r\n%s\r\n" % (n, i, BODY)
                t0 = time.monotonic()
                s.mail("bench@example.org")
                code, _ = s.rcpt("qelt@station.org")
                if code != 250:
                    raise RuntimeError("RCPT answered %d" % code)
                code, text = s.data(mail)
                with_lat.append(time.monotonic() - t0)
                if code != 250:
                    raise RuntimeError("DATA answered %d %s" % (code, text))
            s.docmd("QUIT")
            s.close()
            with lock:
                latencies.extend(with_lat)
        except Exception as e:  # noqa: BLE001 - reported below
            with lock:
                errors.append(repr(e))
            try:
                start_gate.abort()
            except threading.BrokenBarrierError:
                pass

    threads = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
    for t in threads:
        t.start()
    start_gate.wait()
    t0 = time.monotonic()
    for t in threads:
        t.join()
    seconds = time.monotonic() - t0
    if errors:
        raise RuntimeError("%d clients failed, first: %s" % (len(errors), errors[0]))
    return seconds, latencies


def report(name, seconds, latencies):
    mails = len(latencies)
    p99 = statistics.quantiles(latencies, n=100)[98]
    print("%-9s %5d mails in %6.2f s: %7.1f mails/s, 99th percentile to the 250 reply %6.1f ms"
          % (name, mails, seconds, mails / seconds, p99 * 1000))
    return mails / seconds, p99


def run_quorvel(program, work):
    port = free_port()
    os.makedirs(os.path.join(work, "data"), exist_ok=True)
    with open(os.path.join(work, "Quorvel.ini"), "w") as f:
        f.write("QELTEMAILSMTPPORTS=%d,0\r\nQELTTELNETPORTNUMBER=0\r\nQELTADMINPORTNUMBER=0\r\n"
                "QELTSCHEDULERENABLE=0\r\n" % port)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    for n in range(1, 9):
        env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-bench"
    with open(os.path.join(work, "stdout.txt"), "w") as out:
        process = subprocess.Popen([program], cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_listening(port, process)
        seconds, latencies = load(port)
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=60)
    stored = [n for n in os.listdir(os.path.join(work, "data")) if n.startswith("bench_")]
    if len(stored) != CLIENTS * MAILS_PER_CLIENT:
        raise RuntimeError("Quorvel stored %d mails" % len(stored))
    return seconds, latencies


AIOSMTPD_SERVER = r'''
import asyncio, os, sys, uuid
from aiosmtpd.controller import Controller

folder = sys.argv[2]
dir_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)

def store(data):
    name = os.path.join(folder, "mail-%s.txt" % uuid.uuid4().hex)
    temp = name + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, name)
    os.fsync(dir_fd)

class Store:
    async def handle_DATA(self, server, session, envelope):
        await asyncio.get_running_loop().run_in_executor(None, store, envelope.original_content)
        return "250 Message accepted for delivery"

controller = Controller(Store(), hostname="127.0.0.1", port=int(sys.argv[1]))
controller.start()
print("listening", flush=True)
try:
    sys.stdin.read()
finally:
    controller.stop()
'''


def run_aiosmtpd(work):
    port = free_port()
    folder = os.path.join(work, "aiosmtpd")
    os.makedirs(folder)
    script = os.path.join(work, "aiosmtpd_store.py")
    with open(script, "w") as f:
        f.write(AIOSMTPD_SERVER)
    process = subprocess.Popen(["/usr/bin/python3", script, str(port), folder], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL)
    try:
        wait_listening(port, process)
        seconds, latencies = load(port)
    finally:
        process.stdin.close()
        process.wait(timeout=60)
    stored = [n for n in os.listdir(folder) if n.endswith(".txt")]
    if len(stored) != CLIENTS * MAILS_PER_CLIENT:
        raise RuntimeError("aiosmtpd stored %d mails" % len(stored))
    return seconds, latencies


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="quorvel-smtp-bench-") as work:
        print("%d clients x %d mails of %d bytes, each stored with fsync" % (CLIENTS, MAILS_PER_CLIENT, len(BODY)))
        q_rate, q_p99 = report("Quorvel", *run_quorvel(program, work))
        a_rate, a_p99 = report("aiosmtpd", *run_aiosmtpd(work))
        print("ratio Quorvel / aiosmtpd: %.2f x the mails per second, %.2f x the 99th percentile"
              % (q_rate / a_rate, q_p99 / a_p99))


if __name__ == "__main__":
    main()
