#!/usr/bin/env python3
"""Morvane's start-up, memory, CPU and wake-up figures beside those of two floor programs.

Builds the floors (a bare Qt 6 Widgets window, and a bare Qt program that polls a pty every
140 ms), then, under a private Xvfb, measures in turn:
  - launch-to-mapped time and resident memory after start: window floor, then Morvane;
  - CPU time and wake-ups per second over a stretch of acquisition from the simulated board
    (morvane-board): poll floor, then Morvane with its port opened on the board's pty.
Prints every figure and Morvane's ratio to its floor against the budgets. Exit status 3 when a
figure misses its budget. Needs: cmake, Qt 6 dev packages, Xvfb, dbus-run-session, xdotool.
"""

import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
FLOORS_SRC = Path(__file__).resolve().parent / "floors"
TITLE = "Morvane 7 voies 10 bits    1.0.8"

# Budgets: Morvane's figure may be at most this many times its floor's.
BUDGETS = {"start-up": 1.3, "memory": 1.3, "cpu": 2.0, "wake-ups": 1.3}

# Places of the controls the script clicks, in window coordinates (centres of the widgets).
CONFIGURE_BUTTON = (212, 52)  # "Configurer"
OPEN_BUTTON = (308, 36)  # "Ouvrir Port COM"
SETUP_PORT_FIELD = (150, 38)  # the "Port" row's editable list in the "Setup" dialog


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(cmd, **kwargs):
    log("$ " + " ".join(str(c) for c in cmd))
    subprocess.run(cmd, check=True, **kwargs)


# --- building --------------------------------------------------------------------------------


def build_floors(work):
    build = work / "floors"
    run(["cmake", "-S", FLOORS_SRC, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build, "-j2"], stdout=subprocess.DEVNULL)
    return build / "floor-window", build / "floor-poll"


def build_morvane():
    run(["cmake", "--preset", "release"], cwd=REPO, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "release", "--target", "morvane", "morvane-board"],
        cwd=REPO, stdout=subprocess.DEVNULL)
    build = REPO / "build" / "release"
    return build / "morvane", build / "morvane-board"


# --- the X server and a tiny X client that sees windows being mapped --------------------------


