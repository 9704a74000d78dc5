"""Attacks on the ADMIN and chat ports of the real program, builds side by side.

Usage: admin_attack.py [options] LABEL=PATH-TO-QUORVEL [LABEL=PATH ...]

Each build runs as a station without a display in a working folder of its
own (port NULL, the SMTP, chat and ADMIN ports on free ports, an ADMIN
password set with --set-admin-password). The attackers are processes of this
script, pinned to the cores that the station does not use. Every client binds
its own loopback address (127.x.y.z all reach the listeners). The operator's
login times from its connect to the end of the welcome, from 127.2.0.x.

Measurements (--only chooses some, comma-separated):

  rotating   16 guessers, each taking a new address inside 127.1.0.0/24 for
             every guess (connect, name, a wrong password, wait for the end);
             the station on --station-cpus. 10 pairs per build, the builds
             interleaved pair by pair: a quiet login (the station idle again
             first), then a login under the attack (given --login-timeout).
             Reported: each build's quiet and attacked logins, and the pairs'
             ratios (median, max).
  fixed      the same with 16 fixed guessing addresses, one per /24
             (127.1.N.1), and the station unpinned.
  departing  64 guessers, each taking a new 127.x.y.z address for every guess
             and closing at once after its wrong password, for 15 s; then a
             right login (given 90 s). Then a new station under the same
             attack gets SIGTERM after 15 s: the time until it has ended
             (--sigterm-rounds per build, interleaved; 60 s at most).
  chatfill   descriptor limit 256; 240 silent chat connections from
             127.0.0.1, then 5 mails from 127.0.0.2 (smtplib): each reply
             and its time.
  trickle    on the chat port, a name trickled one byte every 5 s, and a
             one-letter name sent every 59 s: when the station closed each
             (watched for 150 s and 200 s). All builds at once.

The load average is printed before and after each measurement, with the
attackers' CPU time (they must not be the bottleneck).
"""
import argparse
import multiprocessing
import os
import random
import resource
import signal
import smtplib
import socket
import statistics
import subprocess
import tempfile
import threading
import time

BEGIN = b"\n\r------------- Begin Session ---------------------\n\r\n\r"
PASSWORD = b"the right password"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def free_port():
    """A free port below the ephemeral range, which the attackers' many
    connections fill."""
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    while True:
        port = random.randrange(10000, low)
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                pass


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def connect(port, source, timeout):
    sock = socket.socket()
    sock.settimeout(timeout)
    try:
        sock.bind((source, 0))
        sock.connect(("127.0.0.1", port))
    except OSError:
        sock.close()
        raise
    return sock


def read_until(sock, marker, buffer=b""):
    while marker not in buffer:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed: %r" % buffer[-80:])
        buffer += chunk
    return buffer[buffer.index(marker) + len(marker):]


