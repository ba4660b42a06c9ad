#pragma once

namespace qor::client {

// Creates a holder on first use: `slot` (a smart pointer) is filled by `make` when still empty.
template <typename Slot, typename Make>
auto& lazy(Slot& slot, Make make) {
  if (!slot) slot = make();
  return *slot;
}

}  // namespace qor::client
