// The windows a device scan asks again where answers were lost.
#include "backend/who_is_windows.h"

#include <gtest/gtest.h>

#include <numeric>

TEST(WhoIsWindows, AWindowWhoseAnswersWereLostIsAskedNextInPartsSplitAtTheInstancesHeard)
{
  std::vector<uint32_t> site(820);
  std::iota(site.begin(), site.end(), 100000);
  struct Case {
    WhoIsWindow window;
    std::size_t answers;
    uint64_t lost;
    std::vector<uint32_t> heard;
    std::vector<WhoIsWindow> parts;
  };
  const Case cases[] = {
      // 1,000 devices from 100,000 up, the last 180 lost: three parts of about 273 heard.
      {{0, 4194302}, 821, 180, site, {{0, 100272}, {100273, 100545}, {100546, 4194302}}},
      // Halfway between the instances heard; those outside the window place no split.
      {{100, 199}, 6, 6, {5, 100, 120, 140, 160, 180, 500}, {{100, 110}, {111, 150}, {151, 199}}},
      // Too few heard to place the splits: stretches of equal width.
      {{0, 99}, 0, 9, {}, {{0, 32}, {33, 65}, {66, 99}}},
      // One instance cannot be split: its answer stays lost.
      {{5, 5}, 0, 1, {5}, {}},
  };
  for (const Case& c : cases) {
    WhoIsWindows windows(c.window.low, c.window.high);
    WhoIsWindow w;
    ASSERT_TRUE(windows.next(&w));
    EXPECT_EQ(windows.lost(w, c.answers, c.lost, c.heard), !c.parts.empty()) << c.window.low;
    std::vector<WhoIsWindow> parts;
    while (windows.next(&w))
      parts.push_back(w);
    EXPECT_EQ(parts, c.parts) << c.window.low;
  }
}
