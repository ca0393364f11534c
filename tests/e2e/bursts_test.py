"""Many things at once, against the whole stack in network namespaces:

- tests/e2e/tools/api_host with 300 devices set up at its station: a global Who-Is (raw BVLC,
  tests/e2e/tools/bvlc_client.py) is answered by 301 I-Ams, the own device's among them, while
  a reader (bench/readproperty_load) at the same station loses no answer;
- the same host with 200 analog-values of its own: 200 confirmed COV subscriptions made in one
  burst by @bacnet-js/client (tests/peers/server_calls.js) get 200 initial notifications, and
  WritePropertyMultiples changing all 200 get 200 more; with a confirmed subscriber to all 200 that
  stops answering, a live subscriber to 10 of them still gets every change, and the silent one,
  answering again, ends with every object's latest value;
- tests/e2e/tools/server_node with BACnet/IP ports on networks 1 and 2: an unconfirmed COV
  subscriber and an unconfirmed Notification Class recipient on network 1 get one copy of each
  notification, 300 unconfirmed COV subscriptions to one object get 300 notifications each
  time, and a Notification Class with 300 unconfirmed recipients reaches all 300;
- the same node with 2,000 confirmed requests from addresses nobody owns in its subnet
  (tests/e2e/tools/forged_sender.py; ReadProperty at 100/s, then SubscribeCOV at 60/s): a
  reader at 10/s loses no read and waits at most 1 s, every write is answered within 1 s, and
  a live subscriber hears every change within 3 s; 8 readers (bench/readproperty_load) with 32
  requests outstanding each lose none;
- api_host as the README runs the backend (an ordinary user on a stock system's socket buffers)
  with 300 and 3,000 ReadProperty a second from 400 addresses whose ARP never resolves: a
  reader at 10/s loses no read and waits at most 1 s, and the answers dropped are logged a few
  times, not once each;
- server_node with confirmed recipients that answer at once, after 1 or 2 s or never: each one
  that answers gets every transition in order, and one that follows the point's value under its
  alarms' process every change too; workstations named by device, unbound when the first alarm is
  due, get every transition beside 30 devices that never answer; nothing owed to a silent
  subscriber starts after its subscription's end;
- api_host with 40, 120 and 2,000 silent confirmed COV subscribers from forged addresses (and 120
  and 5,000 whose frames leave as to devices behind a router): a live subscriber gets each change
  within 3 s, and every API read of a healthy device is answered;
- server_node beside 500 such subscribers: a COV and an alarm workstation back after a break
  get their first notification within a retry round and every later one within 3 s, and so does
  a subscriber that comes 10 s after the crowd, within 3 s."""

import json
import os
import re
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e.api_binary_test import read_at  # noqa: E402
from e2e.cache_test import Device  # noqa: E402
from e2e.harness import capture, netlab, node_peer, programs  # noqa: E402
from e2e.tools.api_client import ApiClient, string, u32  # noqa: E402
from e2e.tools import forged_sender  # noqa: E402
from e2e.tools.api_host import ApiHost, api_connect_string  # noqa: E402
from e2e.tools.peer import connect_string  # noqa: E402
from e2e.tools.server_node import ServerNode  # noqa: E402

OWN = 4711
ANALOG_VALUE = 2
AV1 = {"type": ANALOG_VALUE, "instance": 1}
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")
BVLC_CLIENT = os.path.join(TOOLS, "bvlc_client.py")
WHO_IS_ALL = "810b000c0120ffff00ff1008"
I_AM = re.compile(r"1000c4([0-9a-f]{8})")
# Silent crowds of more addresses than this send through gateways that never answer
# (netlab's route_through_silent_gateways): a neighbour entry each would fill the kernel's
# neighbour table, which every namespace of the machine shares.
OWN_NEIGHBOURS = 256
# Analog-value 1 reports its high limit at once: time delay 0, high limit 50, deadband 2, the
# high limit and every transition enabled.
EVENT_SETTINGS = ((113, 2, 0), (45, 4, 50.0), (25, 4, 2.0), (52, 8, {"bitsUsed": 2, "value": [2]}),
                  (35, 8, {"bitsUsed": 3, "value": [7]}))


