"""Devices that announce themselves and never answer, run inside a namespace:

    silent_devices.py '{"devices": [instance, ...], "first_port": 47810, "workstations": false}'

Listens for Who-Is on UDP 47808 and answers every one, whatever its range, with an I-Am per
device, each sent from a socket of its own (first_port, first_port + 1, ...). Nothing that
reaches those sockets is ever answered. As workstations instead, the devices answer only a Who-Is
whose range holds them, and acknowledge every confirmed request with a SimpleACK. Prints JSON lines:
{"ready": true}, then {"whoIs": true} per Who-Is and {"request": instance, "apdu": hex, "at":
milliseconds} per datagram a device socket received."""

import json
import select
import socket
import struct
import sys
import time


def say(obj):
    print(json.dumps(obj), flush=True)


def i_am(instance):
    """An original unicast I-Am: max APDU 480, segmented both, vendor 999."""
    apdu = bytes([0x10, 0x00, 0xC4]) + struct.pack(">I", (8 << 22) | instance)
    apdu += bytes([0x22, 0x01, 0xE0, 0x91, 0x00, 0x22, 0x03, 0xE7])
    npdu = bytes([0x01, 0x00]) + apdu
    return bytes([0x81, 0x0A]) + struct.pack(">H", len(npdu) + 4) + npdu


def who_is_range(apdu):
    """The low and high limits of a Who-Is, each a context tag of at most four octets."""
    limits, at = [], 2
    while at < len(apdu):
        length = apdu[at] & 0x07
        limits.append(int.from_bytes(apdu[at + 1:at + 1 + length], "big"))
        at += 1 + length
    return limits if len(limits) == 2 else [0, 0x3FFFFF]


def apdu_of(frame):
    """The APDU of a BVLC frame carrying an NPDU, behind the NPDU's optional addresses."""
    if len(frame) < 6 or frame[0] != 0x81:
        return b""
    control, at = frame[5], 6
    if control & 0x20:
        at += 3 + frame[at + 2]
    if control & 0x08:
        at += 3 + frame[at + 2]
    if control & 0x20:
        at += 1  # hop count
    return frame[at:]


def main(options):
    devices = options["devices"]
    first_port = options.get("first_port", 47810)
    workstations = options.get("workstations", False)
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("0.0.0.0", 47808))
    sockets = {}
    for n, instance in enumerate(devices):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", first_port + n))
        sockets[s] = instance
    say({"ready": True})

    while True:
        readable, _, _ = select.select([listener, *sockets], [], [])
        for s in readable:
            data, sender = s.recvfrom(65535)
            apdu = apdu_of(data)
            if s is not listener:
                say({"request": sockets[s], "apdu": apdu.hex(), "at": time.time() * 1000})
                if workstations and len(apdu) > 3 and apdu[0] >> 4 == 0:
                    s.sendto(bytes([0x81, 0x0A, 0, 9, 1, 0, 0x20, apdu[2], apdu[3]]), sender)
            elif apdu[:2] == b"\x10\x08":
                say({"whoIs": True})
                low, high = who_is_range(apdu) if workstations else [0, 0x3FFFFF]
                for device_socket, instance in sockets.items():
                    if low <= instance <= high:
                        device_socket.sendto(i_am(instance), (sender[0], 47808))


if __name__ == "__main__":
    main(json.loads(sys.argv[1]))
