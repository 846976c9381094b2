#!/usr/bin/env python3
"""Where Morvane's time goes while acquiring, beside the job floor doing the same job.

Sets up what measure.py sets up (a private Xvfb, one simulated board per program, Morvane's port
opened through its setup dialog), lets both programs settle, then looks at them over the same
stretch with one tool:
  strace     system calls of each program, counted by call (strace -c -f);
  xtrace     X requests, replies and events of each program, counted by name;
  perf       sampled profile of each program by library and function (perf record -g);
  callgrind  instructions by function, inclusive (valgrind: both programs start slowly).
Results go to --out (a new temporary folder by default) and the main counts are printed.
Needs, beside measure.py's tools: strace, xtrace, linux-perf or valgrind as the tool asks.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import measure  # noqa: E402  (the set-up is measure.py's own)

TOOLS = {"strace": "strace", "xtrace": "xtrace", "perf": "perf", "callgrind": "valgrind"}


def start_programs(args, floor_job, out, watcher, env, display):
    """Boards, the job floor and Morvane, the port open; the processes to stop, and the two
    programs measured as (name, pid)."""
    processes = []
    devices = []
    for _ in range(2):
        board, device = measure.start_board(args.board)
        processes.append(board)
        devices.append(device)
    commands = {"floor-job": [str(floor_job), devices[0]], "morvane": [str(args.morvane)]}
    if args.tool == "xtrace":
        # Each client talks to the real server through its own tracing proxy.
        for number, name in enumerate(commands, start=1):
            fake = f":{int(display) + 50 + number}"
            commands[name] = ["xtrace", "-n", "-d", f":{display}", "-D", fake, "-o",
                              str(out / f"{name}.xtrace"), "--", *commands[name]]
    if args.tool == "callgrind":
        for name in commands:
            commands[name] = ["valgrind", "--tool=callgrind", "--instr-atstart=no",
                              f"--callgrind-out-file={out / name}.callgrind.%p",
                              *commands[name]]
    measured = []
    for name, command in commands.items():
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        processes.append(process)
        mapped = watcher.wait_for_map(120)
        if mapped is None:
            sys.exit(f"{name}: no window was mapped")
        measured.append((name, process, mapped[0]))
    _, morvane, window = measured[1]
    time.sleep(1 if args.tool != "callgrind" else 10)
    program_pid = traced_pid(morvane, Path(args.morvane).name)
    open_port(program_pid, window, devices[1], watcher, env, args.tool == "callgrind")
    return processes, [(name, traced_pid(p, name)) for name, p, _ in measured]


def open_port(pid, window, device, watcher, env, slow):
    # open_port_in_window looks at the process's pid only, and below a proxy it is not ours
    process = types.SimpleNamespace(pid=pid)
    measure.open_port_in_window(process, window, device, watcher, env,
                                slowness=10 if slow else 1)


def traced_pid(process, name):
    """The program's own pid, below a tracing proxy if it was started through one."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for pid in [process.pid, *descendants(process.pid)]:
            try:
                comm = Path(f"/proc/{pid}/comm").read_text().strip()
                cmdline = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
            except OSError:
                continue
            # valgrind keeps the program's pid but takes its own name
            if comm == name[:15] or Path(cmdline.decode()).name == name \
                    or "callgrind" in comm:
                return pid
        time.sleep(0.2)
    sys.exit(f"{name}: its process was not found")


def descendants(pid):
    found = []
    for child in Path("/proc").glob("[0-9]*"):
        try:
            stat = (child / "stat").read_text()
        except OSError:
            continue
        if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
            found.append(int(child.name))
            found.extend(descendants(int(child.name)))
    return found


def run_strace(measured, seconds, out):
    tracers = [subprocess.Popen(["strace", "-c", "-f", "-o", str(out / f"{name}.strace"),
                                 "-p", str(pid)], stderr=subprocess.DEVNULL)
               for name, pid in measured]
    time.sleep(seconds)
    for tracer in tracers:
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
    for name, _ in measured:
        print(f"--- {name}: system calls over {seconds:g} s")
        print((out / f"{name}.strace").read_text())


def xtrace_counts(text):
    """Requests, replies and events by name, from xtrace's lines:
    000:<:0010: 24: Request(72): PutImage ...      000:<:0011: 40: MIT-SHM-Request(130,3): PutImage
    000:>:0012:32: Reply to GetInputFocus: ...      000:>:0012: Event Expose(12) ..."""
    counts = collections.Counter()
    patterns = [("request", r"^\d+:<:[^:]*:\s*\d+: (?:([\w-]+)-)?Request\([\d,]+\): (\S+)"),
                ("reply", r"^\d+:>:[^:]*:\s*\d+: ()Reply to (\w+)"),
                ("event", r"^\d+:>:[^:]*: ()Event ([\w-]+)")]
    for line in text.splitlines():
        for kind, pattern in patterns:
            match = re.match(pattern, line)
            if match:
                extension, name = match.groups()
                counts[(kind, f"{extension} {name}" if extension else name)] += 1
                break
    return counts


