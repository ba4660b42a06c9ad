#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace qor::agent {
namespace detail {

// What the operator || gives for the pair: nested variants flattened, void as std::monostate.
template <typename First, typename Second>
using FirstOf = decltype(asio::experimental::awaitable_operators::operator||(std::declval<asio::awaitable<First>>(),
                                                                             std::declval<asio::awaitable<Second>>()));

}  // namespace detail

// Runs two operations at once and gives the outcome of the one that ends first, as the operator
// || of asio's awaitable operators does; the other one is cancelled and waited for.
//
// The pair runs on a strand of its own. On the multi-threaded runtime the cancellation of the
// slower operation is sent from the thread that finished the faster one, so without the strand
// it could race with the slower one's own steps. Callers therefore need no strand of their own.
template <typename First, typename Second>
detail::FirstOf<First, Second> first_of(asio::awaitable<First> first, asio::awaitable<Second> second) {
  using namespace asio::experimental::awaitable_operators;
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, std::move(first) || std::move(second), asio::use_awaitable);
}

}  // namespace qor::agent
