/*
 * Turns each change of the controller's state into a message, skipping repeats of the last state
 * seen. A fallback also opens the download page and resets the controller to idle; idle and
 * starting show nothing and leave the previous message in place.
 */
#include "core/updates/update_apply_listener.h"

#include "core/updates/update_texts.h"

namespace qor::client {

namespace {

// Download pages come from the backend's manifest and may open without a click: only https
// addresses go to the URL opener, never plain http (a page anyone on the way could swap for
// another download), a file or an application's scheme.
std::optional<QUrl> webPage(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // The scheme is compared in lower case; an address without a host is refused.
  if (!url.isValid() || url.host().isEmpty() || url.scheme().toLower() != u"https") return std::nullopt;
  return url;
}

}  // namespace

UpdateApplyListener::UpdateApplyListener(Services services, MessageHost* messages)
    : _services(services), _messages(messages), _last(services.apply.state()) {
  connect(&_services.apply, &UpdateApplyController::changed, this, &UpdateApplyListener::_onStateChanged);
}

void UpdateApplyListener::_onStateChanged() {
  const UpdateApplyState state = _services.apply.state();
  if (state == _last) return;
  _last = state;
  // _last is updated even without a message area, so changes made meanwhile are not replayed once
  // one is set; a fallback then neither opens the page nor resets the controller.
  if (!_messages) return;

  // Each new byte count is a new state, so the message is cleared and shown again on every counted
  // progress.
  if (std::holds_alternative<UpdateApplyDownloading>(state)) {
    QString text = update_texts::kDownloading;
    if (std::holds_alternative<VpnConnected>(_services.vpn.state())) text += update_texts::kDownloadingVpnNote;
    _messages->clear();
    _messages->show(TransientMessage{.text = text, .duration = kProgressMessageDuration, .spinner = true});
  } else if (std::holds_alternative<UpdateApplyRestarting>(state)) {
    _messages->clear();
    _messages->show(TransientMessage{.text = update_texts::kRestarting, .duration = kProgressMessageDuration});
  } else if (const auto* fallback = std::get_if<UpdateApplyFallback>(&state)) {
    _messages->clear();
    _messages->show(TransientMessage{.text = fallback->message});
    _openDownloadPage(fallback->url);
    _services.apply.reset();
  } else if (const auto* error = std::get_if<UpdateApplyError>(&state)) {
    _messages->clear();
    const auto page = error->url ? webPage(*error->url) : std::nullopt;
    if (!page) {
      _messages->show(TransientMessage{.text = error->message});
      return;
    }
    UrlOpener* opener = &_services.urlOpener;
    _messages->show(TransientMessage{
        .text = error->message,
        .duration = std::nullopt,
        .action = MessageAction{.label = update_texts::kDownloadAction, .run = [opener, page] { opener->open(*page); }}});
  }
}

void UpdateApplyListener::_openDownloadPage(const QString& url) {
  if (const auto page = webPage(url)) _services.urlOpener.open(*page);
}

}  // namespace qor::client
