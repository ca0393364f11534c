"""Many devices on one host, each at an address of its own, run inside a lab namespace:

    many_devices.py '{"interface": IF, "first": IP, "prefix": 16, "count": N,
                      "first_instance": K, "spread_ms": MS}'

Puts the N addresses from `first` upwards on the interface, then answers every Who-Is (UDP
47808) with one I-Am per device, sent from the device's own address to the asker and spread
evenly over `spread_ms`, and every ReadProperty sent to a device with its object name
("dev<instance>") or its application software version ("v<instance>"); other properties get
an unknown-property error. Prints {"ready": true}, then {"whoIs": true} per Who-Is."""

import ipaddress
import json
import socket
import struct
import subprocess
import sys
import time

PORT = 47808
OBJECT_NAME, SOFTWARE_VERSION = 77, 12
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's number, where Python does not name it


def say(obj):
    print(json.dumps(obj), flush=True)


def bvlc(apdu):
    npdu = bytes([0x01, 0x00]) + apdu
    return bytes([0x81, 0x0A]) + struct.pack(">H", 4 + len(npdu)) + npdu


def i_am(instance):
    """Max APDU 480, segmented both, vendor 999."""
    return bvlc(bytes([0x10, 0x00, 0xC4]) + struct.pack(">I", (8 << 22) | instance)
                + bytes([0x22, 0x01, 0xE0, 0x91, 0x00, 0x22, 0x03, 0xE7]))


def apdu_of(frame):
    if len(frame) < 6 or frame[0] != 0x81:
        return b""
    control, at = frame[5], 6
    if control & 0x20:
        at += 3 + frame[at + 2]
    if control & 0x08:
        at += 3 + frame[at + 2]
    if control & 0x20:
        at += 1
    return frame[at:]


def answer(apdu, instance):
    """The answer to a confirmed ReadProperty of the device, or None."""
    if len(apdu) < 11 or apdu[0] >> 4 != 0 or apdu[3] != 0x0C or apdu[4] != 0x0C or apdu[9] != 0x19:
        return None
    invoke, object_id, prop = apdu[2], apdu[5:9], apdu[10]
    texts = {OBJECT_NAME: f"dev{instance}", SOFTWARE_VERSION: f"v{instance}"}
    if prop not in texts:
        return bvlc(bytes([0x50, invoke, 0x0C, 0x91, 0x02, 0x91, 0x20]))
    text = b"\0" + texts[prop].encode()
    return bvlc(bytes([0x30, invoke, 0x0C, 0x0C]) + object_id + bytes([0x19, prop, 0x3E, 0x75, len(text)]) + text
                + bytes([0x3F]))


def from_address(s, data, source, to):
    info = struct.pack("I4s4s", 0, source.packed, b"\0" * 4)
    s.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, to)


def main(options):
    first = ipaddress.IPv4Address(options["first"])
    count, prefix = options["count"], options.get("prefix", 16)
    addresses = [first + n for n in range(count)]
    batch = "".join(f"address add {a}/{prefix} dev {options['interface']}\n" for a in addresses)
    subprocess.run(["ip", "-batch", "-"], input=batch, text=True, check=True)
    instance_of = {a.packed: options["first_instance"] + n for n, a in enumerate(addresses)}
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind(("0.0.0.0", PORT))
    say({"ready": True})
    spread = options.get("spread_ms", 0) / 1000
    while True:
        data, ancillary, _, sender = s.recvmsg(2048, 256)
        to = next((d[8:12] for level, kind, d in ancillary
                   if level == socket.IPPROTO_IP and kind == IP_PKTINFO), b"")
        apdu = apdu_of(data)
        if apdu[:2] == b"\x10\x08":
            say({"whoIs": True})
            start = time.monotonic()
            for n, a in enumerate(addresses):
                while time.monotonic() < start + spread * n / count:
                    pass
                from_address(s, i_am(instance_of[a.packed]), a, (sender[0], PORT))
        elif to in instance_of:
            reply = answer(apdu, instance_of[to])
            if reply:
                from_address(s, reply, ipaddress.IPv4Address(to), sender)


if __name__ == "__main__":
    main(json.loads(sys.argv[1]))
