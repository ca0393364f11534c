"""Processor time per request at a paced rate: one ReadProperty of the Device object's name
outstanding at 100, 1 000 and 10 000 requests/s (a workstation polling a controller), against
each program in turn: ZOR17 on a long device scan (its stack serves the Device object
meanwhile), api_host and server_node of this build, the same three of the earlier build in
BENCH_BASE_BIN when given, and the single-threaded responder (readproperty_load --serve).
Each run starts the program alone in the stack's namespace, measures its processor time over a
few idle seconds, then paces bench/readproperty_load.cpp against it from a second namespace.
The processor time is the sum over the program's threads of /proc/<pid>/task/*/schedstat,
divided by the answers that came in the measured time; "net" takes the idle share off.

Placements: `pinned`, the program on the first processor of BENCH_CORES (6,7 unless given) and
the load on the second; `unpinned`, both wherever the system puts them (BENCH_PLACEMENTS picks).
The programs take turns within each rate and placement, so that all meet the same load of the
machine; on a machine that others keep busy, take the unpinned figures as provisional.

Usage (root): ZOR17_BIN=build/default/bin BENCH_BASE_BIN=../base/build/default/bin \\
                  /usr/bin/python3 bench/request_cost_bench.py [seconds] [rates] [rounds] [idle seconds]
seconds per run (20 unless given), rates comma-separated (100,1000,10000), rounds (1), idle
seconds per run (3). BENCH_PREFIX="nice -n -15" starts the programs and the load under that
command. Prints figures only; nothing here passes or fails on a time.
"""

import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
os.environ.setdefault("ZOR17_TESTS", os.path.join(HERE, "..", "tests"))
from e2e.harness import backend_job as bj  # noqa: E402
from e2e.harness import netlab, programs  # noqa: E402
from e2e.tools.api_host import ApiHost, api_connect_string  # noqa: E402
from e2e.tools.peer import connect_string  # noqa: E402
import placement  # noqa: E402

DEVICE = 4711
RATES = (100, 1000, 10000)
PLACEMENTS = ("pinned", "unpinned")
PREFIX = os.environ.get("BENCH_PREFIX", "").split()
FIGURES = re.compile(r"rate=(\d+) p50_us=(\d+) p99_us=(\d+) lost=(\d+)(?: cpu_us=([\d.]+))?")


def where(name, role):
    """taskset for `role` ("stack" or "load") under placement `name`."""
    if name == "unpinned":
        return []
    stack, load = placement.cores()
    return ["taskset", "-c", str(stack if role == "stack" else load)]


