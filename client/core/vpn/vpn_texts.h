#pragma once

#include <QString>

namespace qor::client::vpn_texts {

// What the VPN controller shows the user, each text in this one place.

// The access check found the key expired or revoked.
inline const QString kKeyExpired = QStringLiteral("Ключ истёк. Продлите доступ в Telegram-боте, чтобы подключиться.");
// Activation after a 403 did not make the profile ready.
inline const QString kPreparingGateway = QStringLiteral("Готовим доступ к шлюзу. Подождите 5-10 секунд и попробуйте снова.");
inline const QString kBadRequest = QStringLiteral("Некорректный запрос.");
inline const QString kForbidden = QStringLiteral("Доступ запрещён.");
inline const QString kNoConnection = QStringLiteral("Нет связи с сервером.");
inline const QString kProfileFailed = QStringLiteral("Не удалось получить профиль.");
inline const QString kServerBusy = QStringLiteral("Сервер занят, попробуйте позже.");
inline const QString kKeyGone = QStringLiteral("Ключ больше не действует.");
inline const QString kSessionExpired = QStringLiteral("Сессия истекла. Введите ключ заново.");
// Either backend took longer than its hand-over limit.
inline const QString kTimedOut = QStringLiteral("Не удалось подключиться за 30 секунд. Попробуйте ещё раз.");
inline const QString kAgentNotInstalled = QStringLiteral("QOR Agent не установлен. Откройте Настройки → «Бэкенд VPN» и установите сервис, либо переключитесь на встроенный режим.");
// Followed by the failure, then kAgentLogTailHeading and the agent's log tail.
inline const QString kAgentNotStartingPrefix = QStringLiteral("QOR Agent не запускается. Переустановите QOR последней версии.\n\nDetail: ");
inline const QString kAgentLogTailHeading = QStringLiteral("\n\nAgent log tail:\n");
inline const QString kAgentRefusedPrefix = QStringLiteral("QOR Agent отказался подключаться: ");
inline const QString kSingboxMissing = QStringLiteral("sing-box.exe не найден. Запустите scripts/fetch-singbox.ps1 или установите sing-box и положите рядом.");
inline const QString kTunNeedsAdmin = QStringLiteral("TUN-режим требует прав администратора. Закройте QOR, запустите его как администратора и попробуйте снова — или переключитесь на режим «Системный прокси».");
inline const QString kSingboxStartFailedPrefix = QStringLiteral("Не удалось запустить sing-box: ");
// Followed by the exit code and ")".
inline const QString kSingboxCrashedPrefix = QStringLiteral("sing-box упал (exit ");
inline const QString kSingboxEnded = QStringLiteral("sing-box завершился (exit 0)");

// The tunnel is up but passes nothing (home card title, tray).
inline const QString kNoTraffic = QStringLiteral("Нет трафика");
inline const QString kNoTrafficDetail = QStringLiteral("Туннель не пропускает трафик. Восстанавливаем соединение…");
inline const QString kRecovering = QStringLiteral("Восстанавливаем соединение…");
// "Повтор через N с": the seconds until the next reconnect.
inline QString retryIn(int seconds) { return QStringLiteral("Повтор через %1 с").arg(seconds); }

}  // namespace qor::client::vpn_texts
