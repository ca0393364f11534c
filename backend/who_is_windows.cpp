#include "backend/who_is_windows.h"

#include <algorithm>

namespace {

// A part is asked for a few answers at least, and a window is split into a bounded number of
// parts: a scan has a few seconds for them all.
constexpr std::size_t kFewestAnswersPerPart = 4;
constexpr std::size_t kMostParts = 16;

// The upper bounds of `parts` stretches of equal width, the last ending at the window's end.
std::vector<uint32_t> even_bounds(const WhoIsWindow& window, std::size_t parts)
{
  uint64_t width = uint64_t(window.high) - window.low + 1;
  parts = std::size_t(std::min<uint64_t>(parts, width));
  std::vector<uint32_t> bounds;
  for (std::size_t k = 1; k < parts; ++k)
    bounds.push_back(uint32_t(window.low + width * k / parts - 1));
  return bounds;
}

// The upper bounds between the heard instances of the window, halfway from one to the next,
// so that each part holds as many of them; the answers lost lie anywhere between.
std::vector<uint32_t> heard_bounds(const std::vector<uint32_t>& inside, std::size_t parts)
{
  std::vector<uint32_t> bounds;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t last = k * inside.size() / parts - 1;  // below the size less one while k < parts
    uint32_t bound = inside[last] + (inside[last + 1] - inside[last]) / 2;
    if (bounds.empty() || bound > bounds.back())
      bounds.push_back(bound);
  }
  return bounds;
}

}  // namespace

bool WhoIsWindows::next(WhoIsWindow* window)
{
  if (pending_.empty())
    return false;
  *window = pending_.front();
  pending_.pop_front();
  return true;
}

bool WhoIsWindows::lost(const WhoIsWindow& window, std::size_t answers, uint64_t lost,
                        const std::vector<uint32_t>& heard)
{
  if (window.low >= window.high)
    return false;
  std::size_t per_part = std::max(kFewestAnswersPerPart, answers / 2);
  uint64_t expected = answers + lost;
  std::size_t parts = std::size_t(std::clamp<uint64_t>((expected + per_part - 1) / per_part, 2, kMostParts));
  std::vector<uint32_t> inside(std::lower_bound(heard.begin(), heard.end(), window.low),
                               std::upper_bound(heard.begin(), heard.end(), window.high));
  // Every bound lies below the window's end: the last part ends there.
  std::vector<uint32_t> bounds = inside.size() >= parts ? heard_bounds(inside, parts) : even_bounds(window, parts);
  std::vector<WhoIsWindow> split;
  uint32_t low = window.low;
  for (uint32_t bound : bounds) {
    split.push_back({low, bound});
    low = bound + 1;
  }
  split.push_back({low, window.high});
  pending_.insert(pending_.begin(), split.begin(), split.end());
  return true;
}
