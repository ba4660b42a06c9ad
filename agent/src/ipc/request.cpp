#include "ipc/request.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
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

// The text of the request's "id" as the client wrote it, without the white space between tokens:
// numbers keep their digits (a 30-digit id stays 30 digits), so the reply can echo it unchanged.
class IdText {
 public:
  void null() { token("null"); }
  void boolean(bool value) { token(value ? "true" : "false"); }
  // The parser gives negative integers here, and "-0" as the integer 0.
  void number_integer(json::number_integer_t value) { token(value == 0 ? std::string("-0") : fmt::format("{}", value)); }
  void number_unsigned(json::number_unsigned_t value) { token(fmt::format("{}", value)); }
  void number_raw(const std::string& raw) { token(raw); }
  void string(const std::string& value) { token(json(value).dump()); }
  void key(const std::string& name) {
    token(json(name).dump());
    text_ += ':';
    after_key_ = true;
  }
  void open(char bracket) {
    token(std::string(1, bracket));
    first_.push_back(true);
  }
  void close(char bracket) {
    first_.pop_back();
    text_ += bracket;
  }
  // Whether the value is complete: nothing written yet, or every container closed again.
  bool complete() const { return first_.empty() && !text_.empty(); }
  std::string take() { return std::move(text_); }

 private:
  void token(std::string_view text) {
    if (!after_key_ && !first_.empty()) {
      if (!first_.back()) text_ += ',';
      first_.back() = false;
    }
    after_key_ = false;
    text_ += text;
  }

  std::string text_;
  std::vector<bool> first_;  // per open container: nothing written into it yet
  bool after_key_ = false;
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

// "[json.exception.out_of_range.406] number overflow parsing '1e400'" -> the text after the
// library's own exception id.
std::string_view without_exception_id(std::string_view what) {
  if (!what.starts_with("[json.exception.")) return what;
  const std::size_t end = what.find("] ");
  return end == std::string_view::npos ? what : what.substr(end + 2);
}

// Builds the document of a line the agent accepts, the way the library's own parser does, and
// stops at the first thing it refuses: a syntax error, nesting deeper than the limit or a
// repeated top-level member. It knows no positions; a line it stops at goes through the
// detailed parse, which explains the failure.
class DocumentBuilder {
 public:
  nlohmann::json& document() { return document_; }

  // The "id" member as written, when the request had one.
  std::optional<std::string> take_id_text() {
    if (!id_text_) return std::nullopt;
    return id_text_->take();
  }

  bool null() {
    if (capturing()) id_text_->null();
    return add(nullptr);
  }
  bool boolean(bool value) {
    if (capturing()) id_text_->boolean(value);
    return add(value);
  }
  bool number_integer(json::number_integer_t value) {
    if (capturing()) id_text_->number_integer(value);
    return add(value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (capturing()) id_text_->number_unsigned(value);
    return add(value);
  }
  bool number_float(json::number_float_t value, const std::string& raw) {
    if (capturing()) id_text_->number_raw(raw);
    return add(value);
  }
  bool string(std::string& value) {
    if (capturing()) id_text_->string(value);
    return add(std::move(value));
  }
  bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }
  bool start_object(std::size_t) {
    if (capturing()) id_text_->open('{');
    return open(json::object());
  }
  bool start_array(std::size_t) {
    if (capturing()) id_text_->open('[');
    return open(json::array());
  }
  bool end_object() {
    if (capturing()) id_text_->close('}');
    return close();
  }
  bool end_array() {
    if (capturing()) id_text_->close(']');
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool key(std::string& name) {
    if (open_.size() == 1) {
      if (members_.repeated(name)) return false;
      if (name == "id") id_text_.emplace();
    } else if (capturing()) {
      id_text_->key(name);
    }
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
  // Whether the event belongs to the value of the top-level "id": after its key, until complete.
  bool capturing() const { return id_text_ && !id_text_->complete(); }

  json document_;
  std::vector<json*> open_;  // the containers being filled, outermost first
  json* member_ = nullptr;
  MemberTally members_;
  std::optional<IdText> id_text_;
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
    // A number too large for a double: the parser has read the number and the character after
    // it, unless the number ended the line. The position is the number's last digit.
    std::size_t offset = static_cast<std::size_t>(furthest - line.data());
    if (offset > 0 && !std::isdigit(static_cast<unsigned char>(line[offset - 1]))) --offset;
    return std::unexpected(fmt::format("{} {}", without_exception_id(error.what()), position_text(line, offset)));
  }
}

// `id_text` is the id as written, when the builder read the line; otherwise it is written afresh.
std::expected<Request, std::string> request_from(json document, std::optional<std::string> id_text,
                                                 std::string_view line) {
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
  if (const auto id = document.find("id"); id != document.end() && !id->is_null()) {
    request.id = id_text ? std::move(*id_text) : id->dump();
  }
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
    // The library takes a NUL byte for the end of its input; here it is a byte after the JSON text.
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
      return std::unexpected("trailing characters " + position_text(line, nul + 1));
    }
    return request_from(std::move(builder.document()), builder.take_id_text(), line);
  }
  auto document = parse_with_positions(line);
  if (!document) return std::unexpected(std::move(document.error()));
  return request_from(*std::move(document), std::nullopt, line);
}

}  // namespace qor::agent::ipc
