#!/usr/bin/env python3
"""quilby.exe as a Windows BBS starts it, driven from Linux: a caller over TCP to the launcher
under Wine, the socket inherited through DOOR32.SYS. The Linux door, given the same visit on a
socket, must send the same bytes.

    door_e2e.py WINDOWS_BUILD LINUX_BUILD

Prints one line per check and exits 1 when any failed.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

QUESTION = b'house?\x1b[1m" \x1b[0;32m[\x1b[35mY/N\x1b[32m] '
HOUSES = b"The choice is yours: "
# Wine may take a few seconds to start a program on a loaded machine.
TIMEOUT = 30.0
# Sample players, as `quilby-data create` lays them out.
DARK_KNIGHT, JADE_TIGER = 1, 2
NAMES = {DARK_KNIGHT: "Dark Knight", JADE_TIGER: "Jade Tiger"}

win_build, linux_build = (os.path.abspath(p) for p in sys.argv[1:3])


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def game_dir(scratch):
    path = tempfile.mkdtemp(dir=scratch)
    subprocess.run([os.path.join(linux_build, "quilby-data"), "create", path], check=True,
                   stdout=subprocess.DEVNULL)
    return path


def marks(path):
    """The entered-today marks of the first players, or None without a whole ledger."""
    try:
        with open(os.path.join(path, "QUILBY.DAT"), "rb") as f:
            ledger = f.read()
    except FileNotFoundError:
        return None
    if len(ledger) != 526:
        return None
    return struct.unpack_from("<4H", ledger)


class Caller:
    def __init__(self, sock):
        self.sock = sock
        self.received = b""

    def expect(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in self.received:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {text!r} in {self.received[-300:]!r}")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise AssertionError(f"line closed before {text!r}: {self.received[-300:]!r}")
            self.received += chunk

    def send(self, data):
        self.sock.sendall(data)

    def rest(self, timeout=TIMEOUT):
        """Everything until the door's side closes."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the line stayed open")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                return
            if not chunk:
                return
            self.received += chunk


class WindowsDoor:
    """The launcher under Wine with quilby.exe behind it, and the caller connected to it."""

    def __init__(self, path, player):
        node = os.path.join(path, f"node{player}")
        os.mkdir(node)
        self.process = subprocess.Popen(
            ["wine", os.path.join(win_build, "quilby-launcher.exe"), wine_path(path),
             wine_path(node), wine_path(os.path.join(win_build, "quilby.exe")), NAMES[player]],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        port = int(self.process.stdout.readline())
        self.caller = Caller(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT))

    def wait(self, timeout=TIMEOUT):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the door did not end")
        finally:
            if self.process.stdout:
                self.process.stdout.close()
        err = self.process.stderr.read().decode(errors="replace")
        self.process.stderr.close()
        return code, err


class LinuxDoor:
    """build/quilby on a socket it inherits as descriptor 7."""

    FD = 7

    def __init__(self, path, player):
        with open(os.path.join(path, "DOOR32.SYS"), "wb") as f:
            f.write(b"2\r\n%d\r\n38400\r\nTest BBS\r\n7\r\n%s\r\nNightowl\r\n50\r\n45\r\n1\r\n1\r\n"
                    % (self.FD, NAMES[player].encode()))
        ours, theirs = socket.socketpair()
        self.process = subprocess.Popen(
            [os.path.join(linux_build, "quilby"), "DOOR32.SYS"], cwd=path,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            pass_fds=(self.FD,), preexec_fn=lambda: os.dup2(theirs.fileno(), self.FD))
        theirs.close()
        self.caller = Caller(ours)

    wait = WindowsDoor.wait


def visit_y_then_r(door):
    door.caller.expect(QUESTION)
    door.caller.send(b"y")
    door.caller.expect(HOUSES)
    door.caller.send(b"r")
    door.caller.rest()
    return door.wait()


