#include "ipc/request.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

namespace qor::agent::ipc {
namespace {

using nlohmann::json;

// Deeper nesting is refused: nothing the agent is sent needs it, and it keeps the recursive
// writers of the JSON library off the end of the stack.
constexpr int kMaxNesting = 128;

// Notes the top-level keys of a request; its members id, method and params may each come once.
class MemberTally {
 public:
  // The member `key` names when it has come before; nothing for a first one or another key.
  std::optional<std::string_view> repeated(std::string_view key) {
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (key != kMembers[i]) continue;
      if (seen_[i]) return kMembers[i];
      seen_[i] = true;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::array<std::string_view, 3> kMembers{"id", "method", "params"};
  std::array<bool, kMembers.size()> seen_{};
};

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

// Builds the document of a line the agent accepts, the way the library's own parser does, and
// stops at the first thing it refuses: a syntax error, nesting deeper than the limit or a
// repeated top-level member. It knows no positions; a line it stops at goes through the
// detailed parse, which explains the failure.
class DocumentBuilder {
 public:
  nlohmann::json& document() { return document_; }

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(json::number_integer_t value) { return add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return add(value); }
  bool number_float(json::number_float_t value, const std::string&) { return add(value); }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(std::string& name) {
    if (open_.size() == 1 && members_.repeated(name)) return false;
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }

 private:
  // Puts `value` where the parser is: the whole document, the next array element or the value
  // of the last key.
  json* place(json value) {
    if (open_.empty()) {
      document_ = std::move(value);
      return &document_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return &open_.back()->back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool add(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxNesting)) return false;
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json document_;
  std::vector<json*> open_;  // the containers being filled, outermost first
  json* member_ = nullptr;
  MemberTally members_;
};

// The document of `line` as the library's parser reads it, with a failure text naming what was
// wrong and where. Slower than the builder: the position of every character read is tracked.
std::expected<json, std::string> parse_with_positions(std::string_view line) {
  const char* furthest = line.data();
  MemberTally members;

  const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    const std::size_t offset = static_cast<std::size_t>(furthest - line.data());
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxNesting) {
      throw Rejection{"recursion limit exceeded " + position_text(line, offset)};
    }
    if (event == json::parse_event_t::key && depth == 1) {
      if (const auto member = members.repeated(parsed.get_ref<const std::string&>())) {
        throw Rejection{fmt::format("duplicate field `{}` {}", *member, position_text(line, offset))};
      }
    }
    return true;
  };

  try {
    return json::parse(TrackingIterator(line.data(), &furthest), TrackingIterator(line.data() + line.size(), &furthest),
                       check);
  } catch (const Rejection& rejection) {
    return std::unexpected(rejection.message);
  } catch (const json::parse_error& error) {
    const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
    return std::unexpected(fmt::format("{} {}", parser_reason(error.what()), position_text(line, offset + 1)));
  } catch (const json::exception& error) {
    return std::unexpected(fmt::format("{} {}", error.what(), position_text(line, line.size())));
  }
}

std::expected<Request, std::string> request_from(json document, std::string_view line) {
  const auto at_end = [&] { return position_text(line, line.size()); };
  if (!document.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct Request {}", type_name(document), at_end()));
  }
  const auto method = document.find("method");
  if (method == document.end()) return std::unexpected("missing field `method` " + at_end());
  if (!method->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a string {}", type_name(*method), at_end()));
  }

  Request request;
  request.method = std::move(method->get_ref<std::string&>());
  if (const auto id = document.find("id"); id != document.end() && !id->is_null()) request.id = std::move(*id);
  if (const auto params = document.find("params"); params != document.end() && !params->is_null()) {
    request.params = std::move(*params);
  }
  return request;
}

}  // namespace

std::expected<Request, std::string> parse_request(std::string_view line) {
  // Nearly every line is well formed: the builder reads those quickly, and only a line it stops
  // at pays for the detailed parse.
  DocumentBuilder builder;
  if (json::sax_parse(line.data(), line.data() + line.size(), &builder)) {
    return request_from(std::move(builder.document()), line);
  }
  auto document = parse_with_positions(line);
  if (!document) return std::unexpected(std::move(document.error()));
  return request_from(*std::move(document), line);
}

}  // namespace qor::agent::ipc