def cpu_ns(pid):
    """Nanoseconds the threads of `pid` have run so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


class Node(ApiHost):
    """api_host or server_node of a bin folder, answering on `ip`, quit through its input."""

    def __init__(self, host, folder, program, ip, args):
        self.program = program
        self._start(host, args + [os.path.join(folder, program), "--device", str(DEVICE), connect_string(ip)] +
                    ([api_connect_string()] if program == "api_host" else []), program)

    def stop(self):
        self.quit()


class Backend:
    """ZOR17 on a device scan longer than the run."""

    def __init__(self, host, folder, ip, args, seconds):
        tmp = bj.work_folder()
        path = os.path.join(tmp, "config.ini")
        with open(path, "w") as f:
            f.write(bj.general(tmp, ip, local_id=DEVICE) + bj.scan_section(tmp, seconds=int(seconds) + 60))
        self.proc = host.popen(args + [os.path.join(folder, "ZOR17"), path], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Responder:
    def __init__(self, host, args):
        self.proc = host.popen(args + [programs.program("readproperty_load"), "--serve", "1"],
                               stdout=subprocess.DEVNULL)

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


def sides():
    """(name, folder, program) of every program measured."""
    folders = [("", os.path.abspath(programs.BIN))]
    if placement.base_bin():
        folders.append(("earlier ", os.path.abspath(placement.base_bin())))
    wanted = os.environ.get("BENCH_PROGRAMS", "ZOR17,api_host,server_node").split(",")
    return [(label + program, folder, program) for label, folder in folders
            for program in ("ZOR17", "api_host", "server_node") if program in wanted] + [("responder", "", "responder")]


def start(host, ip, folder, program, args, seconds):
    if program == "ZOR17":
        return Backend(host, folder, ip, args, seconds)
    if program == "responder":
        return Responder(host, args)
    return Node(host, folder, program, ip, args)


def load(client, target, rate, seconds, pid=0, args=(), warmup_ms=500):
    """(requests/s, p50 us, p99 us, lost, processor us per answer) of one paced run."""
    done = client.run(PREFIX + list(args) +
                      [programs.program("readproperty_load"), "--target", target, "--device", str(DEVICE),
                       "--outstanding", "1", "--rate", str(rate), "--seconds", str(seconds),
                       "--warmup-ms", str(warmup_ms), "--cpu-of", str(pid)],
                      timeout=seconds + 30)
    found = FIGURES.search(done.stdout)
    if not found:
        raise RuntimeError(done.stdout + done.stderr)
    return tuple(float(x or 0) for x in found.groups())


def process_id(started):
    # ip netns exec and taskset exec the program: the pid is the program's.
    return started.proc.pid


def measure(lab, name, rate, seconds, idle_seconds, side):
    """{figures} of one run of `side` under placement `name` at `rate`."""
    client, host, ip = lab
    label, folder, program = side
    started = start(host, ip, folder, program, PREFIX + where(name, "stack"), seconds)
    try:
        if not netlab.wait_for(lambda: load(client, ip, 100, 0.2, warmup_ms=0)[0] > 0, timeout=20, step=0.2):
            raise RuntimeError(f"{label} does not answer")
        pid = process_id(started)
        time.sleep(0.5)
        before = cpu_ns(pid)
        time.sleep(idle_seconds)
        idle = (cpu_ns(pid) - before) / 1e9 / idle_seconds
        rate_done, p50, p99, lost, cpu_us = load(client, ip, rate, seconds, pid, where(name, "load"))
    finally:
        started.stop()
    net = cpu_us - idle * 1e6 / max(1.0, rate_done)
    return {"rate": rate_done, "p50": p50, "p99": p99, "lost": lost, "cpu": cpu_us, "net": net, "idle": idle}


def line(label, f):
    return (f"{label:20s} {f['rate']:6.0f}/s  {f['cpu']:7.1f} us/request (net of idle {f['net']:6.1f})  "
            f"p50 {f['p50']:5.0f} us  p99 {f['p99']:6.0f} us  idle {100 * f['idle']:4.2f} %  lost {f['lost']:.0f}")


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20
    rates = [int(r) for r in sys.argv[2].split(",")] if len(sys.argv) > 2 else list(RATES)
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    idle_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 3
    names = os.environ.get("BENCH_PLACEMENTS", ",".join(PLACEMENTS)).split(",")
    if any(n not in PLACEMENTS for n in names):
        raise SystemExit(f"placements: {', '.join(PLACEMENTS)}")
    load_before = os.getloadavg()[0]
    everything = sides()
    runs = {(n, r, s[0]): [] for n in names for r in rates for s in everything}
    with netlab.Lab() as lab:
        client = lab.host("load")
        host = lab.host("stack")
        ip, _ = lab.link(host, client)
        for k in range(rounds):
            for name in names:
                for rate in rates:
                    print(f"round {k + 1}, {name}, {rate} requests/s:", flush=True)
                    for side in everything:
                        figures = measure((client, host, ip), name, rate, seconds, idle_seconds, side)
                        runs[(name, rate, side[0])].append(figures)
                        print("  " + line(side[0], figures), flush=True)
    print(f"\nProcessor time per answered request, medians of {rounds} round(s) of {seconds:g} s "
          f"(load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after); "
          f"x: times the responder's (net of idle in brackets):")
    for name in names:
        for rate in rates:
            print(f"  {name}, {rate} requests/s:")
            med = {}
            for side in everything:
                column = runs[(name, rate, side[0])]
                med[side[0]] = {key: statistics.median(f[key] for f in column) for key in column[0]}
            reference = med["responder"]
            for label, figures in med.items():
                ratio = (f"  x {figures['cpu'] / reference['cpu']:4.2f} ({figures['net'] / reference['net']:4.2f})"
                         if label != "responder" else "")
                print("    " + line(label, figures) + ratio)
    return 0


if __name__ == "__main__":
    netlab.require_root()
    sys.exit(main())