def start_xvfb():
    """A private X server on the first display number that nobody holds."""
    for number in range(70, 170):
        if Path(f"/tmp/.X{number}-lock").exists():
            continue
        xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while xvfb.poll() is None and time.monotonic() < deadline:
            probe = subprocess.run(["xwininfo", "-root", "-display", f":{number}"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                return xvfb, str(number)
            time.sleep(0.1)
        stop(xvfb)  # another server took this number meanwhile: try the next
    sys.exit("no X display number free for Xvfb")


class MapWatcher:
    """Listens on the root window for top-level windows being mapped (X11 MapNotify)."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 0x80000
    CW_EVENT_MASK = 0x800

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # The abstract socket first, as Xlib does: a path left by a dead server is no server.
        try:
            self.sock.connect(f"\0/tmp/.X11-unix/X{display}")
        except OSError:
            self.sock.connect(f"/tmp/.X11-unix/X{display}")
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._recv(8)
        if head[0] != 1:
            sys.exit("the X server refused the connection")
        body = self._recv(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_len, = struct.unpack_from("<H", body, 16)
        formats = body[21]
        screen = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
        self.root, = struct.unpack_from("<I", body, screen)
        self.sock.sendall(struct.pack("<BxHIII", 2, 4, self.root, self.CW_EVENT_MASK,
                                      self.SUBSTRUCTURE_NOTIFY_MASK))
        self.buffer = b""

    def _recv(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                sys.exit("the X server closed the connection")
            data += chunk
        return data

    def wait_for_map(self, timeout):
        """The id of the next ordinary top-level window mapped, and when; None on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                return None
            event = self._recv(32)
            when = time.monotonic()
            code = event[0] & 0x7F
            if code == 1:  # a reply: skip its extra words
                self._recv(struct.unpack_from("<I", event, 4)[0] * 4)
                continue
            if code != self.MAP_NOTIFY:
                continue
            window, = struct.unpack_from("<I", event, 8)
            override_redirect = event[12]
            if not override_redirect:
                return window, when

    def close(self):
        self.sock.close()


# --- reading a process's figures -------------------------------------------------------------


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def context_switches(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            text = (task / "status").read_text()
        except FileNotFoundError:
            continue  # a thread that ended meanwhile
        for line in text.splitlines():
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                total += int(line.split()[1])
    return total


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- the measurements ------------------------------------------------------------------------


def launch_and_map(program, watcher, env):
    started = time.monotonic()
    process = subprocess.Popen([str(program)], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    mapped = watcher.wait_for_map(30)
    if mapped is None:
        stop(process)
        sys.exit(f"{program.name}: no window was mapped within 30 s")
    window, when = mapped
    return process, window, when - started


def measure_start(program, watcher, env, launches):
    """Median launch-to-mapped seconds and median resident KiB 2 s after mapping."""
    times, memory = [], []
    for attempt in range(launches + 1):  # the first launch only warms the caches
        process, _, seconds = launch_and_map(program, watcher, env)
        time.sleep(2)
        kib = resident_kib(process.pid)
        stop(process)
        if attempt:
            times.append(seconds)
            memory.append(kib)
    log(f"{program.name}: start-up {[round(t * 1000) for t in times]} ms, "
        f"memory {memory} KiB")
    return statistics.median(times), statistics.median(memory)


def start_board(board):
    process = subprocess.Popen([str(board)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    path = process.stdout.readline().strip()
    if not path.startswith("/dev/"):
        stop(process)
        sys.exit("morvane-board did not give its pty")
    return process, path


def measure_running(pid, seconds):
    """CPU share of one core (%) and wake-ups per second over `seconds`."""
    cpu0, switches0, t0 = cpu_seconds(pid), context_switches(pid), time.monotonic()
    time.sleep(seconds)
    cpu1, switches1, t1 = cpu_seconds(pid), context_switches(pid), time.monotonic()
    return 100 * (cpu1 - cpu0) / (t1 - t0), (switches1 - switches0) / (t1 - t0)


def holds_device(pid, path):
    fd_dir = Path(f"/proc/{pid}/fd")
    for fd in fd_dir.iterdir():
        try:
            if os.readlink(fd) == path:
                return True
        except OSError:
            continue
    return False


def xdotool(*args, env):
    subprocess.run(["xdotool", *map(str, args)], env=env, check=True)


def open_port_in_window(process, window, device, watcher, env):
    """Types the board's pty into the setup dialog and opens the port, as the operator would."""
    xdotool("mousemove", "--window", window, *CONFIGURE_BUTTON, "click", "1", env=env)
    mapped = watcher.wait_for_map(10)
    if mapped is None:
        sys.exit("morvane: the setup dialog did not open")
    dialog, _ = mapped
    time.sleep(0.3)
    xdotool("mousemove", "--window", dialog, *SETUP_PORT_FIELD, "click", "1", env=env)
    xdotool("key", "ctrl+a", env=env)
    xdotool("type", "--delay", "5", device, env=env)
    xdotool("key", "Return", env=env)
    time.sleep(0.3)
    xdotool("mousemove", "--window", window, *OPEN_BUTTON, "click", "1", env=env)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if holds_device(process.pid, device):
            return
        time.sleep(0.1)
    sys.exit(f"morvane: the port {device} was not opened")


def measure_poll_floor(floor_poll, board, seconds, settle):
    board_process, device = start_board(board)
    process = subprocess.Popen([str(floor_poll), device])
    try:
        time.sleep(settle)
        return measure_running(process.pid, seconds)
    finally:
        stop(process)
        stop(board_process)


def measure_morvane_acquiring(morvane, board, watcher, env, seconds, settle):
    board_process, device = start_board(board)
    process, window, _ = launch_and_map(morvane, watcher, env)
    try:
        time.sleep(1)
        open_port_in_window(process, window, device, watcher, env)
        time.sleep(settle)
        return measure_running(process.pid, seconds)
    finally:
        stop(process)
        stop(board_process)


# --- the report ------------------------------------------------------------------------------


def report(rows):
    print(f"{'figure':<26}{'floor':>12}{'Morvane':>12}{'ratio':>8}{'budget':>8}  verdict")
    missed = False
    for name, unit, floor, figure, budget_key in rows:
        ratio = figure / floor if floor else float("inf")
        ok = ratio <= BUDGETS[budget_key]
        missed |= not ok
        print(f"{name + ' (' + unit + ')':<26}{floor:>12.3f}{figure:>12.3f}{ratio:>8.2f}"
              f"{BUDGETS[budget_key]:>8.1f}  {'within budget' if ok else 'OVER BUDGET'}")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--morvane", type=Path, help="the program (default: build the release "
                        "preset and use build/release/morvane)")
    parser.add_argument("--board", type=Path, help="the simulated board (default: beside "
                        "--morvane, or build/release/morvane-board)")
    parser.add_argument("--seconds", type=float, default=60, help="acquisition measured (60)")
    parser.add_argument("--launches", type=int, default=5, help="launches per program (5)")
    args = parser.parse_args()

    for tool in ("cmake", "Xvfb", "xwininfo", "dbus-run-session", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run ./bootstrap.sh --test first")
    # One session bus for every program measured, started before any clock runs.
    if "MORVANE_PERF_IN_SESSION" not in os.environ:
        os.environ["MORVANE_PERF_IN_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

    if args.morvane:
        morvane = args.morvane.resolve()
        board = (args.board or morvane.parent / "morvane-board").resolve()
    else:
        morvane, board = build_morvane()
        board = args.board.resolve() if args.board else board
    with tempfile.TemporaryDirectory(prefix="morvane-perf-") as work:
        floor_window, floor_poll = build_floors(Path(work))
        xvfb, display = start_xvfb()
        watcher = MapWatcher(display)
        env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        try:
            log("start-up and memory...")
            floor_start, floor_memory = measure_start(floor_window, watcher, env, args.launches)
            start, memory = measure_start(morvane, watcher, env, args.launches)
            log(f"polling for {args.seconds:g} s each...")
            floor_cpu, floor_wakeups = measure_poll_floor(floor_poll, board, args.seconds, 3)
            cpu, wakeups = measure_morvane_acquiring(morvane, board, watcher, env, args.seconds, 3)
        finally:
            watcher.close()
            stop(xvfb)
    missed = report([
        ("start-up", "ms", floor_start * 1000, start * 1000, "start-up"),
        ("resident memory", "MiB", floor_memory / 1024, memory / 1024, "memory"),
        ("CPU", "% of a core", floor_cpu, cpu, "cpu"),
        ("wake-ups", "per s", floor_wakeups, wakeups, "wake-ups"),
    ])
    sys.exit(3 if missed else 0)


if __name__ == "__main__":
    main()
