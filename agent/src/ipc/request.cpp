#include "ipc/request.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <iterator>

namespace qor::agent::ipc {
namespace {

using nlohmann::json;

// Deeper nesting is refused: nothing the agent is sent needs it, and it keeps the recursive
// writers of the JSON library off the end of the stack.
constexpr int kMaxNesting = 128;

std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("at line {} column {}", line, column);
}

std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// A char iterator that remembers how far the parser has read, for positions in messages.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// Thrown from the parser callback to stop at the first structural problem.
struct Rejection {
  std::string message;
};

// "parse error at line 1, column 4: syntax error while parsing value - ..." -> the part after
// the position, which says what was wrong.
std::string_view parser_reason(std::string_view what) {
  const std::size_t column = what.find("column ");
  if (column == std::string_view::npos) return what;
  const std::size_t colon = what.find(": ", column);
  return colon == std::string_view::npos ? what : what.substr(colon + 2);
}

}  // namespace

std::expected<Request, std::string> parse_request(std::string_view line) {
  const char* furthest = line.data();
  std::array<bool, 3> seen{};  // id, method, params at the top level
  static constexpr std::array<std::string_view, 3> kMembers{"id", "method", "params"};

  const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    const std::size_t offset = static_cast<std::size_t>(furthest - line.data());
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw Rejection{"recursion limit exceeded " + position_text(line, offset)};
    }
    if (event == json::parse_event_t::key && depth == 1) {
      for (std::size_t i = 0; i < kMembers.size(); ++i) {
        if (parsed.get_ref<const std::string&>() != kMembers[i]) continue;
        if (seen[i]) throw Rejection{fmt::format("duplicate field `{}` {}", kMembers[i], position_text(line, offset))};
        seen[i] = true;
      }
    }
    return true;
  };

  json document;
  try {
    document = json::parse(TrackingIterator(line.data(), &furthest),
                           TrackingIterator(line.data() + line.size(), &furthest), check);
  } catch (const Rejection& rejection) {
    return std::unexpected(rejection.message);
  } catch (const json::parse_error& error) {
    const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
    return std::unexpected(fmt::format("{} {}", parser_reason(error.what()), position_text(line, offset + 1)));
  } catch (const json::exception& error) {
    return std::unexpected(fmt::format("{} {}", error.what(), position_text(line, line.size())));
  }

  const std::string end = position_text(line, line.size());
  if (!document.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct Request {}", type_name(document), end));
  }
  const auto method = document.find("method");
  if (method == document.end()) return std::unexpected("missing field `method` " + end);
  if (!method->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a string {}", type_name(*method), end));
  }

  Request request;
  request.method = method->get<std::string>();
  if (const auto id = document.find("id"); id != document.end() && !id->is_null()) request.id = std::move(*id);
  if (const auto params = document.find("params"); params != document.end() && !params->is_null()) {
    request.params = std::move(*params);
  }
  return request;
}

}  // namespace qor::agent::ipc
