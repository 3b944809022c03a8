#pragma once
// Shared state registered once by type and looked up by type from any thread: the shell's
// AppCtx, the tray's changing items, the log writer's guard.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quolla::app {

class StateRegistry {
 public:
  // False when a value of this type is registered already (the first one stays).
  template <class T> bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // Null when none is registered.
  template <class T> std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quolla::app
