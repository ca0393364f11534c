// The windows of device instances a scan asks with its Who-Is. The first is the whole range.
// Where answers to a window were lost (the system dropped datagrams while its devices
// answered), the window is asked again in parts, split at the instances already heard so that
// each part brings about half the answers the whole window did, which the socket took in;
// devices heard before stay listed. Plain data, driven by the stack client's scan on the main
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct WhoIsWindow {
  uint32_t low = 0;
  uint32_t high = 0;
  friend bool operator==(const WhoIsWindow&, const WhoIsWindow&) = default;
};

class WhoIsWindows {
public:
  WhoIsWindows(uint32_t low, uint32_t high) : pending_{{low, high}} {}

  // The next window to ask, in instance order after the parts of a window asked again; false
  // when every window has been asked.
  bool next(WhoIsWindow* window);
  bool done() const { return pending_.empty(); }
  // `answers` I-Ams came in for `window` while `lost` datagrams were lost; `heard` holds every
  // instance heard so far, ascending. The window's parts are asked next; false when a window
  // of one instance cannot be split, so that its answer stays lost.
  bool lost(const WhoIsWindow& window, std::size_t answers, uint64_t lost, const std::vector<uint32_t>& heard);

private:
  std::deque<WhoIsWindow> pending_;
};