def run_xtrace(measured, seconds, out):
    files = {name: out / f"{name}.xtrace" for name, _ in measured}
    starts = {name: path.stat().st_size for name, path in files.items()}
    time.sleep(seconds)
    for name, path in files.items():
        with path.open("rb") as trace:
            trace.seek(starts[name])
            text = trace.read().decode(errors="replace")
        counts = xtrace_counts(text)
        print(f"--- {name}: X traffic per second over {seconds:g} s")
        for kind, heading in (("request", "requests"), ("reply", "replies (round trips)"),
                              ("event", "events")):
            total = sum(n for (k, _), n in counts.items() if k == kind)
            print(f"{heading}: {total / seconds:.2f}/s")
            for (k, what), n in counts.most_common():
                if k == kind:
                    print(f"    {what:<32}{n / seconds:8.2f}/s")


def run_perf(measured, seconds, out):
    recorders = [subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "4000",
                                   "-g", "-o", str(out / f"{name}.perf"), "-p", str(pid)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for name, pid in measured]
    time.sleep(seconds)
    for recorder in recorders:
        recorder.send_signal(signal.SIGINT)
        recorder.wait()
    for name, _ in measured:
        data = str(out / f"{name}.perf")
        print(f"--- {name}: samples by library")
        print(perf_report(data, ["--sort", "dso"], 20))
        print(f"--- {name}: samples by function, self")
        print(perf_report(data, ["--sort", "dso,sym", "--no-children"], 40))


def perf_report(data, sort, lines):
    text = subprocess.run(["perf", "report", "-i", data, "--stdio", "-g", "none",
                           "--percent-limit", "0.5", *sort], capture_output=True,
                          text=True).stdout
    kept = [line for line in text.splitlines() if line and not line.startswith("#")]
    return "\n".join(kept[:lines])


def run_callgrind(measured, seconds, out):
    for _, pid in measured:
        subprocess.run(["callgrind_control", "-i", "on", str(pid)], check=True,
                       stdout=subprocess.DEVNULL)
    time.sleep(seconds)
    for _, pid in measured:
        subprocess.run(["callgrind_control", "-d", str(pid)], check=True,
                       stdout=subprocess.DEVNULL)
    for name, pid in measured:
        dumps = sorted(out.glob(f"{name}.callgrind.{pid}*"), key=lambda p: p.stat().st_mtime)
        print(f"--- {name}: instructions over {seconds:g} s, inclusive ({dumps[-1]})")
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=99",
                               str(dumps[-1])], capture_output=True, text=True).stdout
        print("\n".join(text.splitlines()[:60]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", choices=sorted(TOOLS))
    parser.add_argument("--morvane", type=Path, required=True, help="the program, release build")
    parser.add_argument("--board", type=Path, help="the simulated board (default: beside "
                        "--morvane)")
    parser.add_argument("--seconds", type=float, default=30, help="stretch looked at (30)")
    parser.add_argument("--out", type=Path, help="folder for the tools' files")
    args = parser.parse_args()
    args.morvane = args.morvane.resolve()
    args.board = (args.board or args.morvane.parent / "morvane-board").resolve()
    for tool in ("cmake", "Xvfb", "xwininfo", "dbus-run-session", "xdotool", TOOLS[args.tool]):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    if "MORVANE_PERF_IN_SESSION" not in os.environ:
        os.environ["MORVANE_PERF_IN_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

    out = args.out or Path(tempfile.mkdtemp(prefix="morvane-profile-"))
    out.mkdir(parents=True, exist_ok=True)
    _, _, floor_job = measure.build_floors(out)
    xvfb, display = measure.start_xvfb()
    watcher = measure.MapWatcher(display)
    env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    processes = []
    try:
        processes, measured = start_programs(args, floor_job, out, watcher, env, display)
        time.sleep(3)
        {"strace": run_strace, "xtrace": run_xtrace, "perf": run_perf,
         "callgrind": run_callgrind}[args.tool](measured, args.seconds, out)
    finally:
        for process in reversed(processes):
            measure.stop(process)
        watcher.close()
        measure.stop(xvfb)
    measure.log(f"files in {out}")


if __name__ == "__main__":
    main()
