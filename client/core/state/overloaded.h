#pragma once

namespace qor::client {

// One visitor out of several lambdas, for std::visit over a state variant: a state that none of
// them takes does not compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace qor::client
