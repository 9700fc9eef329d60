#pragma once
// The process-wide state objects (the vault registry, the folder grants, the
// Home browser, …), each registered once under its type and looked up by
// that type by the commands that need it. An object may be registered under
// an interface it implements (a platform::Launcher that is a FakeLauncher in
// tests). Lookups hand out shared ownership, so an asynchronous command keeps
// its object alive while it works.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "base/result.h"

namespace commands {

class StateRegistry {
 public:
  // Registers `object` under T. An object registered once is never
  // replaced: a second registration of T is refused (false).
  template <class T>
  bool add(std::shared_ptr<T> object) {
    if (!object) return false;
    std::unique_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object))).second;
  }

  // Builds a T in place and registers it; answers the registered object
  // (the earlier one when T was already registered).
  template <class T, class... A>
  std::shared_ptr<T> emplace(A&&... args) {
    auto object = std::make_shared<T>(std::forward<A>(args)...);
    add<T>(object);
    return find<T>();
  }

  // Registers an object that lives elsewhere for at least as long as this
  // registry (for example the process's launcher).
  template <class T>
  bool add_unowned(T& object) {
    return add<T>(std::shared_ptr<T>(&object, [](T*) {}));
  }

  // The object registered under T, or nullptr.
  template <class T>
  std::shared_ptr<T> find() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return objects_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// The sentence for a state object that a command needs but nobody
// registered: "state not managed for field `{}` on command `{}`".
std::string state_not_managed(std::string_view param, std::string_view command);

}  // namespace commands
