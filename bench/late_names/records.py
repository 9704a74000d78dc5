#!/usr/bin/env python3
"""The station's records of mail names on the real program, builds side by
side (one scenario at a time, each build in turn):

- records: a 30 GB and a 4 GB .schedule_temp.late of nothing (sparse) and
  1 MB of random bytes: seconds from the start to "Listening", the peak
  resident memory, seconds from SIGTERM to the exit, and the lines that went
  into schedule_temp.lst;
- same-name: a listed (not queued) SAME.txt, then with schedule_temp.lst and
  .schedule_temp.late blocked a second SAME mail: its reply, SAME.txt's text
  afterwards and when a start after the repair sends it;
- kills: ROUNDS kills -9 while the catch-up writes NAMES names from
  .schedule_temp.late into schedule_temp.lst (the kill the moment the list
  grows), then a start: lines of the list that are no whole name, names
  missing, names listed twice;
- autostart: QELTAUTOSTART=1, three mails, SIGTERM while the first is on
  the air, a new start: the mails sent after it, and whether schedule.lst
  was read;
- latency (all builds at once, in interleaved rounds after a warm-up):
  mails one after another, each under a new subject or all under one that
  replaces the last: milliseconds from the mail's end to its 250
  (min/median/max of the rounds' medians).

Each run uses a working folder of its own made from resources/sample-data,
its first SMTP port on (a free one), no serial port.

Usage: bench/late_names/records.py [LABEL=]build ... [--only SCENARIO ...]
       [--names N] [--rounds N] [--mails N]
(latency runs only when named with --only.)
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import Station  # noqa: E402


def listed(folder):
    """The lines of the data folder's schedule_temp.lst (bytes that are no
    text shown as such)."""
    path = os.path.join(folder, "data", "schedule_temp.lst")
    if not os.path.isfile(path):
        return []
    with open(path, errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


def set_ini(folder, **keys):
    path = os.path.join(folder, "Quorvel.ini")
    with open(path) as ini:
        lines = [line for line in ini.read().splitlines() if line.split("=", 1)[0] not in keys]
    lines += ["%s=%s" % (k, v) for k, v in keys.items()]
    with open(path, "w") as ini:
        ini.write("\r\n".join(lines) + "\r\n")


def wait_logged(station, text, timeout):
    """Seconds until `text` stands in the log, None when the program ends or time runs out."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if text in station.log():
            return time.monotonic() - start
        if station.process.poll() is not None:
            return None
        time.sleep(0.01)
    return None


def peak_resident_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return float("nan")


def scenario_records(program, work):
    out = []
    for label, make in (
            ("30 GB of nothing", lambda f: os.truncate(f, 30 << 30)),
            ("4 GB of nothing", lambda f: os.truncate(f, 4 << 30)),
            ("1 MB of random bytes", lambda f: open(f, "wb").write(random.Random(42).randbytes(1 << 20)))):
        station = Station(program, os.path.join(work, "records-%d" % len(out)))
        station.prepare()
        data = os.path.join(station.folder, "data")
        record = os.path.join(data, ".schedule_temp.late")
        open(record, "wb").close()
        make(record)
        before = len(listed(station.folder))
        start = time.monotonic()
        station.start(expect_listening=False)
        listening = wait_logged(station, "Listening on port", 120)
        if listening is None:
            status = station.process.wait(timeout=120) if station.process.poll() is None else station.process.poll()
            printed = station.printed().strip().splitlines()
            out.append("%s: no start (exit %s after %.1f s: %s)" % (
                label, status, time.monotonic() - start, printed[-1] if printed else ""))
        else:
            peak = peak_resident_mb(station.process.pid)
            stop = time.monotonic()
            station.process.send_signal(signal.SIGTERM)
            station.process.wait(timeout=300)
            out.append("%s: listening after %.2f s, peak resident %.0f MB, stopped %.2f s after SIGTERM" % (
                label, listening, peak, time.monotonic() - stop))
        names = listed(station.folder)
        aside = os.path.exists(record + ".bad")
        lines = [line for line in station.log().splitlines() if "holds no names" in line]
        out.append("    %d lines went into schedule_temp.lst; set aside: %s%s" % (
            len(names) - before, "yes" if aside else "no", (" (" + lines[0][11:] + ")") if lines else ""))
        for path in (record, record + ".bad"):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(station.folder, ignore_errors=True)
    return "\n  ".join(out)


