/*
 * Grants reloads from a list of past grants, oldest first; refusals are not recorded.
 */
#include "desktop/page_revival.h"

namespace desktop {

bool PageRevival::allow(base::SteadyTime now) {
  while (!recent_.empty() && now - recent_.front() >= kSpan) recent_.pop_front();
  // With grants at 0, 10 and 20 seconds, 59 is refused and 60 allowed.
  if (static_cast<int>(recent_.size()) >= kMaxRevivals) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace desktop
