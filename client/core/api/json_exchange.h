#pragma once

#include <QCoroTask>
#include <expected>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/api/http_client.h"
#include "core/api/parse_failure.h"

namespace qor::client {

// How every backend client turns one exchange into a value, with one rule for all of them:
// a failed exchange becomes the client's own error kind, a success that carries nothing (an empty
// body or JSON null) is the client's server error, and a body of the wrong shape is a ParseFailure.
template <typename Error>
class JsonExchange {
 public:
  using Failure = std::variant<Error, ParseFailure>;
  template <typename T>
  using Result = std::expected<T, Failure>;
  using MapFailure = Error (*)(const HttpFailure&);

  JsonExchange(HttpClient& http, MapFailure mapFailure, Error serverError)
      : _http(http), _mapFailure(mapFailure), _serverError(std::move(serverError)) {}

  // For calls whose answer is not read: any success will do.
  QCoro::Task<Result<void>> send(HttpRequest request) {
    const auto answer = co_await _http.send(std::move(request));
    if (!answer) co_return std::unexpected(Failure(_mapFailure(answer.error())));
    co_return Result<void>();
  }

  // Reads the answer as Json (nlohmann::json, or ordered_json where member order matters) and
  // hands it to parse.
  template <typename T, typename Json>
  QCoro::Task<Result<T>> call(HttpRequest request, ParseResult<T> (*parse)(const Json&)) {
    const auto answer = co_await _http.send(std::move(request));
    if (!answer) co_return std::unexpected(Failure(_mapFailure(answer.error())));
    const QByteArray& body = answer->body;
    if (body.trimmed().isEmpty()) co_return std::unexpected(Failure(_serverError));
    const Json json = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) co_return std::unexpected(Failure(ParseFailure{QStringLiteral("answer is not JSON")}));
    if (json.is_null()) co_return std::unexpected(Failure(_serverError));
    auto parsed = parse(json);
    if (!parsed) co_return std::unexpected(Failure(std::move(parsed.error())));
    co_return std::move(*parsed);
  }

 private:
  HttpClient& _http;
  MapFailure _mapFailure;
  Error _serverError;
};

}  // namespace qor::client
