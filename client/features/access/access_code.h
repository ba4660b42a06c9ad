#pragma once

#include <QString>

namespace qor::client::access_code {

// The body of a code as typed: three groups of four of A-Z and 2-9, joined by "-".
bool isValidAccessCodeBody(const QString& text);
// The full code sent to the server and stored: the prefix and the trimmed body.
QString accessCodeForSubmit(const QString& body);
// A code as it may appear in the log: its first and last four characters.
QString mask(const QString& code);
// What the code field keeps of any edit: the body's characters, upper case, grouped by four.
QString normalizeInput(const QString& text);

}  // namespace qor::client::access_code
