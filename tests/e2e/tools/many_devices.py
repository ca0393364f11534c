"""Many devices on one host, each at an address of its own, run inside a lab namespace:

    many_devices.py '{"interface": IF, "first": IP, "count": N, "first_instance": K, "spread_ms": MS}'

Puts the N addresses from `first` upwards on the interface (/16), answers every Who-Is with one
I-Am per device in its range from the device's own address, spread evenly over `spread_ms`, and a ReadProperty
of a device's object name or software version with "dev<instance>" or "v<instance>". Prints
{"ready": true} once listening."""

import ipaddress
import json
import socket
import struct
import subprocess
import sys
import time

from silent_devices import apdu_of, i_am, who_is_range

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's number, where Python does not name it


def bvlc(apdu):
    return bytes([0x81, 0x0A]) + struct.pack(">H", 6 + len(apdu)) + bytes([0x01, 0x00]) + apdu


def answer(apdu, instance):
    """The ComplexACK of a ReadProperty of the name (77) or the software version (12), or None."""
    texts = {77: f"dev{instance}", 12: f"v{instance}"}
    if len(apdu) < 11 or apdu[0] >> 4 != 0 or apdu[3:5] != b"\x0c\x0c" or apdu[10] not in texts:
        return None
    text = b"\0" + texts[apdu[10]].encode()
    return bvlc(bytes([0x30, apdu[2], 0x0C]) + apdu[4:11] + bytes([0x3E, 0x75, len(text)]) + text + b"\x3f")


def send_from(s, data, source, to):
    s.sendmsg([data], [(socket.IPPROTO_IP, IP_PKTINFO, struct.pack("I4s4s", 0, source, bytes(4)))], 0, to)


def main(o):
    addresses = [(ipaddress.IPv4Address(o["first"]) + n).packed for n in range(o["count"])]
    subprocess.run(["ip", "-batch", "-"], check=True, text=True,
                   input="".join(f"address replace {socket.inet_ntoa(a)}/16 dev {o['interface']}\n" for a in addresses))
    instance_of = {a: o["first_instance"] + n for n, a in enumerate(addresses)}
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.bind(("0.0.0.0", 47808))
    print(json.dumps({"ready": True}), flush=True)
    while True:
        data, ancillary, _, sender = s.recvmsg(2048, 256)
        to = next((d[8:12] for level, kind, d in ancillary if (level, kind) == (socket.IPPROTO_IP, IP_PKTINFO)), b"")
        apdu = apdu_of(data)
        if apdu[:2] == b"\x10\x08":
            low, high = who_is_range(apdu)
            asked = [a for a in addresses if low <= instance_of[a] <= high]
            start = time.monotonic()
            for n, a in enumerate(asked):
                while time.monotonic() < start + o["spread_ms"] / 1000 * n / len(asked):
                    pass
                send_from(s, i_am(instance_of[a]), a, (sender[0], 47808))
        elif to in instance_of and (reply := answer(apdu, instance_of[to])):
            send_from(s, reply, to, sender)


if __name__ == "__main__":
    main(json.loads(sys.argv[1]))
