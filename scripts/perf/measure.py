#!/usr/bin/env python3
"""Morvane's start-up, memory, CPU and wake-up figures beside those of three floor programs.

Builds the floors (a bare Qt 6 Widgets window; a bare Qt program that polls a pty every 140 ms
and has no window; the job floor, a window of Morvane's size that polls the same way, shows each
reply in one of seven disabled line edits, writes a clock label every second and repaints one
short trace segment every second), then, under one private Xvfb, measures in turn:
  - launch-to-mapped time and resident memory after start: window floor, then Morvane;
  - CPU time and wake-ups per second while acquiring from the simulated board (morvane-board,
    one per program): the job floor, the poll floor, Morvane with its port opened on its
    board's pty, and morvane-record recording a file every second, all over the same seconds,
    so that the load of a shared machine falls on them alike; repeated for --rounds rounds;
  - the same figures idle, Morvane's port closed, beside the bare window floor.
Prints every figure and Morvane's ratio to its floor. Acquiring, Morvane is held to the job
floor; the poll floor is shown for reference (morvane-record is shown beside it), and the idle
figures have no budget. Exit status 3
when a figure misses its budget. Needs: cmake, Qt 6 dev packages, Xvfb, dbus-run-session,
xdotool.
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

# Budgets: Morvane's figure may be at most this many times its floor's. Acquiring, the floor is
# the job floor: the least any program costs that shows what Morvane shows, when it shows it.
BUDGETS = {"start-up": 1.3, "memory": 1.3, "cpu": 1.2, "wake-ups": 1.0}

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
    return build / "floor-window", build / "floor-poll", build / "floor-job"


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


def thread_counters(pid):
    """For each thread of the process, its CPU seconds and its context switches (its wake-ups).
    CPU time is taken to the nanosecond: /proc/PID/stat counts in clock ticks, and a program
    that takes half a percent of a core runs for some 30 ticks a minute."""
    counters = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            cpu = int((task / "schedstat").read_text().split()[0]) / 1e9
            text = (task / "status").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that ended meanwhile
        switches = sum(int(line.split()[1]) for line in text.splitlines()
                       if line.startswith(("voluntary_ctxt_switches:",
                                           "nonvoluntary_ctxt_switches:")))
        counters[task.name] = (cpu, switches)
    return counters


def counted_since(before, after):
    """CPU seconds and switches of the threads alive at the end since the start (or since they
    began). A thread's counts leave with it: Qt's pool threads end after 30 s idle, and summing
    the whole process at both ends would take their past away from the stretch measured."""
    cpu = switches = 0
    for tid, (cpu1, switches1) in after.items():
        cpu0, switches0 = before.get(tid, (0, 0))
        cpu += cpu1 - cpu0
        switches += switches1 - switches0
    return cpu, switches


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- the measurements ------------------------------------------------------------------------


def launch_and_map(program, watcher, env, *args):
    started = time.monotonic()
    process = subprocess.Popen([str(program), *args], env=env, stdout=subprocess.DEVNULL,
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


def measure_running(processes, seconds):
    """For each process, its CPU share of one core (%) and wake-ups per second, all over the
    same `seconds`."""
    def sample():
        return [thread_counters(p.pid) for p in processes], time.monotonic()

    before, t0 = sample()
    time.sleep(seconds)
    after, t1 = sample()
    for process in processes:
        # A process that ended keeps its last counts while nobody has reaped it.
        if process.poll() is not None:
            sys.exit(f"{Path(process.args[0]).name} ended while it was measured")
    figures = []
    for start, end in zip(before, after):
        cpu, switches = counted_since(start, end)
        figures.append((100 * cpu / (t1 - t0), switches / (t1 - t0)))
    return figures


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


def open_port_in_window(process, window, device, watcher, env, slowness=1):
    """Types the board's pty into the setup dialog and opens the port, as the operator would.
    Every wait is `slowness` times longer, for a program run under valgrind."""
    xdotool("mousemove", "--window", window, *CONFIGURE_BUTTON, "click", "1", env=env)
    mapped = watcher.wait_for_map(10 * slowness)
    if mapped is None:
        sys.exit("morvane: the setup dialog did not open")
    dialog, _ = mapped
    time.sleep(0.3 * slowness)
    xdotool("mousemove", "--window", dialog, *SETUP_PORT_FIELD, "click", "1", env=env)
    xdotool("key", "ctrl+a", env=env)
    xdotool("type", "--delay", "5", device, env=env)
    xdotool("key", "Return", env=env)
    time.sleep(0.3 * slowness)
    xdotool("mousemove", "--window", window, *OPEN_BUTTON, "click", "1", env=env)
    deadline = time.monotonic() + 5 * slowness
    while time.monotonic() < deadline:
        if holds_device(process.pid, device):
            return
        time.sleep(0.1)
    sys.exit(f"morvane: the port {device} was not opened")


def measure_acquiring(programs, watcher, env, seconds, settle, work):
    """Job floor, poll floor, Morvane and morvane-record (recording a file every second), each
    on a board of its own, measured together: [(CPU %, wake-ups per second)] in that order."""
    floor_job, floor_poll, morvane, board = programs
    recorder = morvane.parent / "morvane-record"
    processes = []
    try:
        devices = []
        for _ in range(4):
            board_process, device = start_board(board)
            processes.append(board_process)
            devices.append(device)
        job, _, _ = launch_and_map(floor_job, watcher, env, devices[0])
        processes.append(job)
        poll = subprocess.Popen([str(floor_poll), devices[1]])
        processes.append(poll)
        record = subprocess.Popen([str(recorder), "--port", devices[3], "--period", "1",
                                   "--output", str(Path(work) / "record.txt")],
                                  stderr=subprocess.DEVNULL)
        processes.append(record)
        process, window, _ = launch_and_map(morvane, watcher, env)
        processes.append(process)
        time.sleep(1)
        open_port_in_window(process, window, devices[2], watcher, env)
        time.sleep(settle)
        return measure_running([job, poll, process, record], seconds)
    finally:
        for process in reversed(processes):
            stop(process)


def measure_idle(floor_window, morvane, watcher, env, seconds, settle):
    """The bare window floor and Morvane with its port closed, measured together:
    [(CPU %, wake-ups per second)] in that order."""
    processes = []
    try:
        for program in (floor_window, morvane):
            process, _, _ = launch_and_map(program, watcher, env)
            processes.append(process)
        time.sleep(settle)
        return measure_running(processes, seconds)
    finally:
        for process in reversed(processes):
            stop(process)


def median_figures(rounds, index, program=2):
    """Medians over the rounds of the floor's figure, the program's (Morvane's unless said)
    and their ratio."""
    floor = [figures[index] for figures in rounds]
    morvane = [figures[program] for figures in rounds]
    ratios = []
    for f, m in zip(floor, morvane):
        ratios.append(tuple(b / a if a else float("inf") for a, b in zip(f, m)))
    return [(statistics.median(f[k] for f in floor), statistics.median(m[k] for m in morvane),
             statistics.median(r[k] for r in ratios)) for k in range(2)]


# --- the report ------------------------------------------------------------------------------


def report(rows):
    """Rows of (figure, unit, floor's name, floor's figure, Morvane's, ratio or None for
    figure/floor, budget key or None for a reference line). True when a budget is missed."""
    print(f"{'figure':<36}{'floor':<8}{'floor':>9}{'Morvane':>9}{'ratio':>7}{'budget':>8}"
          "  verdict")
    missed = False
    for name, unit, floor_name, floor, figure, ratio, budget_key in rows:
        if ratio is None and floor:
            ratio = figure / floor
        shown = f"{ratio:>7.2f}" if ratio is not None else f"{'-':>7}"
        if budget_key is None:
            budget, verdict = f"{'-':>8}", "for reference"
        else:
            ok = ratio is not None and ratio <= BUDGETS[budget_key]
            missed |= not ok
            budget = f"{BUDGETS[budget_key]:>8.1f}"
            verdict = "within budget" if ok else "OVER BUDGET"
        print(f"{name + ' (' + unit + ')':<36}{floor_name:<8}{floor:>9.3f}{figure:>9.3f}"
              f"{shown}{budget}  {verdict}")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--morvane", type=Path, help="the program (default: build the release "
                        "preset and use build/release/morvane)")
    parser.add_argument("--board", type=Path, help="the simulated board (default: beside "
                        "--morvane, or build/release/morvane-board)")
    parser.add_argument("--seconds", type=float, default=60,
                        help="seconds measured per round, and idle (60)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="rounds of acquisition; medians are reported (3)")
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
        floor_window, floor_poll, floor_job = build_floors(Path(work))
        xvfb, display = start_xvfb()
        watcher = MapWatcher(display)
        env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        try:
            log("start-up and memory...")
            floor_start, floor_memory = measure_start(floor_window, watcher, env, args.launches)
            start, memory = measure_start(morvane, watcher, env, args.launches)
            rounds = []
            for number in range(1, args.rounds + 1):
                log(f"acquiring, round {number} of {args.rounds}, {args.seconds:g} s...")
                rounds.append(measure_acquiring((floor_job, floor_poll, morvane, board), watcher,
                                                env, args.seconds, 3, work))
                log("  (CPU %, wake-ups/s) job floor, poll floor, Morvane, morvane-record: " +
                    ", ".join(f"({c:.3f}, {w:.1f})" for c, w in rounds[-1]))
            log(f"idle, port closed, {args.seconds:g} s...")
            idle_floor, idle = measure_idle(floor_window, morvane, watcher, env, args.seconds, 3)
        finally:
            watcher.close()
            stop(xvfb)
    (job_cpu, cpu, job_cpu_ratio), (job_wakeups, wakeups, job_wakeup_ratio) = \
        median_figures(rounds, 0)
    (poll_cpu, _, poll_cpu_ratio), (poll_wakeups, _, poll_wakeup_ratio) = \
        median_figures(rounds, 1)
    (_, record_cpu, record_cpu_ratio), (_, record_wakeups, record_wakeup_ratio) = \
        median_figures(rounds, 1, program=3)
    missed = report([
        ("start-up", "ms", "window", floor_start * 1000, start * 1000, None, "start-up"),
        ("resident memory", "MiB", "window", floor_memory / 1024, memory / 1024, None,
         "memory"),
        ("CPU acquiring", "% of a core", "job", job_cpu, cpu, job_cpu_ratio, "cpu"),
        ("wake-ups acquiring", "per s", "job", job_wakeups, wakeups, job_wakeup_ratio,
         "wake-ups"),
        ("CPU acquiring", "% of a core", "poll", poll_cpu, cpu, poll_cpu_ratio, None),
        ("wake-ups acquiring", "per s", "poll", poll_wakeups, wakeups, poll_wakeup_ratio, None),
        ("morvane-record CPU", "% of a core", "poll", poll_cpu, record_cpu, record_cpu_ratio,
         None),
        ("morvane-record wake-ups", "per s", "poll", poll_wakeups, record_wakeups,
         record_wakeup_ratio, None),
        ("CPU idle, port closed", "% of a core", "window", idle_floor[0], idle[0], None, None),
        ("wake-ups idle, port closed", "per s", "window", idle_floor[1], idle[1], None, None),
    ])
    sys.exit(3 if missed else 0)


if __name__ == "__main__":
    main()
