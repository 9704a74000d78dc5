#!/usr/bin/env python3
"""scripts/run.sh and scripts/setup.sh on a stub tree: the scripts as they
are, beside the sample working folder, with stand-ins on PATH for dpkg-query,
apt-get, locale, locale-gen and cmake (whose build links the real program into
place), so that every run is quick and hermetic: nothing is installed, built
or fetched.

    test_run_script.py PROGRAM

PROGRAM is the built quorvel."""

import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = None

# Each stand-in appends its name and arguments to $STUB_LOG, one call a line.
STUBS = {
    # Every package asked about is installed.
    "dpkg-query": """for p in "$@"; do case "$p" in -*) ;; *) echo "$p install ok installed" ;; esac; done""",
    "apt-get": "exit 1",
    "locale": "echo C; echo de_DE.utf8",
    "locale-gen": "exit 1",
    # cmake -S . -B DIR ...: a configured folder; cmake --build DIR ...: the program in place.
    "cmake": """
if [ "$1" = "--build" ]; then
  mkdir -p "$2/app" && ln -sf "$QUORVEL_PROGRAM" "$2/app/quorvel"
else
  while [ $# -gt 0 ]; do [ "$1" = "-B" ] && dir="$2"; shift; done
  mkdir -p "$dir" && touch "$dir/CMakeCache.txt" "$dir/build.ninja"
fi""",
}


class RunScript(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="quorvel-run-script-")
        self.top = os.path.join(self.base, "top")
        os.makedirs(os.path.join(self.top, "resources"))
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(self.top, "scripts"))
        shutil.copytree(os.path.join(SOURCE, "resources", "sample-data"),
                        os.path.join(self.top, "resources", "sample-data"))
        self.bin = os.path.join(self.base, "bin")
        os.makedirs(self.bin)
        self.log = os.path.join(self.base, "calls.log")
        for name, body in STUBS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >>"$STUB_LOG"\n%s\n' % (name, body))
            os.chmod(path, stat.S_IRWXU)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUORVEL_WORK_DIR")}
        self.env.update(PATH=self.bin + ":" + os.environ["PATH"], STUB_LOG=self.log, QUORVEL_PROGRAM=PROGRAM)
        # The station's serial ports name nothing on this machine.
        for n in range(1, 9):
            self.env["QUORVEL_COM%d" % n] = "/nonexistent/quorvel-no-such-port"

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def run_script(self, *arguments, stdin="", env=None):
        return subprocess.run([os.path.join(self.top, "scripts", "run.sh"), *arguments], input=stdin,
                              capture_output=True, text=True, cwd=self.base, env=env or self.env, timeout=30)

    def calls(self, name):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.split(" ", 1)[1].rstrip("\n") for line in f if line.split(" ", 1)[0] == name]

    @staticmethod
    def wait_for_log(work, text, process, seconds=20):
        """Whether `text` comes into the logs of `work` before `process` ends
        or `seconds` pass (the log has nothing to wait on: it is looked at)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and process.poll() is None:
            folder = os.path.join(work, "log")
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                with open(os.path.join(folder, name), errors="replace") as f:
                    if text in f.read():
                        return True
            time.sleep(0.02)
        return False

    def usage(self):
        return subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, env=self.env).stdout

    def test_help_prints_the_usage_and_makes_no_working_folder(self):
        result = self.run_script("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.usage())
        self.assertEqual([line for line in result.stderr.splitlines() if not line.startswith("ninja")],
                         ["Checking build dependencies", "Configuring", "Building"])
        self.assertFalse(os.path.exists(os.path.join(self.top, "run")))
        # Qt's options beside it change nothing.
        for arguments in (["-h"], ["-reverse", "--help"]):
            again = self.run_script(*arguments)
            self.assertEqual((again.returncode, again.stdout), (0, self.usage()), arguments)
        self.assertFalse(os.path.exists(os.path.join(self.top, "run")))

    def test_arguments_that_the_program_refuses_exit_2_and_make_nothing(self):
        for arguments in (["--bogus"], ["-reverse", "data"], ["--set-admin-password", "now"]):
            with self.subTest(arguments=arguments):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("quorvel: arguments not understood: ", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.top, "run")))

    def test_set_admin_password_writes_where_the_station_reads_it(self):
        elsewhere = os.path.join(self.base, "station")
        for work, env in ((os.path.join(self.top, "run"), self.env),
                          (elsewhere, dict(self.env, QUORVEL_WORK_DIR=elsewhere))):
            with self.subTest(work=work):
                result = self.run_script("--set-admin-password", stdin="pass word\n", env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                hash_file = os.path.join(work, "QuorvelAdmin.hash")
                self.assertEqual(result.stdout, "Quorvel: ADMIN password set; its hash is in %s\n" % hash_file)
                self.assertTrue(os.path.isfile(hash_file))
                # Made from the sample first, so the program has no cause to warn.
                self.assertTrue(os.path.isfile(os.path.join(work, "Quorvel.ini")))
                self.assertNotIn("warning", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.base, "QuorvelAdmin.hash")))

    def test_a_configured_build_folder_is_not_configured_again_and_one_query_checks_the_packages(self):
        self.run_script("--help")
        second = self.run_script("--help")
        self.assertNotIn("Configuring", second.stderr)
        self.assertEqual(len([c for c in self.calls("cmake") if not c.startswith("--build")]), 1)
        self.assertEqual(len(self.calls("cmake")), 3)
        self.assertEqual(len(self.calls("dpkg-query")), 2)
        # The run path leaves the locales alone; the test command checks them.
        self.assertEqual(self.calls("locale") + self.calls("locale-gen"), [])
        subprocess.run([os.path.join(self.top, "scripts", "setup.sh"), "--tests"], env=self.env, check=True,
                       capture_output=True, timeout=30)
        self.assertEqual(self.calls("locale"), ["-a"])
        self.assertEqual(self.calls("locale-gen") + self.calls("apt-get"), [])

    def test_without_arguments_or_with_qt_options_it_starts_the_station_in_its_working_folder(self):
        work = os.path.join(self.top, "run")
        for arguments in ([], ["-platform", "offscreen"]):
            with self.subTest(arguments=arguments):
                # A log of its own: the line waited for below must be this station's.
                shutil.rmtree(os.path.join(work, "log"), ignore_errors=True)
                station = subprocess.Popen([os.path.join(self.top, "scripts", "run.sh"), *arguments],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                           cwd=self.base, env=self.env)
                try:
                    line = station.stdout.readline()
                    self.assertTrue(line.startswith("Quorvel: working folder %s;" % work), line)
                    self.assertTrue(os.path.isfile(os.path.join(work, "data", "welcome.txt")))
                    # Ctrl+C ends it cleanly once it has started.
                    self.assertTrue(self.wait_for_log(work, "***** Quorvel has been STARTED *****", station))
                finally:
                    station.send_signal(signal.SIGINT)
                    self.assertEqual(station.wait(timeout=20), 0)
                    station.stdout.close()


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
