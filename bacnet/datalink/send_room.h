// Which datagrams may take room in a UDP socket's send buffer. A datagram to an address of the
// subnet whose ARP has not resolved stays charged to the buffer until the resolution fails,
// about three seconds; a crowd of such addresses (requests with forged senders) would leave no
// room for the answers to live peers. So while half the buffer is held, only peers whose
// neighbour entry is resolved get their datagrams out; an address the system knows nothing
// of yet may still take room up to three quarters, so that a live peer's first answer starts
// its resolution.
// Owned and used by one port thread; it asks the system through the probe it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

enum class Neighbour {
  kResolved,   // datagrams leave at once
  kResolving,  // being resolved, or failed: datagrams wait or are lost
  kUnknown,    // the system has no entry: the first datagram starts the resolution
};

// What the system says about the socket and the subnet's neighbours.
class SendRoomProbe {
public:
  virtual ~SendRoomProbe() = default;
  // Octets the send buffer holds now, and what it may hold; -1 when not known.
  virtual int held_octets() = 0;
  virtual int buffer_octets() = 0;
  virtual Neighbour neighbour(uint32_t ip) = 0;
};

class SendRoom {
public:
  // The subnet whose addresses are resolved on the link (host byte order); the buffer of a
  // socket opened anew is measured at the next datagram.
  void set_subnet(uint32_t own_ip, uint32_t netmask);
  // Whether a datagram of `octets` to `ip` may go now; one that may is counted as held until
  // the buffer is measured again.
  bool admits(SendRoomProbe& probe, uint32_t ip, std::size_t octets, int64_t now_ms);

private:
  Neighbour neighbour(SendRoomProbe& probe, uint32_t ip, int64_t now_ms);

  struct Note {
    Neighbour state;
    int64_t until_ms;
  };
  uint32_t subnet_ = 0;
  uint32_t netmask_ = 0xFFFFFFFF;
  int held_ = -1;  // -1: to be measured
  std::unordered_map<uint32_t, Note> notes_;
};
