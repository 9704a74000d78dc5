#!/usr/bin/env python3
"""What the real program does with what an unlucky operator or an attacker
plants in its folders: mails whose name schedule_temp.lst cannot take (a
folder at its name) across a kill, a stop and a restart; the log a blocked
list costs; things planted at the lock files' and the day's log's names.

Each scenario runs the program (a release build, without a display) in a
working folder of its own made from resources/sample-data, with only its
first SMTP port on (a free one), no serial port and the scheduler off, and
sends mails with Python's smtplib. Several builds may be given; each gets the
same scenarios, one after the other, and prints one line per figure.

Usage: bench/late_names/run.py [LABEL=]build-folder ... [--mails N] [--only-mails]
"""

import argparse
import datetime
import glob
import os
import shutil
import signal
import smtplib
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(TOP, "resources", "sample-data")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Station:
    """The program in `folder`; start() waits until it listens."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.process = None
        self.port = 0

    def prepare(self):
        shutil.copytree(SAMPLE, self.folder, dirs_exist_ok=True)

    def write_settings(self):
        self.port = free_port()
        path = os.path.join(self.folder, "Quorvel.ini")
        with open(path) as ini:
            lines = [line for line in ini.read().splitlines() if not line.startswith("QELTEMAILSMTPPORTS=")]
        lines.append("QELTEMAILSMTPPORTS=%d,0" % self.port)
        with open(path, "w") as ini:
            ini.write("\r\n".join(lines) + "\r\n")

    def log(self):
        text = ""
        for name in sorted(glob.glob(os.path.join(self.folder, "log", "*.log"))):
            with open(name, errors="replace") as f:
                text += f.read()
        return text

    def start(self, expect_listening=True, timeout=30):
        self.write_settings()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for n in range(1, 9):
            env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-no-port"
        self.output = open(os.path.join(self.folder, "stdout-%d.txt" % time.monotonic_ns()), "w+")
        self.process = subprocess.Popen([self.program], cwd=self.folder, env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        if not expect_listening:
            return
        deadline = time.monotonic() + timeout
        line = "MTServerThread1 : Listening on port %d" % self.port
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the program ended: " + self.printed())
            if line in self.log():
                return
            time.sleep(0.02)
        raise RuntimeError("the program does not listen")

    def printed(self):
        self.output.seek(0)
        return self.output.read()

    def stop(self, sig=signal.SIGTERM):
        self.process.send_signal(sig)
        self.process.wait(timeout=30)

    def mail(self, subject, body="CQ CQ DE TEST"):
        """The reply to DATA (code, text), and the seconds from the mail's end to it."""
        with smtplib.SMTP("127.0.0.1", self.port, timeout=30) as s:
            s.mail("ham@example.org")
            s.rcpt("qelt@station.org")
            s.putcmd("data")
            s.getreply()
            s.send(("Subject: %s\r\n\r\n%s\r\n.\r\n" % (subject, body)).encode())
            sent = time.monotonic()
            code, text = s.getreply()
            took = time.monotonic() - sent
            try:
                s.quit()
            except smtplib.SMTPException:
                pass
            return code, text.decode(), took


def listed(folder):
    path = os.path.join(folder, "data", "schedule_temp.lst")
    if not os.path.isfile(path):
        return []
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


def started_without_list(program, work, name):
    """A station in a folder of its own whose data folder has no
    schedule_temp.lst yet; the station, and the list's path."""
    station = Station(program, os.path.join(work, name))
    station.prepare()
    lst = os.path.join(station.folder, "data", "schedule_temp.lst")
    os.remove(lst)
    station.start()
    return station, lst


def scenario_kill_stop_restart(program, work):
    """Names answered 250 with a folder at schedule_temp.lst, then kill -9, a
    stop with the folder still there, repair, restart: each listed once?"""
    station, lst = started_without_list(program, work, "kill")
    folder = station.folder
    os.mkdir(lst)
    answered = []
    code, _, _ = station.mail("killed")
    answered += ["killed.txt"] if code == 250 else []
    station.stop(signal.SIGKILL)
    station.start()
    for subject in ("stopped1", "stopped2"):
        code, _, _ = station.mail(subject)
        answered += [subject + ".txt"] if code == 250 else []
    station.stop()
    os.rmdir(lst)
    station.start()
    names = listed(folder)
    station.stop()
    once = sum(1 for n in answered if names.count(n) == 1)
    return "names answered 250 (folder at the list, kill -9, stop, repair, restart): %d of %d listed once" % (
        once, len(answered))


def scenario_both_blocked(program, work):
    station, lst = started_without_list(program, work, "both")
    data = os.path.dirname(lst)
    os.mkdir(lst)
    os.mkdir(os.path.join(data, ".schedule_temp.late"))
    before = set(os.listdir(data))
    code, text, _ = station.mail("nowhere")
    after = set(os.listdir(data))
    station.stop()
    return "folders at both list names: reply %d %s; new files left: %s" % (
        code, text.strip(), sorted(after - before) or "none")


