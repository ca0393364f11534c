"""What a site relies on from the API port and the stack, measured from outside: each api_host
(the whole stack with a BACnet/IP port on network 1 and an API port) in a namespace lab, its
clients in a second namespace across the veth pair where they stand for another machine.

burst     3,000 requests (605) sent back to back on one API connection and read 5 s later, then
          the same with a reader from the start, while a second connection reads (401) at 10/s:
          per run the requests answered, those answered twice, and the second client's answers.
restarts  api_host with its objects file, started again and again: Schedule 1 commands
          analog-value 1 of the own device (42.0 at priority 12), which an API client puts again
          2-3 s after each start: per start the seconds from the put to the stack's word of the
          write, and the priority slot as a peer reads it.
set-ups   20,000 set-ups (301) over 4 connections, each connection's requests sent back to back:
          the set-up devices whose I-Am tshark saw arrive at the peer's side, without a Who-Is.

Usage (root): ZOR17_BIN=build/default/bin /usr/bin/python3 bench/api_answers_bench.py [burst|restarts|set-ups] [n]
n: the burst's runs (5), the restarts (30) or the set-ups (20000). BENCH_STOCK_LIMITS=1 starts
api_host as run.sh starts the backend: an ordinary user whose sockets get what a stock system
gives (tests/e2e/harness/ordinary_user.py): the forcing socket options refused, send and receive
buffers of at most 212,992 octets.
Prints figures only; nothing here passes or fails.
"""

import os
import random
import shutil
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
os.environ.setdefault("ZOR17_TESTS", os.path.join(HERE, "..", "tests"))
from e2e.api_binary_test import (OWN, commanded, peer_calls, put_analog_value_1,  # noqa: E402
                                 schedule_analog_value_1)
from e2e.harness import capture, netlab, ordinary_user  # noqa: E402
from e2e.tools.api_client import ApiClient, socket_in_namespace, string, take_replies, u8, u32  # noqa: E402
from e2e.tools.api_host import ApiHost, api_connect_string  # noqa: E402
from e2e.tools.peer import connect_string  # noqa: E402

BURST = 3000
LATE_S = 5
RESTARTS = 30
SET_UPS = 20000
CONNECTIONS = 4
FIRST_DEVICE = 100000
ANALOG_VALUE = 2


class Connection:
    """One API connection from `host` to `address`; frames out, replies (events left out) in."""

    def __init__(self, host, address):
        host.check_isolation()
        self.sock = socket_in_namespace(host.netns, address)
        self.received = bytearray()

    def close(self):
        self.sock.close()

    def send(self, request_id, code, payload=b""):
        body = bytes([0, 0, 0]) + u32(request_id) + u32(code) + payload
        self.sock.sendall(b"%08d" % len(body) + body)

    def replies(self, timeout):
        """The replies complete in what comes within `timeout` s; [] when nothing came."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(1 << 16)
        except socket.timeout:
            return []
        if not data:
            raise EOFError("the API port closed the connection")
        self.received += data
        return take_replies(self.received)

    def collect(self, count, quiet=10.0):
        """Replies until `count` came or none came for `quiet` seconds."""
        got = []
        while len(got) < count:
            more = self.replies(quiet)
            if not more:
                break
            got += more
        return got


class Reader:
    """A second client that reads the own device's instance (401) at 10/s on a thread of its own."""

    def __init__(self, host, address):
        self.connection = Connection(host, address)
        self.sent = self.answered = 0
        self.slowest = 0.0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            self.sent += 1
            start = time.monotonic()
            self.connection.send(self.sent, 401)
            if any(m.id == self.sent for m in self.connection.collect(1, quiet=5.0)):
                self.answered += 1
                self.slowest = max(self.slowest, time.monotonic() - start)
            self.stopping.wait(max(0.0, 0.1 - (time.monotonic() - start)))

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.connection.close()
        return f"second client {self.answered}/{self.sent} answered, slowest {self.slowest * 1000:.0f} ms"


def stock_limits():
    """Whether api_host runs as run.sh's user on a stock system (BENCH_STOCK_LIMITS=1)."""
    return os.environ.get("BENCH_STOCK_LIMITS") == "1"


def burst(runs, ordinary):
    with netlab.Lab() as lab:
        a, b = lab.host("a"), lab.host("b")
        ip_a, _ = lab.link(a, b)
        station = ApiHost(a, connect_string(ip_a), api_connect_string(address="0.0.0.0"), device=OWN, ordinary=ordinary)
        try:
            for run in range(1, runs + 1):
                for late in (True, False):
                    reader = Reader(b, ip_a)
                    c = Connection(b, ip_a)
                    got = []
                    collector = None
                    if not late:
                        collector = threading.Thread(target=lambda: got.extend(c.collect(BURST)))
                        collector.start()
                    for request_id in range(1, BURST + 1):
                        c.send(request_id, 605, u8(0))
                    if late:
                        time.sleep(LATE_S)
                        got = c.collect(BURST)
                    else:
                        collector.join()
                    time.sleep(0.5)
                    second = reader.stop()
                    c.close()
                    ids = [m.id for m in got if m.code == 605]
                    kind = f"read {LATE_S} s later" if late else "read from the start"
                    print(f"run {run}, {kind}: {len(set(ids))}/{BURST} answered, {len(ids) - len(set(ids))} twice; "
                          f"{second}", flush=True)
        finally:
            station.quit()


