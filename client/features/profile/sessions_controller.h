#pragma once

#include <QObject>
#include <QCoroTask>
#include <variant>
#include <vector>

#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"

namespace qor::client {

struct SessionsLoading {};
struct SessionsLoaded {
  std::vector<UserSession> sessions{};
};
struct SessionsError {
  MeApiError error{};
};
using SessionsFetchState = std::variant<SessionsLoading, SessionsLoaded, SessionsError>;

// The devices signed in to the account. Read when built and then only when asked.
class SessionsController : public QObject {
  Q_OBJECT

 public:
  SessionsController(MeApi& meApi, NetworkLog& log);

  const SessionsFetchState& state() const { return _state; }
  // Only the answer of the latest refresh is kept.
  QCoro::Task<void> refresh();

 Q_SIGNALS:
  void changed();

 private:
  void _setState(SessionsFetchState state);

  MeApi& _meApi;
  NetworkLog& _log;
  SessionsFetchState _state;
  quint64 _generation = 0;
};

}  // namespace qor::client
