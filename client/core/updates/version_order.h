#pragma once

#include <QString>

namespace qor::client {

// True when release version `a` is newer than `b`. A suffix after the first "-" is ignored; the
// rest is compared component by component at the dots, as many as the longer version has, a
// missing or non-numeric component counting as 0 ("1.0" and "1.0.0" are equal).
bool isNewerVersion(const QString& a, const QString& b);

}  // namespace qor::client