class Station:
    def __init__(self, exe, cpus=None, nofile=None):
        self.work = tempfile.mkdtemp(prefix="quorvel-admin-bench-")
        os.makedirs(os.path.join(self.work, "data"))
        self.smtp, self.chat, self.admin = free_port(), free_port(), free_port()
        with open(os.path.join(self.work, "Quorvel.ini"), "w") as f:
            f.write('QELTCOMMPORT="NULL"\nMODE="MILITARY"\nBAUD="B45"\nQELTEMAILADDRESS="QELT@"\n'
                    "QELTEMAILSMTPPORTS=%d,0\nQELTTELNETPORTNUMBER=%d\nQELTADMINPORTNUMBER=%d\n"
                    "QELTSCHEDULERENABLE=0\n" % (self.smtp, self.chat, self.admin))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        subprocess.run([exe, "--set-admin-password"], cwd=self.work, env=env, input=PASSWORD + b"\n",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

        def limit():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

        command = (["taskset", "-c", cpus] if cpus else []) + [exe]
        self.proc = subprocess.Popen(command, cwd=self.work, env=env, preexec_fn=limit,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.smtp), timeout=5).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.operator = 0

    def login(self, timeout=90):
        """A right ADMIN login from the next address of 127.2.0.0/24: seconds
        from connect to the welcome's end, or None when it failed."""
        self.operator = self.operator % 250 + 1
        start = time.monotonic()
        try:
            sock = connect(self.admin, "127.2.0.%d" % self.operator, timeout)
        except OSError:
            return None
        try:
            read_until(sock, b"Enter User Name:  ")
            sock.sendall(b"op\r\n")
            read_until(sock, b"Enter Password:  ")
            sock.sendall(PASSWORD + b"\r\n")
            read_until(sock, BEGIN)
            return time.monotonic() - start
        except (OSError, ConnectionError):
            return None
        finally:
            sock.close()

    def wait_idle(self, limit=30.0):
        """Waits until the station uses less than 5 % of a core over half a
        second (its checks and sessions are over), at most `limit` seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            before = cpu_seconds(self.proc.pid)
            time.sleep(0.5)
            if cpu_seconds(self.proc.pid) - before < 0.025:
                return
        print("    (station still busy after %.0f s)" % limit, flush=True)

    def terminate(self, timeout=60):
        """SIGTERM; seconds until the program has ended (None: killed after `timeout`)."""
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout)
            return time.monotonic() - start
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def log_lines(self):
        lines = []
        for name in sorted(os.listdir(os.path.join(self.work, "log"))):
            with open(os.path.join(self.work, "log", name), errors="replace") as f:
                lines += f.read().splitlines()
        return lines


def guess(port, source, depart):
    """One wrong ADMIN answer from `source`; returns when the station is done
    with it (or at once after the answer, when `depart`)."""
    try:
        sock = connect(port, source, 30)
    except OSError:
        time.sleep(0.01)  # refused (the station has ended): no use hammering
        return
    try:
        read_until(sock, b"Enter User Name:  ")
        sock.sendall(b"eve\r\n")
        read_until(sock, b"Enter Password:  ")
        sock.sendall(b"wrong guess\r\n")
        if not depart:
            while sock.recv(4096):
                pass
    except (OSError, ConnectionError):
        pass
    finally:
        sock.close()


def address_of(kind, index):
    if kind == "rotating":  # a new address of 127.1.0.0/24 every guess
        return lambda: "127.1.0.%d" % random.randint(1, 254)
    if kind == "fixed":  # one address, its own /24
        return lambda: "127.1.%d.1" % (index + 1)
    # departing: a new address anywhere but the operator's 127.2.0.0/16
    return lambda: "127.%d.%d.%d" % (random.choice([1] + list(range(3, 255))), random.randint(0, 255),
                                     random.randint(1, 254))


def attacker(port, kind, first, threads, cpus, stop, counts):
    if cpus:
        os.sched_setaffinity(0, cpus)
    depart = kind == "departing"
    done = [0] * threads

    def run(t):
        source = address_of(kind, first + t)
        while not stop.is_set():
            guess(port, source(), depart)
            done[t] += 1

    workers = [threading.Thread(target=run, args=(t,)) for t in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    t = os.times()
    counts.put((sum(done), t.user + t.system))


class Attack:
    """`clients` guessers of `kind` in a few processes on `cpus`."""

    def __init__(self, port, kind, clients, cpus):
        self.stop = multiprocessing.Event()
        self.counts = multiprocessing.Queue()
        per = 8
        self.procs = [multiprocessing.Process(target=attacker, args=(port, kind, first, min(per, clients - first),
                                                                      cpus, self.stop, self.counts))
                      for first in range(0, clients, per)]
        for p in self.procs:
            p.start()
        self.started = time.monotonic()

    def end(self):
        self.stop.set()
        guesses, cpu = 0, 0.0
        for _ in self.procs:
            g, c = self.counts.get()
            guesses += g
            cpu += c
        for p in self.procs:
            p.join()
        seconds = time.monotonic() - self.started
        return guesses, cpu, seconds


def cores(text):
    return {int(c) for c in text.split(",")} if text else set()


def other_cores(station):
    return set(range(os.cpu_count())) - station or set(range(os.cpu_count()))


def fmt(v):
    return "timed out" if v is None else "%.3f s" % v


def pairs(programs, args, kind, pinned):
    station_cpus = args.station_cpus if pinned else None
    attack_cpus = other_cores(cores(args.station_cpus)) if pinned else set()
    print("\n== %s: 16 guessers (%s), station %s; load %s" % (
        kind, "a new address in 127.1.0.0/24 each guess" if kind == "rotating" else "127.1.N.1, one per /24",
        "on cores " + args.station_cpus if pinned else "unpinned", load()), flush=True)
    stations = {label: Station(exe, station_cpus) for label, exe in programs}
    results = {label: [] for label, _ in programs}
    try:
        for s in stations.values():
            s.login()  # warm-up
        for i in range(args.pairs):
            for label, _ in programs:
                s = stations[label]
                s.wait_idle()
                quiet = s.login()
                station_cpu = cpu_seconds(s.proc.pid)
                attack = Attack(s.admin, kind, 16, attack_cpus)
                time.sleep(args.settle)
                attacked = s.login(args.login_timeout)
                station_cpu = cpu_seconds(s.proc.pid) - station_cpu
                guesses, cpu, seconds = attack.end()
                results[label].append((quiet, attacked))
                print("  pair %2d %-6s quiet %s  attacked %s  (%d guesses in %.1f s; CPU: station %.0f %%, "
                      "attackers %.0f %%; load %s)" % (i + 1, label, fmt(quiet), fmt(attacked), guesses, seconds,
                                                        100 * station_cpu / seconds, 100 * cpu / seconds, load()),
                      flush=True)
    finally:
        for s in stations.values():
            s.terminate()
    print("  summary (%s):" % kind)
    for label, _ in programs:
        got = [(q, a) for q, a in results[label] if q is not None]
        quiet = sorted(q for q, _ in got)
        attacked = sorted(a for _, a in got if a is not None)
        failed = sum(1 for _, a in got if a is None)
        ratios = sorted((a / q) for q, a in got if a is not None)
        print("    %-6s quiet min/median/max %.3f/%.3f/%.3f s; attacked %.3f/%.3f/%.3f s%s; "
              "ratio median %.2f, max %.2f" % (
                  label, quiet[0], statistics.median(quiet), quiet[-1], attacked[0], statistics.median(attacked),
                  attacked[-1], ", %d timed out" % failed if failed else "", statistics.median(ratios),
                  ratios[-1]), flush=True)


def departing(programs, args):
    attack_cpus = other_cores(cores(args.station_cpus))
    print("\n== departing: 64 guessers, a new 127.x.y.z each guess, closing after the answer; station on cores "
          "%s; load %s" % (args.station_cpus, load()), flush=True)
    for label, exe in programs:
        s = Station(exe, args.station_cpus)
        s.login()
        attack = Attack(s.admin, "departing", 64, attack_cpus)
        time.sleep(15)
        guesses, cpu, seconds = attack.end()
        after = s.login(90)
        lines = s.log_lines()
        left = sum(1 for line in lines if "not checked, the client left" in line)
        wrong = sum(1 for line in lines if "Wrong password from" in line)
        s.terminate()
        print("  %-6s right login after the attack: %s  (%d guesses in %.1f s, attackers' CPU %.0f %%; "
              "%d answers checked, %d not checked; load %s)" % (label, fmt(after), guesses, seconds,
                                                                 100 * cpu / seconds, wrong, left, load()),
              flush=True)
    for _ in range(args.sigterm_rounds):
        for label, exe in programs:
            s = Station(exe, args.station_cpus)
            attack = Attack(s.admin, "departing", 64, attack_cpus)
            time.sleep(15)
            took = s.terminate()
            guesses, cpu, seconds = attack.end()
            print("  %-6s SIGTERM after 15 s of the attack: ended after %s  (%d guesses; load %s)" % (
                label, fmt(took), guesses, load()), flush=True)


def chatfill(programs, args):
    print("\n== chatfill: descriptor limit 256, 240 silent chat connections from 127.0.0.1, then 5 mails "
          "from 127.0.0.2; load %s" % load(), flush=True)
    for label, exe in programs:
        s = Station(exe, args.station_cpus, nofile=256)
        held = []
        for _ in range(240):
            try:
                held.append(connect(s.chat, "127.0.0.1", 10))
            except OSError:
                pass
        time.sleep(1)
        replies = []
        for i in range(5):
            start = time.monotonic()
            try:
                with smtplib.SMTP("127.0.0.1", s.smtp, timeout=10, source_address=("127.0.0.2", 0)) as client:
                    code, _ = client.mail("ham@example.org")
                    client.rcpt("qelt@station.org")
                    code, _ = client.data(b"Subject: room %d\r\n\r\nCQ CQ DE TEST\r\n" % i)
                replies.append("%d in %.3f s" % (code, time.monotonic() - start))
            except smtplib.SMTPConnectError as e:
                replies.append("%d in %.3f s" % (e.smtp_code, time.monotonic() - start))
            except (OSError, smtplib.SMTPException) as e:
                replies.append("%s after %.3f s" % (type(e).__name__, time.monotonic() - start))
        for sock in held:
            sock.close()
        s.terminate()
        print("  %-6s %s" % (label, "; ".join(replies)), flush=True)


def trickle(programs, args):
    print("\n== trickle: a name one byte every 5 s; a one-letter name every 59 s (chat port); load %s" % load(),
          flush=True)
    stations = {label: Station(exe, args.station_cpus) for label, exe in programs}
    ends = {}

    def client(label, what, piece, every, watch):
        s = stations[label]
        start = time.monotonic()
        sock = connect(s.chat, "127.0.0.1", 5)
        sock.setblocking(False)
        next_send = start
        closed = None
        while time.monotonic() - start < watch:
            now = time.monotonic()
            if now >= next_send:
                try:
                    sock.send(piece)
                except OSError:
                    closed = now - start
                    break
                next_send += every
            try:
                sock.settimeout(max(0.01, min(1.0, next_send - time.monotonic())))
                if sock.recv(4096) == b"":
                    closed = time.monotonic() - start
                    break
            except socket.timeout:
                pass
            except OSError:
                closed = time.monotonic() - start
                break
        sock.close()
        ends[(label, what)] = (closed, watch)

    workers = []
    for label, _ in programs:
        workers.append(threading.Thread(target=client, args=(label, "trickled name", b"a", 5, 150)))
        workers.append(threading.Thread(target=client, args=(label, "one-letter names", b"x\r\n", 59, 200)))
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for s in stations.values():
        s.terminate()
    for label, _ in programs:
        for what in ("trickled name", "one-letter names"):
            closed, watch = ends[(label, what)]
            print("  %-6s %-16s %s" % (label, what, "closed after %.1f s" % closed if closed is not None
                                       else "still open after %d s" % watch), flush=True)
    print("  load %s" % load())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="LABEL=PATH of a quorvel executable")
    parser.add_argument("--only", default="rotating,fixed,departing,chatfill,trickle")
    parser.add_argument("--pairs", type=int, default=10, help="pairs per build (default 10)")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds of attack before a login (default 3)")
    parser.add_argument("--login-timeout", type=float, default=30.0,
                        help="seconds an attacked login of a pair is given (default 30)")
    parser.add_argument("--sigterm-rounds", type=int, default=3, help="SIGTERM runs per build (default 3)")
    parser.add_argument("--station-cpus", default="0,1", help="the station's cores when pinned (default 0,1)")
    args = parser.parse_args()
    programs = [(label, os.path.abspath(path)) for label, path in (p.split("=", 1) for p in args.programs)]
    only = args.only.split(",")
    print("load average before: %s" % load(), flush=True)
    if "rotating" in only:
        pairs(programs, args, "rotating", pinned=True)
    if "fixed" in only:
        pairs(programs, args, "fixed", pinned=False)
    if "departing" in only:
        departing(programs, args)
    if "chatfill" in only:
        chatfill(programs, args)
    if "trickle" in only:
        trickle(programs, args)
    print("\nload average after: %s" % load())


if __name__ == "__main__":
    main()
