/*
 * Cleans, checks, prefixes and masks access codes. A typed body goes through normalizeInput as it
 * is edited, is checked with isValidAccessCodeBody, and only then gets its prefix from
 * accessCodeForSubmit.
 */
#include "features/access/access_code.h"

#include <QRegularExpression>

namespace qor::client::access_code {

namespace {
const QString kPrefix = QStringLiteral("QOR-");
// Letters and digits that cannot be mistaken for one another (no I, L, O, 0 or 1).
const QString kTypingAlphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
constexpr qsizetype kBodyCharacters = 12;
constexpr qsizetype kGroupSize = 4;
}  // namespace

bool isValidAccessCodeBody(const QString& text) {
  // Only surrounding whitespace is forgiven: lower case, spaces inside or the prefix make the
  // match fail.
  static const QRegularExpression body(QStringLiteral("^[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$"));
  return body.match(text.trimmed()).hasMatch();
}

QString accessCodeForSubmit(const QString& body) { return kPrefix + body.trimmed(); }

QString mask(const QString& code) {
  // With fewer than eight characters the two ends would overlap, so only stars appear;
  // "QOR-ABCD-EFGH-JKMN" gives "QOR-…JKMN".
  if (code.size() < 8) return QStringLiteral("***");
  return code.left(4) + QStringLiteral("…") + code.right(4);
}

QString normalizeInput(const QString& text) {
  QString cleaned;
  for (const QChar c : text) {
    if (!c.isSpace() && c != u'-') cleaned += c.toUpper();
  }
  // Dashes are already gone here, so a pasted "qor-abcd-efgh" is "QORABCDEFGH" and loses its first
  // three characters.
  if (cleaned.startsWith(u"QOR")) cleaned.remove(0, 3);
  QString kept;
  for (const QChar c : cleaned) {
    // Characters outside the typing alphabet are dropped, not counted toward the twelve.
    if (kept.size() == kBodyCharacters) break;
    if (kTypingAlphabet.contains(c)) kept += c;
  }
  QString grouped;
  // Ten kept characters give "ABCD-EFGH-JK"; a short last group stays so typing can go on.
  for (qsizetype i = 0; i < kept.size(); i += kGroupSize) {
    if (!grouped.isEmpty()) grouped += u'-';
    grouped += kept.mid(i, kGroupSize);
  }
  return grouped;
}

}  // namespace qor::client::access_code