def start_calls(host, interface, address, *calls, port=47808, timeout=3000, ack_after=0):
    """tests/peers/server_calls.js making the calls; `outcomes` (or communicate()) ends it."""
    request = {"interface": interface, "address": address, "port": port, "timeout": timeout, "calls": list(calls),
               "ackAfter": ack_after}
    return node_peer.start(host, "server_calls.js", json.dumps(request))


def outcomes(proc):
    """(outcomes, notifications the peer got) of a peer of start_calls, once it has ended."""
    lines = proc.communicate(timeout=120)[0].splitlines()
    return ([json.loads(line) for line in lines if line.startswith("{")],
            [json.loads(line[2:]) for line in lines if line.startswith("N ")])


def peer_calls(*args, **kw):
    return outcomes(start_calls(*args, **kw))


ALARM_SETUP = [{"op": "writeProperty", **AV1, "property": p, "tag": t, "value": v} for p, t, v in EVENT_SETTINGS]
TRANSITIONS = [(0, 3), (3, 0)]  # (from, to): normal to high-limit and back


def cycles(count):
    """Present values of analog-value 1 that go beyond its high limit and back, count times."""
    return [v for k in range(count) for v in (60.0 + k, 40.0 - k)]


def write_av1(value):
    return {"op": "writeProperty", **AV1, "property": 85, "tag": 4, "value": value, "priority": 8}


def stepped(writes, ms):
    """Each write, the time its answer came, a pause."""
    return [call for write in writes for call in (write, {"op": "now"}, {"op": "pause", "ms": ms})]


def write_times(out):
    return [o["ok"]["at"] for o in out if o["op"] == "now"]


def route_to_nowhere(host):
    """Frames from the host to the forged addresses (10.111.96.0/19) leave at once, as to devices
    behind a router that answers nothing; they take no entries in the kernel's neighbour table,
    which every lab on the machine shares."""
    interface = host.addresses[0][0]
    host.run(["ip", "neigh", "add", "10.111.99.1", "lladdr", "02:00:00:00:00:01", "dev", interface, "nud", "permanent"])
    host.run(["ip", "route", "add", "10.111.96.0/19", "via", "10.111.99.1", "dev", interface])


def late_after(got, writes, written, since):
    """How late a recipient there from `since` on (ms since the epoch) heard of the writes: its first
    notification since then, and each write after that one. Events are owed each in order, so the
    last ones written match those it got; a COV state may replace a waiting older one."""
    got = [n for n in got if n["at"] >= since]
    if not got:
        return float("inf"), [float("inf")]
    if got[0]["kind"] == "event":
        later = [n["at"] - at for n, at in zip(got, written[-len(got):]) if at >= got[0]["at"]]
    else:
        heard = {}
        for n in got:
            heard.setdefault(n["values"][0]["values"][0]["value"], n["at"])
        later = [heard.get(v, float("inf")) - at for v, at in zip(writes, written) if at >= got[0]["at"]]
    return got[0]["at"] - since, later or [0]


def subscribe_av1(process, lifetime=300):
    return {"op": "subscribeCov", **AV1, "process": process, "confirmed": True, "lifetime": lifetime}


def write_present_values(instances, value):
    """A WritePropertyMultiple of the analog-values' present values, as confirmedRaw."""
    specs = "".join(f"0c{ANALOG_VALUE << 22 | k:08x}1e09552e44{struct.pack('>f', value).hex()}2f1f" for k in instances)
    return {"op": "confirmedRaw", "service": 16, "hex": specs}


def write_all(instances, value):
    """The present values of the analog-values, fifty to a WritePropertyMultiple, all at once."""
    writes = [write_present_values(instances[i:i + 50], value) for i in range(0, len(instances), 50)]
    return {"op": "together", "calls": writes}


def confirmed_subscriptions(instances):
    """A confirmed COV subscription of each analog-value, its process the instance."""
    return [{"op": "subscribeCov", "type": ANALOG_VALUE, "instance": k, "process": k, "confirmed": True}
            for k in instances]


