#pragma once

#include <windows.h>
// After windows.h, whose definitions these need.
#include <shobjidl.h>
#include <wrl/client.h>

#include <QString>
#include <expected>

namespace qor::client {

// One task of a jump list: a shell link that starts `program` with `arguments`, shown as `title`
// with the program's own icon.
std::expected<Microsoft::WRL::ComPtr<IShellLinkW>, QString> makeShellTaskLink(const QString& program,
                                                                              const QString& arguments,
                                                                              const QString& title);

}  // namespace qor::client
