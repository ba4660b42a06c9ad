#pragma once

#include "fake_behaviour.h"

namespace qor::fake_singbox {

// Plays `behaviour` out; returns the process's exit code (unless it aborts).
int run(const FakeBehaviour& behaviour);

}  // namespace qor::fake_singbox