def same_visit_as_linux(scratch):
    win_dir, linux_dir = game_dir(scratch), game_dir(scratch)
    # Both visits at once: each is mostly the door's own pauses.
    box = {}

    def play(kind, make, path):
        try:
            door = make(path, DARK_KNIGHT)
            box[kind] = (visit_y_then_r(door), door.caller.received)
        except Exception as e:  # noqa: BLE001 (reported below)
            box[kind] = e

    threads = [threading.Thread(target=play, args=("windows", WindowsDoor, win_dir)),
               threading.Thread(target=play, args=("linux", LinuxDoor, linux_dir))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for kind in ("windows", "linux"):
        if isinstance(box[kind], Exception):
            raise AssertionError(f"{kind}: {box[kind]}")
    (win_code, win_err), win_bytes = box["windows"]
    (linux_code, _), linux_bytes = box["linux"]
    assert win_code == 10, f"exit code {win_code}: {win_err}"
    assert linux_code == 10, f"the Linux door's exit code {linux_code}"
    assert marks(win_dir) is not None and marks(win_dir)[DARK_KNIGHT] == 1, marks(win_dir)
    if win_bytes != linux_bytes:
        at = next((i for i, (a, b) in enumerate(zip(win_bytes, linux_bytes)) if a != b),
                  min(len(win_bytes), len(linux_bytes)))
        raise AssertionError(f"the callers' bytes differ at {at} of {len(win_bytes)} and "
                             f"{len(linux_bytes)}: {win_bytes[at - 40:at + 40]!r} against "
                             f"{linux_bytes[at - 40:at + 40]!r}")
    return f"{len(win_bytes)} bytes as the Linux door sends"


def hang_up_at_the_houses(scratch):
    path = game_dir(scratch)
    door = WindowsDoor(path, DARK_KNIGHT)
    door.caller.expect(QUESTION)
    door.caller.send(b"y")
    door.caller.expect(HOUSES)
    door.caller.sock.close()
    gone = time.monotonic()
    code, err = door.wait()
    took = time.monotonic() - gone
    assert code == 2, f"exit code {code}: {err}"
    # The door notices a closed socket at its next read; Wine's start and end are in this too.
    assert took < 10, f"the door took {took:.1f} s to end"
    assert marks(path) is not None and marks(path)[DARK_KNIGHT] == 1, marks(path)
    return f"ended {took:.1f} s after the hang-up"


def two_doors_at_once(scratch):
    path = game_dir(scratch)
    box = {}

    def play(player):
        try:
            box[player] = visit_y_then_r(WindowsDoor(path, player))
        except Exception as e:  # noqa: BLE001 (reported below)
            box[player] = e

    threads = [threading.Thread(target=play, args=(p,)) for p in (DARK_KNIGHT, JADE_TIGER)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for player in (DARK_KNIGHT, JADE_TIGER):
        if isinstance(box[player], Exception):
            raise AssertionError(f"{NAMES[player]}: {box[player]}")
        code, err = box[player]
        assert code == 10, f"{NAMES[player]}: exit code {code}: {err}"
    m = marks(path)
    assert m is not None and m[DARK_KNIGHT] == 1 and m[JADE_TIGER] == 1, m
    return "both marks saved"


CHECKS = [same_visit_as_linux, hang_up_at_the_houses, two_doors_at_once]


def main():
    scratch = tempfile.mkdtemp(prefix="quilby-e2e-")
    results = {}

    def run(check):
        start = time.monotonic()
        try:
            results[check] = (True, check(scratch), time.monotonic() - start)
        except Exception as e:  # noqa: BLE001 (every failure is reported)
            detail = str(e) if isinstance(e, AssertionError) else traceback.format_exc()
            results[check] = (False, detail, time.monotonic() - start)

    threads = [threading.Thread(target=run, args=(c,)) for c in CHECKS]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = 0
    for check in CHECKS:
        ok, detail, took = results[check]
        failed += not ok
        print(f"{'ok' if ok else 'FAILED'}: {check.__name__} ({took:.1f} s): {detail}")
    if not failed:
        shutil.rmtree(scratch)
    else:
        print(f"game directories kept in {scratch}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
