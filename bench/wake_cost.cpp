// What a sleeping thread's wake-up costs on this machine: the processor time of the woken
// thread per wake-up, woken by its own timer or through an eventfd by another thread that
// writes every millisecond. The stack's threads sleep and wake this way; their idle cost and
// the cost of a hand-over between them follow from these figures. Figures only.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

constexpr int kWakeUps = 3000;

double thread_cpu_us()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// Microseconds of this thread's processor time per wake-up of `sleep_once`.
template <class Sleep>
double per_wake_up(Sleep sleep_once)
{
  const double before = thread_cpu_us();
  for (int i = 0; i < kWakeUps; ++i)
    sleep_once();
  return (thread_cpu_us() - before) / kWakeUps;
}

double woken_by_timer()
{
  return per_wake_up([] { poll(nullptr, 0, 1); });
}

// `timeout_ms` is the sleeper's own bound (-1: none); the writer comes first when it is longer.
double woken_by_another_thread(int timeout_ms)
{
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
  });
  const double cost = per_wake_up([&] {
    pollfd wake{fd, POLLIN, 0};
    poll(&wake, 1, timeout_ms);
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
  });
  stop = true;
  writer.join();
  close(fd);
  return cost;
}

}  // namespace

int main()
{
  std::printf("woken by its own 1 ms timer:                    %5.1f us\n", woken_by_timer());
  for (int timeout_ms : {-1, 1000, 5, 2, 1})
    std::printf("woken by another thread, own timeout %5d ms:   %5.1f us\n", timeout_ms,
                woken_by_another_thread(timeout_ms));
  return 0;
}
