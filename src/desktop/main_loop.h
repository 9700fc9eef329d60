#pragma once
// Work handed to the GTK main loop. GTK and WebKit may be touched only on
// the thread that runs the default main context; every other thread (the
// command thread, the blocking pool, the watchers) reaches them through
// these two functions.
#include <functional>

namespace desktop {

// Whether the calling thread is the one running the default main context.
bool on_main_thread();

// Queues `task` to run on the main loop, after the tasks queued before it.
void post_to_main(std::function<void()> task);

// Runs `task` on the main loop and waits for it: at once when called there.
// Never call it from a thread the main loop itself waits on.
void run_on_main_and_wait(const std::function<void()>& task);

}  // namespace desktop
