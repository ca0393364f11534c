"""Notifications beside a crowd of recipients that never answer, against server_node (the whole
stack) in a namespace lab: the crowd is `size` confirmed COV subscriptions to analog-value 1 from
addresses that never answer, either forged (nobody owns them; the stack's frames to them go to a
router that answers nothing) or owned by a host whose one socket takes every frame and answers
none ("sockets"; the stack's host reaches them through that host as a router). Either way the
kernel's neighbour table, which every lab on the machine shares, holds no entry per member. The
workstations' and the stack's addresses are resolved for good before the crowd comes, so that a
neighbour table that another lab fills refuses them nothing.

Beside the crowd, while a writer moves analog-value 1 beyond its high limit and back every 1.5 s
(@bacnet-js/client peers, tests/peers/server_calls.js):
- "live" and "alarm": a COV workstation and a Notification Class recipient by address that
  answered before the crowd came and stay on: the worst delay of a change and of a transition;
- "cov back" and "alarm back": two such workstations off from 2 s after the crowd came for
  `off` seconds (15 unless given), back on the same address and port, the COV one subscribing
  again: their first notification after coming back, and the worst delay of a later change;
- "newcomer": a subscriber that comes 10 s after the crowd: its first notification and the worst
  delay after it;
- the stack's resident memory before the crowd and at the end.

Usage (root): ZOR17_BIN=build/default/bin /usr/bin/python3 bench/notification_crowd_bench.py [rounds] [kinds] [sizes] [off]
kinds: forged,sockets (both unless given); sizes: 500,2000,5000 unless given. BENCH_PREFIX
starts the stack under that command (e.g. "env LD_PRELOAD=..." for a user's socket limits).
Prints figures only, and the writes that were not answered; nothing passes or fails on a time.
"""

import ipaddress
import json
import os
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "tools"))
os.environ.setdefault("ZOR17_TESTS", os.path.join(HERE, "..", "tests"))
from e2e.bursts_test import (ALARM_SETUP, ANALOG_VALUE, OWN, cycles, late_after, outcomes,  # noqa: E402
                             route_to_nowhere, start_calls, stepped, subscribe_av1, write_av1, write_times)
from e2e.harness import netlab  # noqa: E402
from e2e.tools import forged_sender  # noqa: E402
from e2e.tools.peer import connect_string  # noqa: E402
from e2e.tools.server_node import ServerNode  # noqa: E402

FIRST_FORGED, FIRST_SOCKET = "10.111.100.1", "10.110.0.1"
SUBSCRIBE = f"0005000509011c{ANALOG_VALUE << 22 | 1:08x}2901"  # confirmed, without end, process 1
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)
PREFIX = os.environ.get("BENCH_PREFIX", "").split()


def silent_sockets(o):
    """Inside the crowd's namespace: puts the addresses on the interface, subscribes from each one
    and then takes every frame without answering."""
    addresses = [ipaddress.IPv4Address(o["first"]) + n for n in range(o["count"])]
    subprocess.run(["ip", "-batch", "-"], check=True, text=True,
                   input="".join(f"address add {a}/32 dev {o['interface']}\n" for a in addresses))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    s.bind(("0.0.0.0", 47808))
    apdu = bytearray.fromhex(SUBSCRIBE)
    for n, a in enumerate(addresses):
        apdu[2] = n % 256
        frame = bytes([0x81, 0x0A]) + struct.pack(">H", 6 + len(apdu)) + bytes([0x01, 0x04]) + apdu
        info = struct.pack("I4s4s", 0, a.packed, bytes(4))
        s.sendmsg([frame], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, (o["target"], 47808))
        time.sleep(0.001)
    print(json.dumps({"sent": len(addresses)}), flush=True)
    while True:
        s.recv(2048)


def resolve_for_good(at, owner, *addresses):
    """Neighbour entries at `at` for the owner's addresses that never expire."""
    interface = owner.addresses[0][0]
    mac = owner.run(["cat", f"/sys/class/net/{interface}/address"], capture_output=True, text=True).stdout.strip()
    for address in addresses:
        at.run(["ip", "neigh", "replace", address, "lladdr", mac, "dev", at.addresses[0][0], "nud", "permanent"])


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


