#pragma once
// Saving the documents the engine changes, where it changes them. Every failed save is logged.
// A failed save of the paired computers or the arrangement is shown as an error toast only when
// it is new (the document's last save worked), so that a peer which keeps the engine saving
// cannot fill the screen with toasts. The settings are saved for whoever sent them, and that
// asker shows the failure: a toast here as well would tell the user twice.
#include "quolla-core/result.hpp"

namespace quolla::engine {

struct Engine;

// Which documents' last save failed.
struct SaveFailures {
  bool trust = false;
  bool layout = false;
};

// The outcome goes back to whoever asked for the change.
Result<> store_settings(Engine& e);
void store_trust(Engine& e);
void store_layout(Engine& e);

}  // namespace quolla::engine