def restarts(count, ordinary):
    folder = tempfile.mkdtemp(prefix="zor17-objects-")
    if ordinary:
        ordinary_user.give(folder)
    objects = os.path.join(folder, "bacobj.bbu")
    slot = {"op": "readProperty", "type": ANALOG_VALUE, "instance": 1, "property": 87, "index": 12}
    times = []
    try:
        with netlab.Lab() as lab:
            a, b = lab.host("a"), lab.host("b")
            ip_a, ip_b = lab.link(a, b)

            def calls(*ops):
                return peer_calls(b, ip_b, ip_a, *ops)

            for start in range(count + 1):
                station = ApiHost(a, connect_string(ip_a), api_connect_string(), device=OWN, objects=objects,
                                  ordinary=ordinary)
                api = ApiClient(a)
                try:
                    if start == 0:  # the schedule is made, and saved with the objects
                        put_analog_value_1(api)
                        schedule_analog_value_1(calls)
                        commanded(station, 10)
                        continue
                    time.sleep(random.uniform(2.0, 3.0))
                    put_at = time.monotonic()
                    put_analog_value_1(api)
                    try:
                        commanded(station, 10)
                        took = time.monotonic() - put_at
                    except AssertionError:
                        took = None
                    value = calls(slot)[0].get("ok", {}).get("values")
                    times.append(took)
                    said = f"{took:.2f} s" if took is not None else "not within 10 s"
                    print(f"start {start}: commanded {said} after the put; priority slot 12 {value}", flush=True)
                finally:
                    api.close()
                    station.quit()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    within = [t for t in times if t is not None and t <= 2.0]
    slowest = max((t for t in times if t is not None), default=0.0)
    print(f"{len(within)} of {len(times)} starts commanded within 2 s of the put; slowest {slowest:.2f} s")


def set_ups(count, ordinary):
    with netlab.Lab() as lab:
        a, b = lab.host("a"), lab.host("b")
        ip_a, _ = lab.link(a, b)
        station = ApiHost(a, connect_string(ip_a), api_connect_string(), device=OWN, ordinary=ordinary)
        cap = capture.Capture(b, b.addresses[0][0], "udp port 47808", name="set_ups")
        devices = list(range(FIRST_DEVICE, FIRST_DEVICE + count))
        answered = [0] * CONNECTIONS
        try:
            start = time.monotonic()

            def connection(k):
                c = Connection(a, "127.0.0.1")
                mine = devices[k::CONNECTIONS]

                def read_replies():
                    answered[k] = sum(1 for m in c.collect(len(mine), quiet=30.0) if m.payload == u32(0))

                reader = threading.Thread(target=read_replies)
                reader.start()
                for device in mine:
                    c.send(device, 301, u32(1) + u32(device) + string("") * 7)
                reader.join()
                c.close()

            threads = [threading.Thread(target=connection, args=(k,)) for k in range(CONNECTIONS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            took = time.monotonic() - start
            time.sleep(3)  # the last I-Ams leave as the port has room
        finally:
            # tshark's own report is read to its end: a capture stopped without it was found empty
            # after a thousand frames.
            time.sleep(0.3)
            cap.proc.terminate()
            report = cap.proc.communicate(timeout=30)[1].split("\n")
            station.quit()
        seen = set()
        for (instance,) in capture.fields(cap.path, "bacapp.instance_number",
                                          display_filter="bacapp.unconfirmed_service == 0"):
            seen.update(int(i) for i in instance.split(",") if i)
        missing = sorted(set(devices) - seen)
        print(f"{count} set-ups over {CONNECTIONS} connections in {took:.1f} s: {sum(answered)} answered with 0; "
              f"{len(set(devices) & seen)} devices announced, {len(missing)} not (first: {missing[:5]}); "
              f"tshark: {' '.join(line for line in report if 'packets' in line)}", flush=True)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "burst"
    n = int(sys.argv[2]) if len(sys.argv) > 2 else None
    ordinary = stock_limits()
    print(f"load average {os.getloadavg()[0]:.1f}; "
          f"{'an ordinary user on stock socket limits' if ordinary else 'root on this machine socket limits'}")
    if what == "burst":
        burst(n or 5, ordinary)
    elif what == "restarts":
        restarts(n or RESTARTS, ordinary)
    elif what == "set-ups":
        set_ups(n or SET_UPS, ordinary)
    else:
        raise SystemExit(__doc__)
    print(f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    netlab.require_root()
    main()
