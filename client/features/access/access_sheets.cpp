/*
 * Show and close are paired through a ticket counter: show takes a new ticket and waits, and close
 * emits the current ticket with its result.
 */
#include "features/access/access_sheets.h"

#include <QCoroSignal>

namespace qor::client {

QCoro::Task<bool> AccessSheets::show(Sheet sheet) {
  // This emits the replaced sheet's ticket with false before the counter moves, so that sheet's
  // waiter resolves.
  close(false);
  const quint64 ticket = ++_ticket;
  _open = sheet;
  Q_EMIT changed();
  for (;;) {
    const auto [closedTicket, result] = co_await qCoro(this, &AccessSheets::closed);
    if (closedTicket == ticket) co_return result;
  }
}

void AccessSheets::close(bool result) {
  if (_open == Sheet::None) return;
  _open = Sheet::None;
  Q_EMIT changed();
  Q_EMIT closed(_ticket, result);
}

}  // namespace qor::client
