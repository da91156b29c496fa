// hang_watch.h - a watch over calls that might never return
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace hangwatch {

// Where the run is, printed if it hangs: a step or case name, and a seed
// where the case has one (-1: none).
inline volatile sig_atomic_t seed = -1;
inline const char* volatile where = "";

inline void onHang(int) {
  char msg[192];
  const int n =
      seed == -1 ? std::snprintf(msg, sizeof msg, "\nhang: no return in %s\n", where)
                 : std::snprintf(msg, sizeof msg, "\nhang: no return at seed %d in %s\n", int(seed), where);
  if (n > 0) (void)!write(2, msg, size_t(n));
  _exit(3);
}

// A call that never returns cannot fail an assertion: while a watch stands,
// the run ends as a failure after `seconds`, naming where it was.
class HangWatch {
 public:
  explicit HangWatch(unsigned seconds) {
    std::signal(SIGALRM, onHang);
    alarm(seconds);
  }
  ~HangWatch() {
    alarm(0);
    std::signal(SIGALRM, SIG_DFL);
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;
};

}  // namespace hangwatch
