#pragma once

#include <QString>

namespace qor::client::desktop_texts {

// What the tray and the system notifications show, each text in this one place.

inline const QString kAppName = QStringLiteral("QOR VPN");

inline const QString kTrayConnect = QStringLiteral("Подключить");
inline const QString kTrayDisconnect = QStringLiteral("Отключить");
inline const QString kTrayOpen = QStringLiteral("Открыть QOR");
inline const QString kTrayExit = QStringLiteral("Выход");

// Followed by the state's own text where it has one (no traffic, recovering).
inline const QString kTooltipPrefix = QStringLiteral("QOR VPN — ");
inline const QString kTooltipIdle = QStringLiteral("QOR VPN — отключено");
inline const QString kTooltipConnecting = QStringLiteral("QOR VPN — подключаемся…");
inline const QString kTooltipConnected = QStringLiteral("QOR VPN — подключено");
inline const QString kTooltipDisconnecting = QStringLiteral("QOR VPN — отключаемся…");
// Followed by the error's message, cut to kTooltipErrorLength characters and "…".
inline const QString kTooltipErrorPrefix = QStringLiteral("QOR VPN — ошибка: ");
inline constexpr int kTooltipErrorLength = 40;
inline const QString kEllipsis = QStringLiteral("…");

inline const QString kNotifyConnected = QStringLiteral("Подключено");
// Followed by the error's message.
inline const QString kNotifyErrorPrefix = QStringLiteral("Сбой: ");
inline const QString kNotifyDisconnected = QStringLiteral("Подключение завершено");

}  // namespace qor::client::desktop_texts
