"""BACnet/IP requests from addresses nobody owns, sent through a raw socket inside a lab
namespace, so that the ARP of whoever answers never resolves. forge() (or start(), which does
not wait) sends each phase's `count` original unicasts to TARGET:47808 at `rate` a second, from
the `sources` addresses counting up from `first_source`, in turn; a confirmed request gets a
fresh invoke id each time. The script prints {"sent": N}.

    forged_sender.forge(host, target, "10.111.100.1", 2000, [{"apdu": HEX, "count": 2000, "rate": 100}])
"""

import ipaddress
import json
import os
import socket
import struct
import subprocess
import sys
import time


def datagram(source, target, payload):
    """IPv4 and UDP headers around the payload; the system fills in the length, the id and the
    header checksum, and UDP over IPv4 may go without its checksum."""
    udp = struct.pack(">HHHH", 47808, 47808, 8 + len(payload), 0) + payload
    return struct.pack(">BBHHHBBH4s4s", 0x45, 0, 0, 0, 0, 64, socket.IPPROTO_UDP, 0, source.packed,
                       target.packed) + udp


def run(options):
    target, first = ipaddress.IPv4Address(options["target"]), ipaddress.IPv4Address(options["first_source"])
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    sent = 0
    for phase in options["phases"]:
        apdu, start = bytearray.fromhex(phase["apdu"]), time.monotonic()
        for n in range(phase["count"]):
            time.sleep(max(0.0, start + n / phase["rate"] - time.monotonic()))
            if apdu[0] >> 4 == 0:
                apdu[2] = sent % 256
            npdu = bytes([0x01, 0x04]) + apdu  # expecting a reply
            bvlc = bytes([0x81, 0x0A]) + struct.pack(">H", 4 + len(npdu)) + npdu
            s.sendto(datagram(first + sent % options["sources"], target, bvlc), (str(target), 0))
            sent += 1
    print(json.dumps({"sent": sent}), flush=True)


def _args(target, first_source, sources, phases):
    options = {"target": target, "first_source": first_source, "sources": sources, "phases": phases}
    return ["/usr/bin/python3", os.path.abspath(__file__), json.dumps(options)]


def forge(host, *args, timeout=600):
    return json.loads(host.run(_args(*args), timeout=timeout).stdout.strip().splitlines()[-1])


def start(host, *args):
    return host.popen(_args(*args), stdout=subprocess.PIPE, text=True)


if __name__ == "__main__":
    run(json.loads(sys.argv[1]))
