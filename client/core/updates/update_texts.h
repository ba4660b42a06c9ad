#pragma once

#include <QString>

namespace qor::client::update_texts {

// What the update flow tells the user, each text in this one place.

// Fallback: the agent is not installed or not running.
inline const QString kAgentUnavailable = QStringLiteral("Агент недоступен — открываю страницу загрузки в браузере.");
// Fallback: the tunnel is not run by the agent, or the release brings no signed package.
inline const QString kAutoUpdateUnavailable =
    QStringLiteral("Автообновление недоступно — открываю страницу загрузки в браузере.");
inline const QString kUpdateFailed = QStringLiteral("Не удалось обновить. Попробуйте ещё раз или скачайте в браузере.");
// While downloading; the VPN note follows while a tunnel is up.
inline const QString kDownloading = QStringLiteral("Загрузка обновления… QOR перезапустится автоматически.");
inline const QString kDownloadingVpnNote = QStringLiteral(" VPN ненадолго отключится и поднимется заново.");
inline const QString kRestarting = QStringLiteral("Обновление… приложение сейчас перезапустится.");
// The action of the error message that opens the download page.
inline const QString kDownloadAction = QStringLiteral("Скачать");
// The tray's update item, and the sidebar's update button.
inline const QString kUpdateToPrefix = QStringLiteral("Обновить до ");
inline const QString kNoUpdates = QStringLiteral("Обновлений нет");
inline const QString kTrayDownloading = QStringLiteral("Загрузка обновления…");

}  // namespace qor::client::update_texts
