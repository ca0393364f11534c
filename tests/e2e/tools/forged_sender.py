"""BACnet/IP datagrams from source addresses nobody owns, run inside a lab namespace:

    forged_sender.py '{"target": IP, "first_source": IP, "sources": N,
                       "phases": [{"apdu": HEX, "count": N, "rate": PER_SECOND}, ...]}'

Each phase sends `count` original unicasts to TARGET:47808 at `rate` a second, each from the
next of the N addresses counting up from `first_source` (in turn, UDP port 47808), through a raw
socket, so nobody answers the ARP of the device that replies. An APDU of a confirmed request
gets a fresh invoke id per datagram (its third octet). Prints {"sent": N} when done.

    from e2e.tools.forged_sender import forge
    forge(host, target, "10.111.100.1", 2000, [{"apdu": ..., "count": 2000, "rate": 100}])
"""

import ipaddress
import json
import os
import socket
import struct
import subprocess
import sys
import time

PORT = 47808


def checksum(octets):
    if len(octets) % 2:
        octets += b"\0"
    total = sum(struct.unpack(f">{len(octets) // 2}H", octets))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def datagram(source, target, payload):
    """An IPv4 header and a UDP header (no checksum, which IPv4 allows) around the payload."""
    udp = struct.pack(">HHHH", PORT, PORT, 8 + len(payload), 0) + payload
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, socket.IPPROTO_UDP, 0,
                         source.packed, target.packed)
    header = header[:10] + struct.pack(">H", checksum(header)) + header[12:]
    return header + udp


def bvlc_unicast(apdu, invoke_id):
    if apdu[0] >> 4 == 0:  # a confirmed request
        apdu = apdu[:2] + bytes([invoke_id]) + apdu[3:]
    npdu = bytes([0x01, 0x04]) + apdu  # expecting a reply
    return bytes([0x81, 0x0A]) + struct.pack(">H", 4 + len(npdu)) + npdu


def run(options):
    target = ipaddress.IPv4Address(options["target"])
    first = ipaddress.IPv4Address(options["first_source"])
    sources = options["sources"]
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    sent = 0
    for phase in options["phases"]:
        apdu = bytes.fromhex(phase["apdu"])
        start = time.monotonic()
        for n in range(phase["count"]):
            delay = start + n / phase["rate"] - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            source = first + sent % sources
            s.sendto(datagram(source, target, bvlc_unicast(apdu, sent % 256)), (str(target), 0))
            sent += 1
    print(json.dumps({"sent": sent}), flush=True)


def forge(host, target, first_source, sources, phases, timeout=600):
    """Runs the sender in `host` until it is done; its printed line."""
    options = {"target": target, "first_source": first_source, "sources": sources, "phases": phases}
    out = host.run(["/usr/bin/python3", os.path.abspath(__file__), json.dumps(options)], timeout=timeout).stdout
    return json.loads(out.strip().splitlines()[-1])


def start(host, target, first_source, sources, phases):
    """Starts the sender in `host`; the process, its output piped."""
    options = {"target": target, "first_source": first_source, "sources": sources, "phases": phases}
    return host.popen(["/usr/bin/python3", os.path.abspath(__file__), json.dumps(options)],
                      stdout=subprocess.PIPE, text=True)


if __name__ == "__main__":
    run(json.loads(sys.argv[1]))
