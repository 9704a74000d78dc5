"""Times a 2,000-character send of the real program through a pseudo-terminal."""
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

CHARS = 2000
# BENCH_BAUD picks another speed of the BAUD_Rate menu for a quick look (B1200).
BAUD_WORD = os.environ.get("BENCH_BAUD", "B45")
BAUD = {"B45": 45.45, "B50": 50.0, "B75": 74.4, "B100": 100.0, "B300": 300.0, "B1200": 1200.0}[BAUD_WORD]
IDLE_SECONDS = 3 + 7 + 5 + 3


def main(exe):
    master, slave = os.openpty()
    slave_name = os.ttyname(slave)
    work = tempfile.mkdtemp(prefix="quorvel-bench-")
    os.makedirs(os.path.join(work, "data"))
    # Letters and blanks only: one five-bit code per character, no shifts.
    text = ("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG " * 50)[:CHARS]
    with open(os.path.join(work, "data", "bench.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(work, "data", "schedule.lst"), "w") as f:
        f.write("bench.txt\n")
    with open(os.path.join(work, "Quorvel.ini"), "w") as f:
        f.write('QELTCOMMPORT="COM1"\nMODE="MILITARY"\nBAUD="' + BAUD_WORD + '"\nQELTNOTIMER=1\n'
                "QELTSCHEDULERENABLE=1\nQELTSCHEDULERSTARTENABLED=1\n"
                "QELTEMAILSMTPPORTS=0,0\nQELTTELNETPORTNUMBER=0\nQELTADMINPORTNUMBER=0\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUORVEL_COM1=slave_name)
    proc = subprocess.Popen([exe], cwd=work, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    received = 0
    start_cpu = None
    log_dir = os.path.join(work, "log")

    def cpu():
        with open(f"/proc/{proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def log_text():
        try:
            return "".join(open(os.path.join(log_dir, n)).read() for n in os.listdir(log_dir))
        except OSError:
            return ""

    deadline = time.monotonic() + 3 * (CHARS * 7.5 / BAUD + IDLE_SECONDS)
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1.0)
        if ready:
            received += len(os.read(master, 4096))
            if start_cpu is None:
                start_cpu, start_wall = cpu(), time.monotonic()
        if "Completed sending <bench.txt>." in log_text():
            break
    end_cpu, end_wall = cpu(), time.monotonic()
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)

    log = log_text()
    stamps = {}
    for line in log.splitlines():
        m = re.match(r"(\d\d):(\d\d):(\d\d) > (.*)", line)
        if m:
            seconds = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
            if "in TRANSMIT Queue" in m[4]:
                stamps["start"] = seconds
            if "Completed sending <bench.txt>." in m[4]:
                stamps["end"] = seconds
    # The port runs at the whole-number part of the speed (45 for 45.45).
    ideal = CHARS * 7.5 / int(BAUD) + IDLE_SECONDS
    nominal = CHARS * 7.5 / BAUD + IDLE_SECONDS
    duration = (stamps["end"] - stamps["start"]) % 86400
    busy = end_wall - start_wall
    print(f"bytes received: {received}")
    print(f"send took {duration} s (log, 1 s resolution); ideal at the port's "
          f"{int(BAUD)} baud {ideal:.1f} s ({100 * (duration - ideal) / ideal:+.2f} %); "
          f"at {BAUD} baud {nominal:.1f} s ({100 * (duration - nominal) / nominal:+.2f} %)")
    print(f"CPU while sending: {end_cpu - start_cpu:.2f} s over {busy:.0f} s = "
          f"{100 * (end_cpu - start_cpu) / busy:.3f} % of one core")


if __name__ == "__main__":
    main(sys.argv[1])