def scenario_same_name(program, work):
    station = Station(program, os.path.join(work, "same"))
    station.prepare()
    set_ini(station.folder, QELTSCHEDULERENABLE="1", QELTSCHEDULERSTARTENABLED="0", QELTNOTIMER="1")
    data = os.path.join(station.folder, "data")
    lst = os.path.join(data, "schedule_temp.lst")
    late = os.path.join(data, ".schedule_temp.late")
    same = os.path.join(data, "SAME.txt")
    station.start()
    first = station.mail("SAME", "FIRST TEXT")
    station.stop()
    # A start with the list out of the way: SAME.txt is listed but not queued.
    os.rename(lst, lst + ".kept")
    os.mkdir(lst)
    station.start()
    os.mkdir(late)
    second = station.mail("SAME", "SECOND TEXT")
    after_452 = open(same).read() if os.path.exists(same) else "(none)"
    station.stop()
    os.rmdir(lst)
    os.rmdir(late)
    os.rename(lst + ".kept", lst)
    set_ini(station.folder, QELTSCHEDULERSTARTENABLED="1")
    station.start()
    sending = wait_logged(station, "TXFile : Sending file <SAME.txt>.", 60)
    at_send = open(same).read() if sending is not None else "(not sent)"
    done = wait_logged(station, "Completed sending <SAME.txt>.", 60)
    station.stop()
    text = lambda t: "SECOND" if "SECOND TEXT" in t else "FIRST" if "FIRST TEXT" in t else t
    return ("first SAME: %d; second SAME with both files blocked: %d; SAME.txt after it: %s; "
            "after the repair SAME.txt sent: %s, its text then: %s" % (
                first[0], second[0], text(after_452), "yes" if done is not None else "no", text(at_send)))


