#include "desktop/main_loop.h"

#include <glib.h>

#include <future>
#include <memory>

namespace desktop {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != 0; }

void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // An idle source, not g_main_context_invoke: that would run the task at
  // once on the main thread, ahead of tasks queued before it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main_and_wait(const std::function<void()>& task) {
  if (on_main_thread()) {
    task();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main([&task, done] {
    task();
    done->set_value();
  });
  finished.wait();
}

}  // namespace desktop