def scenario_many_blocked(program, work, mails):
    station, lst = started_without_list(program, work, "many")
    folder = station.folder
    log_before = len(station.log().splitlines())
    os.mkdir(lst)
    took = []
    for i in range(mails):
        code, _, seconds = station.mail("m%04d" % i)
        took.append(seconds)
    log = station.log()
    lines = log.splitlines()[log_before:]
    unable = sum(1 for line in lines if "> Unable to open schedule_temp.lst file for " in line)
    waiting = [line[:8] for line in lines if "earlier names still wait" in line]
    os.rmdir(lst)
    station.mail("after")
    station.stop()
    names = listed(folder)
    all_once = all(names.count("m%04d.txt" % i) == 1 for i in range(mails))
    size = os.path.getsize(glob.glob(os.path.join(folder, "log", "*.log"))[0])
    tenth = max(10, mails // 10)
    first, last = took[:tenth], took[-tenth:]
    return ("%d mails, list blocked: %d \"Unable to open\" lines, %d \"earlier names still wait\" lines "
            "(at %s), %d log lines in all, log %.1f KB; all listed once after the repair: %s; "
            "reply to the mail's end, first %d mails: %.1f ms median, last %d: %.1f ms median" % (
                mails, unable, len(waiting), ", ".join(waiting) or "-", len(lines), size / 1024.0,
                "yes" if all_once else "no", tenth, statistics.median(first) * 1000, tenth,
                statistics.median(last) * 1000))


def second_start(program, folder):
    """Starts a second station in `folder`: its exit status within 10 s, or None, and what it printed."""
    station = Station(program, folder)
    station.start(expect_listening=False)
    try:
        status = station.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
        station.stop()
    return status, station.printed().strip()


def scenario_lock_folders(program, work):
    folder = os.path.join(work, "locks")
    station = Station(program, folder)
    station.prepare()
    os.mkdir(os.path.join(folder, ".quorvel.lock"))
    os.mkdir(os.path.join(folder, "data", ".quorvel.lock"))
    station.start()
    status, printed = second_start(program, folder)
    station.stop()
    return "folders at both lock names, a second start: %s (%s)" % (
        "runs on" if status is None else "exit %d" % status, printed.splitlines()[-1] if printed else "")


def scenario_lock_not_empty(program, work):
    folder = os.path.join(work, "notempty")
    station = Station(program, folder)
    station.prepare()
    os.mkdir(os.path.join(folder, ".quorvel.lock"))
    open(os.path.join(folder, ".quorvel.lock", "notes.txt"), "w").write("mine\n")
    status, printed = second_start(program, folder)
    return "a folder that is not empty at the lock name: %s; printed: %s" % (
        "runs" if status is None else "exit %d" % status, printed.replace("\n", " | "))


def scenario_lock_fifo(program, work):
    folder = os.path.join(work, "fifo")
    station = Station(program, folder)
    station.prepare()
    os.mkfifo(os.path.join(folder, ".quorvel.lock"))
    station.start()
    kind = "a pipe" if os.path.exists(os.path.join(folder, ".quorvel.lock")) and \
        not os.path.isfile(os.path.join(folder, ".quorvel.lock")) else "a file"
    status, printed = second_start(program, folder)
    station.stop()
    return "a pipe at the lock name: it stays %s; a second start: %s (%s)" % (
        kind, "runs on" if status is None else "exit %d" % status, printed.splitlines()[-1] if printed else "")


def scenario_hard_links(program, work):
    folder = os.path.join(work, "links")
    station = Station(program, folder)
    station.prepare()
    outside_log = os.path.join(work, "outside-log.txt")
    outside_lock = os.path.join(work, "outside-lock.txt")
    for path in (outside_log, outside_lock):
        with open(path, "w") as f:
            f.write("precious line\n")
    os.makedirs(os.path.join(folder, "log"), exist_ok=True)
    today = datetime.date.today().strftime("%Y%m%d")
    os.link(outside_log, os.path.join(folder, "log", today + ".log"))
    os.link(outside_lock, os.path.join(folder, ".quorvel.lock"))
    station.start()
    station.stop()
    log_text = open(outside_log).read()
    lock_text = open(outside_lock).read()
    return ("hard link at the day's log: the outside file %s (%d lines written to it); "
            "hard link at .quorvel.lock: the outside file %s (%r)" % (
                "untouched" if log_text == "precious line\n" else "changed", len(log_text.splitlines()) - 1,
                "untouched" if lock_text == "precious line\n" else "changed", lock_text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--mails", type=int, default=300)
    parser.add_argument("--only-mails", action="store_true",
                        help="only the N mails with the list blocked (for interleaved rounds: name the builds in turn)")
    args = parser.parse_args()
    for spec in args.builds:
        label, _, build = spec.rpartition("=")
        program = os.path.join(os.path.abspath(build), "app", "quorvel")
        label = label or build
        work = tempfile.mkdtemp(prefix="quorvel-late-")
        print("== %s (%s)" % (label, program), flush=True)
        many = lambda p, w: scenario_many_blocked(p, w, args.mails)
        scenarios = [many] if args.only_mails else [
            scenario_kill_stop_restart, scenario_both_blocked, many, scenario_lock_folders,
            scenario_lock_not_empty, scenario_lock_fifo, scenario_hard_links]
        print("  load: %s" % open("/proc/loadavg").read().strip(), flush=True)
        for run in scenarios:
            try:
                print("  " + run(program, work), flush=True)
            except Exception as error:  # a scenario that cannot finish says so, the next one runs
                print("  %s: %s" % (getattr(run, "__name__", "scenario"), error), flush=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