def scenario_kills(program, work, names, rounds):
    template = os.path.join(work, "kills-template")
    station = Station(program, template)
    station.prepare()
    data = os.path.join(template, "data")
    expected = ["E_20260715_%06d.%03d.txt" % (i // 1000, i % 1000) for i in range(names)]
    with open(os.path.join(data, ".schedule_temp.late"), "w") as record:
        record.write("".join(n + "\n" for n in expected))
    with open(os.path.join(data, "schedule_temp.lst"), "w") as lst:
        lst.write("op.txt\n")
    known = set(expected) | {"op.txt"}
    killed_in_write = cut = missing = twice = 0
    for r in range(rounds):
        folder = os.path.join(work, "kills-%d" % r)
        shutil.copytree(template, folder)
        lst = os.path.join(folder, "data", "schedule_temp.lst")
        size = os.path.getsize(lst)
        station = Station(program, folder)
        station.start(expect_listening=False)
        # The kill as soon as the catch-up's write has begun.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and station.process.poll() is None:
            try:
                if os.stat(lst).st_size != size:
                    break
            except OSError:
                pass
        station.process.send_signal(signal.SIGKILL)
        station.process.wait(timeout=30)
        with open(lst, "rb") as f:
            left = f.read()
        killed_in_write += 1 if left and not left.endswith(b"\n") else 0
        station.start()
        station.stop()
        lines = [line.strip() for line in open(lst, errors="replace") if line.strip()]
        cut += sum(1 for line in lines if line not in known)
        missing += len(known - set(lines))
        twice += len(lines) - len(set(lines))
        shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(template, ignore_errors=True)
    return ("%d kills during a catch-up of %d names (%d left a line without its end): after the next start "
            "%d cut lines in schedule_temp.lst, %d names missing, %d listed twice" % (
                rounds, names, killed_in_write, cut, missing, twice))


def scenario_autostart(program, work):
    station = Station(program, os.path.join(work, "autostart"))
    station.prepare()
    set_ini(station.folder, QELTAUTOSTART="1")
    station.start()
    replies = [station.mail(s)[0] for s in ("unsent1", "unsent2", "unsent3")]
    on_air = wait_logged(station, "TXFile : Sending file <unsent1.txt>.", 60)
    station.stop()
    start_log = len(station.log())
    station.start()
    sent = []
    for name in ("unsent1", "unsent2", "unsent3"):
        if wait_logged(station, "Completed sending <%s.txt>." % name, 90) is not None:
            sent.append(name)
    log = station.log()[start_log:]
    station.stop()
    programme = "File <welcome.txt> in TRANSMIT Queue." in log
    return ("replies %s; stopped %s the first was on the air; after the new start sent: %s "
            "(unsent2 and unsent3: %d of 2); schedule.lst read: %s" % (
                replies, "while" if on_air is not None else "before", ", ".join(sent) or "none",
                sum(1 for n in ("unsent2", "unsent3") if n in sent), "yes" if programme else "no"))


def scenario_latency(builds, work, mails, rounds):
    stations = []
    for i, (label, program) in enumerate(builds):
        station = Station(program, os.path.join(work, "latency-%d" % i))
        station.prepare()
        station.start()
        stations.append((label, station))
    medians = {(label, kind): [] for label, _ in stations for kind in ("new subjects", "one subject")}

    def round_of(label, station, kind, n, tag):
        took = []
        for i in range(n):
            subject = "%s%s%04d" % (tag, kind[0], i) if kind == "new subjects" else tag + "same"
            code, _, seconds = station.mail(subject)
            if code == 250:
                took.append(seconds * 1000)
        return sorted(took)[len(took) // 2] if took else float("nan")

    for label, station in stations:  # warm-up
        for kind in ("new subjects", "one subject"):
            round_of(label, station, kind, 20, "w")
    for r in range(rounds):
        for kind in ("new subjects", "one subject"):
            for label, station in (stations if r % 2 == 0 else stations[::-1]):
                medians[(label, kind)].append(round_of(label, station, kind, mails, "r%d" % r))
    for _, station in stations:
        station.stop()
    out = []
    for (label, kind), values in medians.items():
        out.append("%s, %s: reply to the mail's end %.2f / %.2f / %.2f ms (min/median/max of %d rounds of %d)" % (
            label, kind, min(values), sorted(values)[len(values) // 2], max(values), rounds, mails))
    return "\n  ".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--names", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--mails", type=int, default=100)
    args = parser.parse_args()
    builds = []
    for spec in args.builds:
        label, _, build = spec.rpartition("=")
        builds.append((label or build, os.path.join(os.path.abspath(build), "app", "quorvel")))
    if "latency" in args.only:
        work = tempfile.mkdtemp(prefix="quorvel-records-", dir=os.environ.get("QUORVEL_BENCH_DIR"))
        print("== latency (load %s)" % open("/proc/loadavg").read().split()[0], flush=True)
        print("  " + scenario_latency(builds, work, args.mails, 5), flush=True)
        print("  load after: %s" % open("/proc/loadavg").read().split()[0], flush=True)
        shutil.rmtree(work, ignore_errors=True)
        args.only = [o for o in args.only if o != "latency"]
        if not args.only:
            return 0
    scenarios = {
        "records": scenario_records,
        "same-name": scenario_same_name,
        "kills": lambda p, w: scenario_kills(p, w, args.names, args.rounds),
        "autostart": scenario_autostart,
    }
    chosen = args.only or list(scenarios)
    for name in chosen:
        for label, program in builds:
            work = tempfile.mkdtemp(prefix="quorvel-records-", dir=os.environ.get("QUORVEL_BENCH_DIR"))
            print("== %s, %s (load %s)" % (name, label, open("/proc/loadavg").read().split()[0]),
                  flush=True)
            try:
                print("  " + scenarios[name](program, work), flush=True)
            except Exception as error:  # a scenario that cannot finish says so, the next one runs
                print("  %s: %s" % (name, error), flush=True)
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
