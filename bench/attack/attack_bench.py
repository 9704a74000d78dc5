"""Quorvel under two cheap attacks, several builds side by side.

Usage: attack_bench.py GENERATOR LABEL=PATH-TO-QUORVEL [LABEL=PATH ...]

hold: the station under a descriptor limit of BENCH_HOLD_LIMIT (256), with
BENCH_HOLD_CONNECTIONS (300) connections from BENCH_HOLD_ADDRESSES (10)
addresses of one /24 (127.3.0.1 ...), each sending a whole MAIL FROM line
every 3.4 s and never a mail, and connecting again at once when it is ended
or refused. After BENCH_HOLD_AFTER (45) seconds, BENCH_PROBES (5) mails from
an address that takes no part (127.9.0.1), one after the other, each given
10 s for its 250: what each was answered and how long it took.

churn: BENCH_CHURN_SECONDS (90) seconds of BENCH_CHURN_THREADS (100) threads
that connect to the SMTP port, read the greeting and QUIT, and as many that
connect to the chat port, read the login prompt and close, from
BENCH_CHURN_ADDRESSES (400) addresses: how much the day's log grew, and its
"not logged" lines.

Each run starts the station afresh in a working folder of its own, pinned to
BENCH_SERVER_CPUS (the first half of the cores), the generator to
BENCH_CLIENT_CPUS (the second half). BENCH_ROUNDS (2) rounds run every build
in turn, the order alternating from round to round, after a short warm-up of
each. BENCH_RUNS ("hold churn") chooses the attacks.
"""
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CPUS = os.cpu_count() or 2
SERVER_CPUS = os.environ.get("BENCH_SERVER_CPUS", "0-%d" % (max(CPUS // 2, 1) - 1))
CLIENT_CPUS = os.environ.get("BENCH_CLIENT_CPUS", "%d-%d" % (CPUS // 2, CPUS - 1) if CPUS > 1 else "0")
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "2"))
RUNS = os.environ.get("BENCH_RUNS", "hold churn").split()
HOLD_LIMIT = int(os.environ.get("BENCH_HOLD_LIMIT", "256"))
HOLD_CONNECTIONS = int(os.environ.get("BENCH_HOLD_CONNECTIONS", "300"))
HOLD_ADDRESSES = int(os.environ.get("BENCH_HOLD_ADDRESSES", "10"))
HOLD_AFTER = float(os.environ.get("BENCH_HOLD_AFTER", "45"))
PROBES = int(os.environ.get("BENCH_PROBES", "5"))
CHURN_SECONDS = float(os.environ.get("BENCH_CHURN_SECONDS", "90"))
CHURN_THREADS = int(os.environ.get("BENCH_CHURN_THREADS", "100"))
CHURN_ADDRESSES = int(os.environ.get("BENCH_CHURN_ADDRESSES", "400"))
PROBE_ADDRESS = "127.9.0.1"


def cpu_count(cpus):
    """The number of cores in a taskset list such as "4-7" or "0,2"."""
    count = 0
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        count += int(high or low) - int(low) + 1
    return count


# The hold generator's threads: one a core it has.
HOLD_THREADS = cpu_count(CLIENT_CPUS)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the station ended before it listened")
        try:
            # From an address of its own, so that this probe counts against nobody.
            with socket.create_connection(("127.0.0.1", port), timeout=1, source_address=("127.8.0.1", 0)):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the station did not listen within %d s" % seconds)


class Station:
    """One station in a working folder of its own, pinned, until stop()."""

    def __init__(self, program, root, smtp_port, chat_port=0, descriptor_limit=0):
        self.work = tempfile.mkdtemp(prefix="run-", dir=root)
        os.makedirs(os.path.join(self.work, "data"))
        with open(os.path.join(self.work, "Quorvel.ini"), "w") as f:
            f.write("QELTEMAILSMTPPORTS=%d,0\r\nQELTTELNETPORTNUMBER=%d\r\nQELTADMINPORTNUMBER=0\r\n"
                    "QELTSCHEDULERENABLE=0\r\n" % (smtp_port, chat_port))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for n in range(1, 9):
            env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-bench"
        command = ["taskset", "-c", SERVER_CPUS, program]
        if descriptor_limit:
            command = ["prlimit", "--nofile=%d:%d" % (descriptor_limit, descriptor_limit), "--"] + command
        self.out = open(os.path.join(self.work, "stdout.txt"), "w")
        self.process = subprocess.Popen(command, cwd=self.work, env=env, stdout=self.out, stderr=subprocess.STDOUT)
        wait_listening(smtp_port, self.process)

    def log_bytes(self):
        folder = os.path.join(self.work, "log")
        return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder) if n.endswith(".log"))

    def log_text(self):
        folder = os.path.join(self.work, "log")
        text = ""
        for name in sorted(os.listdir(folder)):
            if name.endswith(".log"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    text += f.read()
        return text

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=120)
        self.out.close()


def generator(path, *arguments):
    return subprocess.Popen(["taskset", "-c", CLIENT_CPUS, path] + [str(a) for a in arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def pairs(text):
    return {k: float(v) for k, v in (p.split("=") for p in text.split())}


def probe(port, number):
    """One mail from PROBE_ADDRESS; (the last reply's first line, seconds)."""
    start = time.monotonic()
    reply = "no answer"
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(PROBE_ADDRESS, 0)) as s:
            s.settimeout(max(0.1, 10 - (time.monotonic() - start)))
            f = s.makefile("rb")

            def answer():
                line = f.readline().decode(errors="replace").rstrip("\r\n")
                return line or "closed"

            reply = answer()
            steps = [b"RCPT TO:<qelt@station.org>\r\n", b"DATA\r\n",
                     b"Subject: probe %d\r\n\r\nQST DE PROBE\r\n.\r\n" % number]
            expected = ["250", "354", "250"]
            if reply.startswith("220"):
                for step, code in zip(steps, expected):
                    s.sendall(step)
                    s.settimeout(max(0.1, 10 - (time.monotonic() - start)))
                    reply = answer()
                    if not reply.startswith(code):
                        break
                s.sendall(b"QUIT\r\n")
    except OSError as e:
        reply = reply if reply != "no answer" else "no answer (%s)" % e.__class__.__name__
    return reply, time.monotonic() - start


def hold_run(label, program, tool, root):
    port = free_port()
    station = Station(program, root, port, descriptor_limit=HOLD_LIMIT)
    try:
        time.sleep(0.5)
        seconds = HOLD_AFTER + PROBES * 12 + 2
        load = generator(tool, "hold", port, seconds, HOLD_CONNECTIONS, "127.3.0.", HOLD_ADDRESSES, 3400,
                         HOLD_THREADS)
        time.sleep(HOLD_AFTER)
        results = []
        for i in range(PROBES):
            results.append(probe(port, i))
            time.sleep(1)
        out, err = load.communicate(timeout=seconds + 60)
        stats = pairs(out)
        log = station.log_text()
    finally:
        station.stop()
    first = re.search(r"SMTP : stress, [^\n]*", log)
    if first:
        print("hold  %-6s first stress line: %s" % (label, first.group(0)))
    stress = len(re.findall(r"SMTP : stress, ", log))
    over = len(re.findall(r"SMTP : stress over", log))
    answered = sum(1 for reply, _ in results if reply.startswith("250 message succesfully stored"))
    print("hold  %-6s probes %d of %d stored  %s  | stress lines %d, over %d | generator: connects %d greeted %d "
          "refused %d ended by the station %d, %.0f %% of its %d cores"
          % (label, answered, PROBES, "  ".join("%s (%.2f s)" % (r[:3], t) for r, t in results), stress, over,
             stats["connects"], stats["greetings"], stats["refused"], stats["server_ends"],
             generator_share(stats), HOLD_THREADS))
    sys.stdout.flush()
    return {"answered": answered, "times": [t for _, t in results], "replies": [r for r, _ in results],
            "gen": generator_share(stats)}


def generator_share(stats):
    """The generator's CPU as a share of the cores it may use, in %."""
    return stats["gen_cpu_s"] / stats["seconds"] / cpu_count(CLIENT_CPUS) * 100


def churn_run(label, program, tool, root):
    port, chat = free_port(), free_port()
    station = Station(program, root, port, chat_port=chat)
    try:
        time.sleep(0.5)
        before = station.log_bytes()
        load = generator(tool, "churn", port, chat, CHURN_SECONDS, CHURN_THREADS, "127.20.", CHURN_ADDRESSES)
        out, err = load.communicate(timeout=CHURN_SECONDS + 120)
        stats = pairs(out)
        grown = station.log_bytes() - before
        log = station.log_text()
    finally:
        station.stop()
    notices = re.findall(r"Servers : (\d+) connection lines not logged in the last minute", log)
    print("churn %-6s log grew %.2f MB in %.0f s | 'not logged' lines %d (%s) | %d SMTP and %d chat sessions, "
          "%d refused, %d failed | generator %.0f %% of its %d cores"
          % (label, grown / 1e6, stats["seconds"], len(notices), ", ".join(notices), stats["smtp_sessions"],
             stats["chat_sessions"], stats["smtp_refused"], stats["failures"],
             generator_share(stats), cpu_count(CLIENT_CPUS)))
    sys.stdout.flush()
    return {"mb": grown / 1e6, "notices": len(notices), "sessions": stats["smtp_sessions"] + stats["chat_sessions"],
            "gen": generator_share(stats)}


def spread(values, form="%.2f"):
    values = sorted(values)
    return "/".join(form % v for v in (values[0], statistics.median(values), values[-1]))


def main():
    tool = os.path.abspath(sys.argv[1])
    builds = [a.split("=", 1) for a in sys.argv[2:]]
    if not builds:
        sys.exit("usage: attack_bench.py GENERATOR LABEL=PATH-TO-QUORVEL ...")
    root = tempfile.mkdtemp(prefix="quorvel-attack-bench-", dir=os.environ.get("BENCH_DIR") or tempfile.gettempdir())
    started = time.monotonic()
    print("station cores %s, generator cores %s, %d rounds; load average at the start %.1f %.1f %.1f"
          % ((SERVER_CPUS, CLIENT_CPUS, ROUNDS) + os.getloadavg()))
    sys.stdout.flush()
    runs = {"hold": hold_run, "churn": churn_run}
    results = {}
    try:
        # Warm-up: each build starts and answers once.
        for label, program in builds:
            port = free_port()
            Station(os.path.abspath(program), root, port).stop()
        for round_number in range(ROUNDS):
            order = builds if round_number % 2 == 0 else list(reversed(builds))
            for run in RUNS:
                for label, program in order:
                    r = runs[run](label, os.path.abspath(program), tool, root)
                    results.setdefault((run, label), []).append(r)
            print("round %d done; load average %.1f %.1f %.1f" % ((round_number + 1,) + os.getloadavg()))
            sys.stdout.flush()
    finally:
        subprocess.run(["rm", "-rf", root], check=False)
    print()
    for label, _ in builds:
        if ("hold", label) in results:
            r = results[("hold", label)]
            times = [t for x in r for t in x["times"]]
            print("hold  %-6s probes stored per run %s of %d; probe seconds min/median/max %s; generator max %.0f %% of its cores"
                  % (label, "/".join(str(x["answered"]) for x in r), PROBES, spread(times),
                     max(x["gen"] for x in r)))
        if ("churn", label) in results:
            r = results[("churn", label)]
            print("churn %-6s log growth MB min/median/max %s; 'not logged' lines per run %s; sessions per run %s; "
                  "generator max %.0f %% of its cores"
                  % (label, spread([x["mb"] for x in r]), "/".join(str(x["notices"]) for x in r),
                     "/".join("%.0f" % x["sessions"] for x in r), max(x["gen"] for x in r)))
    print("load average at the end %.1f %.1f %.1f; the whole run took %.0f s"
          % (os.getloadavg() + (time.monotonic() - started,)))


if __name__ == "__main__":
    main()