def run(kind, size, off):
    writes = cycles(14)
    with netlab.Lab() as lab:
        a, b, c = (lab.host(name) for name in "abc")
        ip_a, ip_b, ip_c = lab.lan(a, b, c, prefix_len=16)
        # The crowd's host holds nothing else.
        ip_new, ip_alarm, ip_back = "10.111.250.2", "10.111.250.3", "10.111.250.4"
        for ip in (ip_new, ip_alarm, ip_back):
            b.run(["ip", "addr", "add", f"{ip}/16", "dev", b.addresses[0][0]])
        resolve_for_good(a, b, ip_b, ip_new, ip_alarm, ip_back)
        resolve_for_good(a, c, ip_c)
        for host in (b, c):
            resolve_for_good(host, a, ip_a)
        a.run(["ip", "route", "add", "10.110.0.0/16", "via", ip_c])
        route_to_nowhere(a)
        node = ServerNode(a, connect_string(ip_a), device=OWN, wrapper=PREFIX)
        crowd = None
        try:
            for ip, process in ((ip_back, 5), (ip_alarm, 6)):
                node.ask(f"notification-class 10 1 {ip} {process} 1", "notification-class")
            stay = [start_calls(b, ip_b, ip_a, subscribe_av1(3), {"op": "pause", "ms": 120000}, port=47812),
                    start_calls(b, ip_alarm, ip_a, {"op": "pause", "ms": 120000})]
            cov = start_calls(b, ip_b, ip_a, subscribe_av1(1), {"op": "pause", "ms": 3000}, port=47809)
            alarm = start_calls(b, ip_back, ip_a, {"op": "pause", "ms": 4000})
            for peer in (cov, stay[0]):
                peer.stdout.readline()
                peer.stdout.readline()  # its first notification, answered
            writer = start_calls(b, ip_b, ip_a, *ALARM_SETUP, *stepped(map(write_av1, writes), 1500), port=47810)
            alarm.stdout.readline()
            before = rss_kb(node.proc.pid)
            if kind == "forged":
                forged_sender.forge(c, ip_a, FIRST_FORGED, size, [{"apdu": SUBSCRIBE, "count": size, "rate": 1000}])
            else:
                options = {"first": FIRST_SOCKET, "count": size, "interface": c.addresses[0][0], "target": ip_a}
                crowd = c.popen(["/usr/bin/python3", os.path.abspath(__file__), json.dumps(options)],
                                stdout=subprocess.PIPE, text=True)
                crowd.stdout.readline()
            came = time.monotonic()
            since = time.time() * 1000
            cov.wait(timeout=60)
            alarm.wait(timeout=60)
            back = []
            for at, port, args in ((10, 47808, (b, ip_new, ip_a, {"op": "now"}, subscribe_av1(2))),
                                   (2 + off, 47809, (b, ip_b, ip_a, {"op": "now"}, subscribe_av1(1))),
                                   (2 + off, 47808, (b, ip_back, ip_a, {"op": "now"}))):
                time.sleep(max(0.0, came + at - time.monotonic()))
                back.append(start_calls(*args, {"op": "pause", "ms": 120000}, port=port))
            out, _ = outcomes(writer)
            time.sleep(3)
            after = rss_kb(node.proc.pid)
            for peer in stay + back:
                peer.terminate()
            stay, back = list(map(outcomes, stay)), list(map(outcomes, back))
        finally:
            if crowd:
                crowd.kill()
            node.quit()
    written = write_times(out)
    figures = {}
    for who, (_, got) in zip(("live", "alarm"), stay):
        figures[who] = "worst %s" % ms(max(late_after(got, writes, written, since)[1]))
    for who, (now, got) in zip(("newcomer", "cov back", "alarm back"), back):
        first, later = late_after(got, writes, written, now[0]["ok"]["at"])
        figures[who] = f"first {ms(first)} worst {ms(max(later))}"
    figures["memory"] = f"{before / 1024:.1f} MB, +{(after - before) / 1024:.1f} MB"
    figures["unanswered writes"] = sum("ok" not in o for o in out)
    return figures


def ms(value):
    return "never" if value == float("inf") else f"{value / 1000:.3f} s"


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    kinds = sys.argv[2].split(",") if len(sys.argv) > 2 else ["forged", "sockets"]
    sizes = [int(n) for n in sys.argv[3].split(",")] if len(sys.argv) > 3 else [500, 2000, 5000]
    off = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    for r in range(rounds):
        for kind in kinds:
            for size in sizes:
                figures = run(kind, size, off)
                print(f"round {r + 1} {kind} {size}: " + "; ".join(f"{k} {v}" for k, v in figures.items()), flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1].startswith("{"):
        silent_sockets(json.loads(sys.argv[1]))
    else:
        netlab.require_root()
        main()
