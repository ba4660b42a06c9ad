#pragma once

#include <QObject>

#include "core/messages/message_host.h"
#include "core/platform/url_opener.h"
#include "core/updates/update_apply_controller.h"
#include "core/vpn/vpn_controller.h"

namespace qor::client {

// Tells the user what the update flow does, in the window's message area: a spinner while
// downloading, a note before the restart, the fallback's explanation (and the download page in
// the browser), or the failure with a "Скачать" action. Nothing is shown while there is no
// message area.
class UpdateApplyListener : public QObject {
  Q_OBJECT

 public:
  struct Services {
    UpdateApplyController& apply;
    // Whether a tunnel is up, for the note that the VPN goes down for a moment.
    VpnController& vpn;
    UrlOpener& urlOpener;
  };

  // `messages` may be null until the message area exists (setMessageHost).
  UpdateApplyListener(Services services, MessageHost* messages);

  void setMessageHost(MessageHost* messages) { _messages = messages; }

  // How long the downloading and restarting messages stay.
  static constexpr std::chrono::seconds kProgressMessageDuration{600};

 private:
  void _onStateChanged();
  void _openDownloadPage(const QString& url);

  Services _services;
  MessageHost* _messages;
  UpdateApplyState _last = UpdateApplyIdle{};
};

}  // namespace qor::client
