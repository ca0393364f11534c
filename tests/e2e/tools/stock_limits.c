// Preloaded into a program (LD_PRELOAD) that an end-to-end test runs as an ordinary user: it
// gets the socket buffers of a stock Debian system, whatever this machine's limits are. The
// options beyond the limit (SO_RCVBUFFORCE, SO_SNDBUFFORCE) are refused as they are without
// CAP_NET_ADMIN, and the plain ones are capped at net.core.rmem_max and wmem_max as Debian
// ships them. With ZOR17_BROADCASTS_FAIL=1 in the environment, every datagram sent with
// broadcast permission fails with ENOBUFS, as when the neighbour table overflows.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

enum { kStockLimit = 212992 };

int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
  static int (*next)(int, int, int, const void*, socklen_t);
  if (!next)
    next = (int (*)(int, int, int, const void*, socklen_t))dlsym(RTLD_NEXT, "setsockopt");
  if (level == SOL_SOCKET && (name == SO_RCVBUFFORCE || name == SO_SNDBUFFORCE)) {
    errno = EPERM;
    return -1;
  }
  int asked = 0;
  if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_SNDBUF) && value && length >= sizeof asked) {
    memcpy(&asked, value, sizeof asked);
    if (asked > kStockLimit) {
      int capped = kStockLimit;
      return next(fd, level, name, &capped, sizeof capped);
    }
  }
  return next(fd, level, name, value, length);
}

ssize_t sendto(int fd, const void* data, size_t length, int flags, const struct sockaddr* to, socklen_t to_length)
{
  static ssize_t (*next)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
  if (!next)
    next = (ssize_t(*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "sendto");
  const char* fail = getenv("ZOR17_BROADCASTS_FAIL");
  int broadcast = 0;
  socklen_t size = sizeof broadcast;
  if (fail && strcmp(fail, "1") == 0 && getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &size) == 0 && broadcast) {
    errno = ENOBUFS;
    return -1;
  }
  return next(fd, data, length, flags, to, to_length);
}