class Bursts(unittest.TestCase):
    def station(self, lab):
        a, b = lab.host("a"), lab.host("b")
        ip_a, ip_b = lab.link(a, b)
        host = ApiHost(a, connect_string(ip_a), api_connect_string(), device=OWN)
        self.assertEqual((host.ready["start"], host.ready["errors"]), (0, []), host.ready)
        return a, b, ip_a, ip_b, host

    def test_a_who_is_of_300_set_up_devices_gets_301_i_ams_and_a_reader_loses_nothing(self):
        with netlab.Lab() as lab:
            a, b, ip_a, _, host = self.station(lab)
            api = ApiClient(a)
            try:
                devices = range(5000, 5300)
                set_up = [(301, u32(1) + u32(device) + string("") * 7) for device in devices]
                self.assertEqual({reply.payload for reply in api.pipelined(set_up)}, {u32(0)})
                reader = b.popen([programs.program("readproperty_load"), "--target", ip_a, "--device", str(OWN),
                                  "--outstanding", "8", "--seconds", "5", "--warmup-ms", "0"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                out = b.run(["/usr/bin/python3", BVLC_CLIENT, "0.0.0.0", "47808", "10.111.1.255", "47808",
                             WHO_IS_ALL, WHO_IS_ALL]).stdout
                load, _ = reader.communicate(timeout=60)
            finally:
                api.close()
                host.quit()
        for answers in json.loads(out):
            i_ams = [int(m, 16) & 0x3FFFFF for frame in answers for m in I_AM.findall(frame)]
            self.assertEqual(sorted(i_ams), [OWN, *devices])
        self.assertRegex(load, r"requests=[1-9]")
        self.assertIn("lost=0", load)

    def analog_values(self, api, instances):
        client = api.call(306).fields().u32()
        puts = [(308, u32(OWN) + u32(ANALOG_VALUE) + u32(k) + string(f"av{k}") + u32(client)) for k in instances]
        self.assertEqual({reply.payload[4:] for reply in api.pipelined(puts)}, {u32(0)})

    def test_confirmed_cov_of_200_objects_in_one_burst_notifies_every_one(self):
        with netlab.Lab() as lab:
            a, b, ip_a, ip_b, host = self.station(lab)
            api = ApiClient(a)
            try:
                instances = range(1, 201)
                self.analog_values(api, instances)
                subscribe = confirmed_subscriptions(instances)
                out, notes = peer_calls(b, ip_b, ip_a, {"op": "together", "calls": subscribe}, {"op": "pause", "ms": 2000},
                                        write_all(instances, 10.0), {"op": "pause", "ms": 2000})
            finally:
                api.close()
                host.quit()
        self.assertEqual([o["op"] for o in out if "ok" in o], ["together", "pause", "together", "pause"], out)
        self.assertTrue(all("ok" in o for o in out[0]["ok"] + out[2]["ok"]), out)
        covs = [n for n in notes if n["kind"] == "cov" and n["confirmed"]]
        values = {(n["object"]["instance"], n["values"][0]["values"][0]["value"]) for n in covs}
        self.assertEqual(len(covs), 400)
        self.assertEqual(values, {(k, v) for k in instances for v in (0.0, 10.0)})

    def test_a_confirmed_subscriber_that_stops_answering_holds_up_no_other_and_gets_the_latest_values(self):
        silent_port = 47809
        with netlab.Lab() as lab:
            a, b, ip_a, ip_b, host = self.station(lab)
            api = ApiClient(a)
            try:
                instances = range(1, 201)
                self.analog_values(api, instances)
                subscribe = confirmed_subscriptions(instances)
                # Ends once subscribed: what is owed to it from then on finds nobody listening.
                peer_calls(b, ip_b, ip_a, {"op": "together", "calls": subscribe}, port=silent_port)
                live = [{**s, "process": 1000 + s["instance"]} for s in subscribe[:10]]
                rounds = [1.0, 2.0, 3.0, 4.0]
                calls = [{"op": "together", "calls": live}, {"op": "pause", "ms": 1200}]
                for value in rounds:
                    calls += [write_all(instances, value), {"op": "pause", "ms": 1200}]
                out, notes = peer_calls(b, ip_b, ip_a, *calls)
                _, back = peer_calls(b, ip_b, ip_a, {"op": "pause", "ms": 7000}, port=silent_port)
            finally:
                api.close()
                host.quit()
        self.assertTrue(all("ok" in o for o in out), out)
        seen = {(n["object"]["instance"], n["values"][0]["values"][0]["value"]) for n in notes if n["kind"] == "cov"}
        self.assertEqual(seen, {(k, v) for k in range(1, 11) for v in [0.0, *rounds]})
        latest = {n["object"]["instance"]: n["values"][0]["values"][0]["value"] for n in back if n["kind"] == "cov"}
        self.assertEqual(latest, {k: rounds[-1] for k in instances})

    def test_300_unconfirmed_subscriptions_to_one_object_get_300_notifications_each_time(self):
        with netlab.Lab() as lab:
            a, b = lab.host("a"), lab.host("b")
            ip_a, ip_b = lab.link(a, b)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                subscribe = [{"op": "subscribeCov", **AV1, "process": p, "lifetime": 60} for p in range(1, 301)]
                out, notes = peer_calls(b, ip_b, ip_a, {"op": "together", "calls": subscribe[:150]},
                                        {"op": "together", "calls": subscribe[150:]}, {"op": "pause", "ms": 1500},
                                        write_av1(42.0), {"op": "pause", "ms": 1500})
            finally:
                node.quit()
        self.assertTrue(all("ok" in o for o in out), out)
        # A subscription made in a later second sends the initial value to every subscriber again.
        values = {(n["values"][0]["values"][0]["value"], n["process"]) for n in notes if n["kind"] == "cov"}
        self.assertEqual(values, {(v, p) for v in (0.0, 42.0) for p in range(1, 301)})

    def test_a_notification_class_with_300_unconfirmed_recipients_reaches_all_300(self):
        with netlab.Lab() as lab:
            a, b = lab.host("a"), lab.host("b")
            ip_a, ip_b = lab.link(a, b)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                self.assertEqual(node.ask(f"notification-class 10 1 {ip_b} 1 0 300", "notification-class")["result"], 0)
                out, notes = peer_calls(b, ip_b, ip_a, *ALARM_SETUP, write_av1(60.0), {"op": "pause", "ms": 1500})
            finally:
                node.quit()
        self.assertTrue(all("ok" in o for o in out), out)
        self.assertEqual(sorted(n["process"] for n in notes if n["kind"] == "event"), list(range(1, 301)))

    def test_a_stack_with_two_ports_sends_one_copy_of_each_unconfirmed_notification(self):
        with netlab.Lab() as lab:
            a, b, c = lab.host("a"), lab.host("b"), lab.host("c")
            ip_a1, ip_b = lab.link(a, b)
            ip_a2, _ = lab.link(a, c)
            cap = capture.Capture(a, a.addresses[0][0], "udp port 47808", name="two_ports_unconfirmed")
            node = ServerNode(a, connect_string(ip_a1), connect_string(ip_a2, network=2, port=47809), device=OWN)
            try:
                self.assertEqual(node.ask(f"notification-class 10 1 {ip_b} 5 0", "notification-class")["result"], 0)
                out, notes = peer_calls(b, ip_b, ip_a1, {"op": "subscribeCov", **AV1, "process": 3, "lifetime": 60},
                                        {"op": "pause", "ms": 1500}, *ALARM_SETUP, write_av1(60.0),
                                        {"op": "pause", "ms": 1500})
            finally:
                node.quit()
                path = cap.stop()
        self.assertTrue(all("ok" in o for o in out), out)
        self.assertEqual(sorted((n["kind"], n["confirmed"]) for n in notes),
                         [("cov", False), ("cov", False), ("event", False)])
        capture.assert_clean(path, expect_frames=2)
        sent = capture.fields(path, "bacapp.unconfirmed_service", display_filter=f"ip.src == {ip_a1} && bacapp.type == 1")
        self.assertEqual(sorted(s[0] for s in sent if s[0] in ("2", "3")), ["2", "2", "3"])

    def lan_of_three(self, lab, **kw):
        hosts = lab.host("a"), lab.host("b"), lab.host("c")
        return hosts, lab.lan(*hosts, **kw)

    def test_every_transition_reaches_a_live_and_a_slow_recipient_in_order_beside_a_silent_one(self):
        with netlab.Lab() as lab:
            a, b, c, d = (lab.host(name) for name in "abcd")
            ip_a, ip_b, ip_c, ip_d = lab.lan(a, b, c, d)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                for ip, process in ((ip_b, 1), (ip_c, 2), (ip_d, 4), ("10.111.1.9", 3)):  # nobody has .9
                    added = node.ask(f"notification-class 10 1 {ip} {process} 1", "notification-class")
                    self.assertEqual(added["result"], 0)
                slow = start_calls(c, ip_c, ip_a, {"op": "pause", "ms": 50000}, ack_after=2000)
                # A workstation that follows the alarming point's value too, under its alarms' process.
                station = start_calls(d, ip_d, ip_a, subscribe_av1(4), {"op": "pause", "ms": 35000}, ack_after=1000)
                out, notes = peer_calls(b, ip_b, ip_a, *ALARM_SETUP, {"op": "pause", "ms": 1500},
                                        *stepped(map(write_av1, cycles(10)), 1500), {"op": "pause", "ms": 2000})
                _, slow_notes = outcomes(slow)
                _, station_notes = outcomes(station)
            finally:
                node.quit()
        self.assertTrue(all("ok" in o for o in out), out)
        for got in (notes, slow_notes, station_notes):
            self.assertEqual([(n["fromState"], n["toState"]) for n in got if n["kind"] == "event"], TRANSITIONS * 10)
        late = [n["at"] - at for n, at in zip([n for n in notes if n["kind"] == "event"], write_times(out))]
        self.assertLess(max(late), 2000, late)
        values = [n["values"][0]["values"][0]["value"] for n in station_notes if n["kind"] == "cov"]
        self.assertEqual([v for i, v in enumerate(values) if v and v != values[i - 1]], cycles(10))

    def beside_a_crowd(self, silent, objects, routed):
        """A live subscriber's outcomes and notifications and the API's reads of a healthy device, with
        silent confirmed subscribers to each of `objects` of the five analog-values that change. Routed,
        their frames leave at once, as to devices behind a router; else they wait for an ARP answer."""
        with netlab.Lab() as lab:
            (a, b, c), (ip_a, ip_b, ip_c) = self.lan_of_three(lab, prefix_len=16)
            host = ApiHost(a, connect_string(ip_a), api_connect_string(), device=OWN)
            device = Device(c, device=1234, broadcast="10.111.1.255")
            api = ApiClient(a)
            try:
                instances = range(1, 6)
                self.analog_values(api, instances)
                live = start_calls(b, ip_b, ip_a, subscribe_av1(1), {"op": "pause", "ms": 5000},
                                   *stepped([write_all(instances, float(v)) for v in range(1, 11)], 1000),
                                   {"op": "pause", "ms": 3000})
                # Subscribed, and its first notification answered, before the crowd came: one that is new
                # beside a hundred new ones that never answer may wait out their first timeouts.
                self.assertIn("ok", json.loads(live.stdout.readline()))
                self.assertTrue(live.stdout.readline().startswith("N "))
                if not routed and silent > OWN_NEIGHBOURS:
                    lab.route_through_silent_gateways(a, "10.111.100.1", silent)
                if routed:
                    route_to_nowhere(a)
                # Confirmed subscriptions without end, process 1, one per silent address and object.
                forged = [{"apdu": f"0005000509011c{ANALOG_VALUE << 22 | k:08x}2901", "count": silent, "rate": 1000}
                          for k in instances[:objects]]
                sent = forged_sender.forge(c, ip_a, "10.111.100.1", silent, forged)
                self.assertEqual(sent, {"sent": silent * objects})
                reads = []
                while live.poll() is None:
                    reads.append(api.call(102, read_at(ip_c, 1), timeout=20).payload[:4])
                    time.sleep(0.2)
                return (*outcomes(live), reads)
            finally:
                api.close()
                device.stop()
                host.quit()

    def test_a_crowd_of_silent_confirmed_subscribers_holds_up_neither_a_live_one_nor_the_api(self):
        for silent, objects, routed in ((40, 5, False), (120, 5, False), (2000, 1, False), (120, 5, True),
                                        (5000, 1, True)):
            with self.subTest(silent=silent, routed=routed):
                out, notes, reads = self.beside_a_crowd(silent, objects, routed)
                self.assertTrue(all("ok" in o for o in out), out)
                first = {}
                for n in notes:
                    first.setdefault(n["values"][0]["values"][0]["value"], n["at"])
                late = [first.get(float(v), float("inf")) - at for v, at in zip(range(1, 11), write_times(out))]
                self.assertLess(max(late), 3000, late)
                self.assertEqual(set(reads), {u32(3)})  # answered, every one

    def test_workstations_back_after_a_break_and_a_newcomer_are_served_at_once_beside_a_crowd(self):
        crowd, writes = 500, cycles(10)
        with netlab.Lab() as lab:
            (a, b, c), (ip_a, ip_b, ip_c) = self.lan_of_three(lab, prefix_len=16)
            # The newcomer's address comes after the crowd's in the recipients' order.
            ip_new = "10.111.250.2"
            b.run(["ip", "addr", "add", f"{ip_new}/16", "dev", b.addresses[0][0]])
            route_to_nowhere(a)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                self.assertEqual(node.ask(f"notification-class 10 1 {ip_c} 5 1", "notification-class")["result"], 0)
                # A COV and an alarm workstation answer before the crowd comes, then are off for about 9 s.
                cov = start_calls(b, ip_b, ip_a, subscribe_av1(1), {"op": "pause", "ms": 3000}, port=47809)
                alarm = start_calls(c, ip_c, ip_a, {"op": "pause", "ms": 4000})
                self.assertIn("ok", json.loads(cov.stdout.readline()))
                self.assertTrue(cov.stdout.readline().startswith("N "))
                writer = start_calls(b, ip_b, ip_a, *ALARM_SETUP, *stepped(map(write_av1, writes), 1500), port=47810)
                self.assertTrue(alarm.stdout.readline().startswith("N "))
                forged = [{"apdu": f"0005000509011c{ANALOG_VALUE << 22 | 1:08x}2901", "count": crowd, "rate": 1000}]
                self.assertEqual(forged_sender.forge(c, ip_a, "10.111.100.1", crowd, forged), {"sent": crowd})
                came = time.monotonic()
                cov.wait(timeout=60)
                alarm.wait(timeout=60)
                back = []
                for at, port, args in ((10, 47808, (b, ip_new, ip_a, {"op": "now"}, subscribe_av1(2))),  # a newcomer
                                       (12, 47809, (b, ip_b, ip_a, {"op": "now"}, subscribe_av1(1))),
                                       (12, 47808, (c, ip_c, ip_a, {"op": "now"}))):
                    time.sleep(max(0.0, came + at - time.monotonic()))
                    back.append(start_calls(*args, {"op": "pause", "ms": 60000}, port=port))
                out, _ = outcomes(writer)
                time.sleep(3)
                for peer in back:
                    peer.terminate()
                back = list(map(outcomes, back))
            finally:
                node.quit()
        self.assertTrue(all("ok" in o for o in out), out)
        # A workstation back gets its first one when the one in flight as it came back is tried again: one
        # retry round (the APDU timeout, 3 s) late at most.
        for who, first_within, (now, got) in zip(("newcomer", "cov", "alarm"), (3000, 4000, 4000), back):
            first, later = late_after(got, writes, write_times(out), now[0]["ok"]["at"])
            self.assertLess(first, first_within, who)
            self.assertLess(max(later), 3000, (who, later))
        alarms = back[2][1]
        self.assertEqual([(n["fromState"], n["toState"]) for n in alarms], (TRANSITIONS * 10)[-len(alarms):])

    def test_workstations_named_by_device_get_their_first_transition_beside_devices_that_never_answer(self):
        with netlab.Lab() as lab:
            (a, b, c), (ip_a, ip_b, _) = self.lan_of_three(lab)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            stations = node_peer.PeerLines(c.popen(
                ["/usr/bin/python3", os.path.join(TOOLS, "silent_devices.py"),
                 json.dumps({"devices": list(range(7001, 7006)), "workstations": True})],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True))
            try:
                stations.wait("ready")
                # Nobody answers for devices 1000 to 1029, which the list holds before the workstations.
                for first, process, count in ((7001, 100, 5), (1000, 1, 30)):
                    self.assertEqual(node.ask(f"notification-class 10 1 device:{first} {process} 1 {count}",
                                              "notification-class")["result"], 0)
                out, _ = peer_calls(b, ip_b, ip_a, *ALARM_SETUP, *stepped(map(write_av1, cycles(5)), 1500),
                                    {"op": "pause", "ms": 3000})
            finally:
                node.quit()
                stations.stop()
        self.assertTrue(all("ok" in o for o in out), out)
        for device in range(7001, 7006):
            # Its confirmed EventNotifications, a retry (the same request again) not counted twice.
            got = [(line["apdu"], line["at"]) for line in stations.lines if line.get("request") == device and
                   line["apdu"][:1] == "0" and line["apdu"][6:8] == "02"]
            got = [(apdu, at) for i, (apdu, at) in enumerate(got) if i == 0 or apdu != got[i - 1][0]]
            states = [tuple(int(s) for s in re.findall(r"a90([0-5])b90([0-5])ce", apdu)[-1]) for apdu, _ in got]
            self.assertEqual(states, TRANSITIONS * 5, device)
            late = [at - written for (_, at), written in zip(got, write_times(out))]
            self.assertLess(max(late), 3000, (device, late))

    def test_no_confirmed_notification_to_a_silent_subscriber_starts_after_its_subscription_ends(self):
        with netlab.Lab() as lab:
            (a, b, c), (ip_a, ip_b, ip_c) = self.lan_of_three(lab)
            cap = capture.Capture(a, a.addresses[0][0], "udp", name="owed_past_lifetime")
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                # Ends once subscribed: what is owed to it from then on finds nobody listening.
                peer_calls(c, ip_c, ip_a, subscribe_av1(7, lifetime=8), port=47809)
                out, _ = peer_calls(b, ip_b, ip_a, *[write_av1(float(v)) if v % 2 else {"op": "pause", "ms": 500}
                                                     for v in range(1, 48)], {"op": "pause", "ms": 4000})
            finally:
                node.quit()
                path = cap.stop()
        self.assertTrue(all("ok" in o for o in out), out)
        [(subscribed,)] = capture.fields(path, "frame.time_epoch",
                                         display_filter=f"ip.src == {ip_c} && bacapp.confirmed_service == 5")
        starts = {}
        for at, invoke in capture.fields(path, "frame.time_epoch", "bacapp.invoke_id",
                                         display_filter=f"ip.dst == {ip_c} && bacapp.confirmed_service == 1"):
            starts.setdefault(invoke, float(at) - float(subscribed))
        # The lifetime is counted in whole seconds: it ends within the ninth.
        self.assertTrue(starts)
        self.assertLess(max(starts.values()), 9.0, starts)

    def test_requests_from_addresses_nobody_owns_hold_up_no_reader_writer_or_subscriber(self):
        # The Device object's name read, then analog-value 1 subscribed to for 120 s.
        forged = [{"apdu": f"0005000c0c{8 << 22 | OWN:08x}194d", "count": 1000, "rate": 100},
                  {"apdu": f"0005000509011c{ANALOG_VALUE << 22 | 1:08x}29003978", "count": 1000, "rate": 60}]
        av1 = {"type": ANALOG_VALUE, "instance": 1}
        reads = [{"op": "readProperty", "type": 8, "instance": OWN, "property": 77}, {"op": "pause", "ms": 100}] * 300
        writes = [{"op": "subscribeCov", **av1, "process": 7, "confirmed": True, "lifetime": 300}]
        for value in range(1, 29):
            writes += [write_present_values([1], float(value)), {"op": "pause", "ms": 1000}]
        with netlab.Lab() as lab:
            a, b = lab.host("a"), lab.host("b")
            ip_a, ip_b = lab.link(a, b, prefix_len=16)
            lab.route_through_silent_gateways(a, "10.111.100.1", 2000)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                peers = [start_calls(b, ip_b, ip_a, *reads, port=47810, timeout=1000),
                         start_calls(b, ip_b, ip_a, *writes, {"op": "pause", "ms": 2000}, timeout=1000)]
                self.assertEqual(forged_sender.forge(b, ip_a, "10.111.100.1", 2000, forged), {"sent": 2000})
                read_out, write_out = (peer.communicate(timeout=120)[0] for peer in peers)
            finally:
                node.quit()
        # Answered within the peers' timeout of 1 s.
        read = [json.loads(line) for line in read_out.splitlines() if line.startswith("{")]
        self.assertEqual([r["op"] for r in read if "ok" in r], [r["op"] for r in reads])
        lines = [line for line in write_out.splitlines() if line.startswith(("{", "N "))]
        outcomes = [n for n, line in enumerate(lines) if line.startswith("{")]
        self.assertEqual([lines[n] for n in outcomes if '"ok"' not in lines[n]], [])
        # Each value is heard before the write three after its own is answered: within 3 s.
        heard = {json.loads(line[2:])["values"][0]["values"][0]["value"]: n
                 for n, line in reversed(list(enumerate(lines))) if line.startswith("N ")}
        for value in range(1, 29):
            self.assertLess(heard.get(value, len(lines)), outcomes[min(2 * value + 5, len(outcomes) - 1)], value)

    def test_a_flood_from_unresolvable_addresses_costs_a_live_reader_nothing_on_a_stock_system(self):
        """The answers to 400 addresses whose ARP never resolves would each hold room in the send
        buffer for 3 s: api_host as the README runs the backend, an ordinary user on a stock
        system's buffers, keeps room for a live reader, and logs the drops a few times."""
        seconds = 15
        reads = [{"op": "readProperty", "type": 8, "instance": OWN, "property": 77}, {"op": "pause", "ms": 100}]
        reads *= 10 * (seconds + 3)
        for rate in (300, 3000):
            forged = [{"apdu": f"0005000c0c{8 << 22 | OWN:08x}194d", "count": rate * seconds, "rate": rate}]
            with netlab.Lab() as lab:
                a, b = lab.host("a"), lab.host("b")
                ip_a, ip_b = lab.link(a, b, prefix_len=16)
                host = ApiHost(a, connect_string(ip_a), api_connect_string(), device=OWN, ordinary=True, trace=True)
                try:
                    reader = start_calls(b, ip_b, ip_a, *reads, port=47810, timeout=1000)
                    sent = forged_sender.forge(b, ip_a, "10.111.100.1", 400, forged)
                    read = [json.loads(line) for line in reader.communicate(timeout=120)[0].splitlines()
                            if line.startswith("{")]
                finally:
                    host.quit()
            self.assertEqual(sent, {"sent": rate * seconds})
            # Every read answered within the reader's timeout of 1 s.
            self.assertEqual([r["op"] for r in read if "ok" in r], [r["op"] for r in reads], rate)
            with open(host.stderr_path) as err:
                said = err.read()
            self.assertIn("Port 00 Send buffer 212992 octets of", said)  # on the stock limits
            drops = [line for line in said.splitlines() if "Send buffer full" in line]
            self.assertLessEqual(len(drops), seconds // 5 + 2, (rate, drops[:10]))

    def test_8_readers_with_32_requests_outstanding_each_lose_none(self):
        with netlab.Lab() as lab:
            a, b = lab.host("a"), lab.host("b")
            ip_a, _ = lab.link(a, b)
            node = ServerNode(a, connect_string(ip_a), device=OWN)
            try:
                load = [programs.program("readproperty_load"), "--target", ip_a, "--device", str(OWN), "--outstanding",
                        "32", "--seconds", "5"]
                loads = [r.communicate(timeout=60)[0] for r in [b.popen(load, stdout=subprocess.PIPE, text=True)
                                                                for _ in range(8)]]
            finally:
                node.quit()
        self.assertEqual([re.sub(r"outstanding.*requests=[1-9]\d*.* lost=", "", line) for line in loads], ["0\n"] * 8)


if __name__ == "__main__":
    netlab.require_root()
    unittest.main()
