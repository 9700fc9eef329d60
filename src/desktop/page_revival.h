#pragma once
// Whether a window's page is loaded again after its web process ended by
// itself (a crash, or WebKit's memory limit). The windows share one web
// process, so one crash blanks all four; loading the page again gives the
// person working windows back (what a page held since its last autosave is
// gone with the process either way). A page that keeps dying is not reloaded
// in a loop: at most kMaxRevivals reloads within kSpan; after that the window
// stays as it is until the span has passed.
#include <chrono>
#include <deque>

#include "base/clock.h"

namespace desktop {

class PageRevival {
 public:
  static constexpr int kMaxRevivals = 3;
  static constexpr std::chrono::seconds kSpan{60};

  // True when a page whose process ended at `now` should be loaded again;
  // a yes is counted against the limit.
  bool allow(base::SteadyTime now);

 private:
  std::deque<base::SteadyTime> recent_;
};

}  // namespace desktop
