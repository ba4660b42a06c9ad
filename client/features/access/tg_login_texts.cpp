/*
 * Maps a failed Telegram login's code word to a title and body for the sheet, and builds the
 * status lines for the waiting and activating phases with their elapsed seconds. Each code in
 * tg_login_failure_codes has its own pair of texts, and any other word falls through to a general
 * pair.
 */
#include "features/access/tg_login_texts.h"

#include "features/access/tg_login_phase.h"

namespace qor::client {

namespace codes = tg_login_failure_codes;

// The code words are all different, so the order of these checks does not change the result.
TgLoginFailureText tgLoginFailureText(const QString& code) {
  if (code == codes::expired)
    return {QStringLiteral("Код просрочен"), QStringLiteral("Код живёт около 10 минут. Запустите вход заново.")};
  if (code == codes::consumed)
    return {QStringLiteral("Код уже использован"),
            QStringLiteral("Этот код уже был обменен на доступ. Запустите вход заново.")};
  if (code == codes::noActiveKey)
    return {QStringLiteral("Нет активного ключа"),
            QStringLiteral("У этого Telegram-аккаунта нет активного QOR-ключа. Купите доступ в боте или получите "
                           "подарочный код.")};
  if (code == codes::cancelled) return {QStringLiteral("Отменено"), QStringLiteral("Вход через Telegram отменён.")};
  if (code == codes::enrollFailed)
    return {QStringLiteral("Не удалось привязать устройство"),
            QStringLiteral("Сессия получена, но устройство не зарегистрировалось. Попробуйте ещё раз или войдите "
                           "ключом вручную.")};
  if (code == codes::persistFailed)
    return {QStringLiteral("Не удалось сохранить сессию"),
            QStringLiteral("Не получилось записать токены в безопасное хранилище. Попробуйте ещё раз — возможно, "
                           "временный сбой keychain.")};
  if (code == codes::network)
    return {QStringLiteral("Нет связи с сервером"), QStringLiteral("Проверьте интернет и попробуйте снова.")};
  if (code == codes::server)
    return {QStringLiteral("Сервер недоступен"),
            QStringLiteral("Несколько попыток подряд завершились ошибкой. Попробуйте через минуту или войдите "
                           "ключом вручную.")};
  // Reached for any word not listed above, including an empty code.
  return {QStringLiteral("Что-то пошло не так"), QStringLiteral("Попробуйте ещё раз или войдите ключом вручную.")};
}

// With 12 seconds this gives the line ending in "· 12s"; the seconds are not clamped or turned
// into minutes.
QString tgAwaitingText(int elapsedSeconds) {
  return QStringLiteral("Ждём подтверждения · %1s").arg(elapsedSeconds);
}

QString tgActivatingText(int elapsedSeconds, const std::optional<ProfileReady>& lastReady) {
  // Until the first readiness check has reported a result, only the seconds are shown. After that,
  // the gateway name goes in front of them.
  if (!lastReady) return QStringLiteral("Активируем доступ… %1s").arg(elapsedSeconds);
  // One substitution pass: a gateway name is outside text and may hold "%2" itself.
  return QStringLiteral("Активируем доступ через %1… %2s").arg(lastReady->gatewayName, QString::number(elapsedSeconds));
}

}  // namespace qor::client
