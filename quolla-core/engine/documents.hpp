#pragma once
// Saving the documents the engine changes, where it changes them. Every failed save is logged;
// it is shown as an error toast only when it is new (the document's last save worked), so that a
// peer which keeps the engine saving cannot fill the screen with toasts.
#include "quolla-core/result.hpp"

namespace quolla::engine {

struct Engine;

// Which documents' last save failed.
struct SaveFailures {
  bool settings = false;
  bool trust = false;
  bool layout = false;
};

// The outcome goes back to whoever asked for the change.
Result<> store_settings(Engine& e);
void store_trust(Engine& e);
void store_layout(Engine& e);

}  // namespace quolla::engine
