#include "bacnet/datalink/send_room.h"

namespace {

// What the system charges at most for a datagram beyond its octets (its buffer's bookkeeping):
// a small datagram costs 832 octets of the send buffer, one of 400 octets 1,280.
constexpr int kChargePerDatagram = 1024;
// How long what the system said of a neighbour is taken as still true: a resolved one stays
// resolved for many seconds, one being resolved may be resolved within milliseconds.
constexpr int64_t kResolvedNoteMs = 1000;
constexpr int64_t kUnresolvedNoteMs = 250;
// Beyond this many addresses the notes start again, so that a flood from a whole subnet costs
// bounded memory.
constexpr std::size_t kMostNotes = 4096;

}  // namespace

void SendRoom::set_subnet(uint32_t own_ip, uint32_t netmask)
{
  subnet_ = own_ip & netmask;
  netmask_ = netmask;
  held_ = -1;
  notes_.clear();
}

bool SendRoom::admits(SendRoomProbe& probe, uint32_t ip, std::size_t octets, int64_t now_ms)
{
  // Beyond the subnet the router's address is resolved, or nothing leaves at all.
  if ((ip & netmask_) != subnet_)
    return true;
  int limit = probe.buffer_octets();
  if (limit <= 0)
    return true;
  // Counted up for every datagram admitted, as if none had left, and measured only when that
  // count reaches half: then for every datagram while half is held, since the datagrams to
  // live peers leave at once.
  if (held_ < 0 || held_ >= limit / 2)
    held_ = probe.held_octets();
  if (held_ < 0)
    return true;
  if (held_ >= limit / 2) {
    Neighbour state = neighbour(probe, ip, now_ms);
    bool admitted = state == Neighbour::kResolved || (state == Neighbour::kUnknown && held_ < limit / 4 * 3);
    if (!admitted)
      return false;
  }
  held_ += int(octets) + kChargePerDatagram;
  return true;
}

Neighbour SendRoom::neighbour(SendRoomProbe& probe, uint32_t ip, int64_t now_ms)
{
  auto found = notes_.find(ip);
  if (found != notes_.end() && now_ms < found->second.until_ms)
    return found->second.state;
  if (notes_.size() >= kMostNotes)
    notes_.clear();
  Neighbour state = probe.neighbour(ip);
  notes_[ip] = {state, now_ms + (state == Neighbour::kResolved ? kResolvedNoteMs : kUnresolvedNoteMs)};
  return state;
}
