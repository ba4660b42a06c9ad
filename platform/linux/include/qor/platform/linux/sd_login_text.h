#pragma once

#include <cstdlib>
#include <memory>
#include <string>

namespace qor::platform::linux_impl {

// sd-login hands out texts and lists of texts the caller frees.
struct FreeText {
  void operator()(char* text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

class OwnedTextList {
 public:
  OwnedTextList() = default;
  OwnedTextList(const OwnedTextList&) = delete;
  OwnedTextList& operator=(const OwnedTextList&) = delete;
  ~OwnedTextList() {
    if (items_ == nullptr) return;
    for (char** item = items_; *item != nullptr; ++item) std::free(*item);
    std::free(items_);
  }
  char*** out() { return &items_; }
  char** begin() const { return items_; }
  char** end() const {
    char** item = items_;
    while (item != nullptr && *item != nullptr) ++item;
    return item;
  }

 private:
  char** items_ = nullptr;
};

// A text property of a session (or a user, a seat: whatever `key` names), empty when logind has
// none (or the session has just ended).
template <typename Getter, typename Key>
std::string sd_login_text(Getter getter, Key key) {
  char* raw = nullptr;
  if (getter(key, &raw) < 0) return {};
  const OwnedText owned(raw);
  return raw != nullptr ? std::string(raw) : std::string();
}

}  // namespace qor::platform::linux_impl
