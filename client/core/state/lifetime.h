#pragma once

#include <memory>

namespace qor::client {

// Lets a coroutine that may outlive its object tell, after each suspension, whether the object
// is still there. The object holds a Lifetime; the coroutine keeps a Watch taken before it waits.
class Lifetime {
 public:
  class Watch {
   public:
    explicit operator bool() const { return !_anchor.expired(); }

   private:
    friend class Lifetime;
    explicit Watch(std::weak_ptr<const int> anchor) : _anchor(std::move(anchor)) {}
    std::weak_ptr<const int> _anchor;
  };

  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  Watch watch() const { return Watch(_anchor); }

 private:
  std::shared_ptr<const int> _anchor = std::make_shared<const int>(0);
};

}  // namespace qor::client
