#pragma once

#include <QObject>

namespace qor::client {

// Qt's own view of the network (reachability and the kind of link), on every platform where Qt
// has a backend for it. Reports each change through `changed`; where there is no backend it
// stays silent.
class NetworkChangeWatch : public QObject {
  Q_OBJECT

 public:
  explicit NetworkChangeWatch(QObject* parent = nullptr);

 Q_SIGNALS:
  void changed();
};

}  // namespace qor::client
