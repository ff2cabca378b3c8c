#!/usr/bin/python3
"""install-deps.sh and a package manager that holds apt's or dpkg's lock:
install_deps_lock_test.py <path of install-deps.sh>.

A second process takes an fcntl lock (as apt and dpkg do) on a lock file in
a temporary folder; the script is pointed at that file instead of the real
ones, asked for a package no machine has, and given a stand-in for apt-get
that only writes down how it was called. So the test runs as any user and
installs nothing.

Exit status 0 passes, 1 fails.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The holder: takes the lock, says so, and keeps it until its input closes.
HOLDER = r"""
import fcntl, sys
f = open(sys.argv[1], "w")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""

STAND_IN = """#!/bin/sh
echo "$*" >> "$(dirname "$0")/apt-calls"
"""

PACKAGE = "vorix-lock-test-no-such-package"
# Long enough for a machine busy with other work; each wait gives up after
# its own bound with a failure.
PATIENCE = 60 * float(os.environ.get("VORIX_E2E_PATIENCE", "1"))


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"gave up waiting for {what}")
        time.sleep(0.05)


class Script:
    """install-deps.sh running in the background, its error output read as
    it comes."""

    def __init__(self, script, work, env):
        self.err = []
        self.proc = subprocess.Popen(["bash", script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, cwd=work)
        self.out = []
        self.readers = [threading.Thread(target=self._read, args=(self.proc.stderr, self.err), daemon=True),
                        threading.Thread(target=self._read, args=(self.proc.stdout, self.out), daemon=True)]
        for r in self.readers:
            r.start()

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def text(self):
        return "\n".join(self.err)

    def finish(self):
        try:
            self.proc.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"install-deps.sh did not end; it said: {self.text()!r}")
        for r in self.readers:
            r.join(10)
        return self.proc.returncode


def run_case(script, lock_kind, released):
    work = tempfile.mkdtemp(prefix="vorix-install-deps-")
    holder = None
    run = None
    try:
        locks = {name: os.path.join(work, name) for name in ("lists-lock", "lock-frontend", "lock", "archives-lock")}
        for path in locks.values():
            open(path, "w").close()
        held = locks[lock_kind]
        stand_in = os.path.join(work, "apt-get")
        with open(stand_in, "w") as f:
            f.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        calls = os.path.join(work, "apt-calls")

        holder = subprocess.Popen([sys.executable, "-c", HOLDER, held], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        expect(holder.stdout.readline().strip() == "held", "the holder did not take the lock")

        bound = 300 if released else 3
        env = dict(os.environ, VORIX_DEPS_PACKAGES=PACKAGE, VORIX_APT_GET=stand_in,
                   VORIX_APT_LOCK_WAIT=str(bound), VORIX_APT_LISTS_LOCKS=locks["lists-lock"],
                   VORIX_DPKG_LOCKS=" ".join(locks[n] for n in ("lock-frontend", "lock", "archives-lock")))
        run = Script(script, work, env)
        holder_name = f"python3 (pid {holder.pid})"
        if released:
            waiting = f"Waiting for {holder_name} to release {held}"
            wait_for(f"{waiting!r}", lambda: waiting in run.text() or run.proc.poll() is not None)
            expect(waiting in run.text(), f"the script did not say what it waits for: {run.text()!r}")
            expect(not os.path.exists(calls), "apt-get ran while the lock was held")
            holder.stdin.close()
            holder.wait(PATIENCE)
            status = run.finish()
            expect(status == 0, f"the script failed ({status}) once the lock was free: {run.text()!r}")
            with open(calls) as f:
                ran = f.read().splitlines()
            expect(len(ran) == 2, f"apt-get ran {ran}")
            expect(ran[0].startswith("-o DPkg::Lock::Timeout=") and ran[0].endswith(" update -qq"),
                   f"first call: {ran[0]!r}")
            expect(ran[1].endswith(f"install -y -qq --no-install-recommends {PACKAGE}"), f"second call: {ran[1]!r}")
        else:
            status = run.finish()
            expect(status != 0, f"the script succeeded though the lock stayed held: {run.text()!r}")
            gave_up = f"Gave up after {bound}s: {held} is still held by {holder_name}."
            expect(gave_up in run.text(), f"the script did not say whom it gave up on: {run.text()!r}")
            expect(not os.path.exists(calls), "apt-get ran although the lock stayed held")
    finally:
        if run and run.proc.poll() is None:
            run.proc.kill()
            run.proc.wait()
        if holder:
            if holder.poll() is None:
                holder.kill()
            holder.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    script = os.path.abspath(sys.argv[1])
    failures = 0
    # A lock of each kind the script watches, released or kept.
    for lock_kind, released in (("lock-frontend", True), ("lists-lock", True), ("archives-lock", False),
                                ("lists-lock", False)):
        name = f"{lock_kind} {'released' if released else 'kept'}"
        try:
            run_case(script, lock_kind, released)
            print(f"ok   {name}")
        except Failure as e:
            failures += 1
            print(f"FAIL {name}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
