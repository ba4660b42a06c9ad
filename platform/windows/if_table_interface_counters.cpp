// Interface counters from the IP helper: the alias names the interface, its row of the interface
// table holds the octet counters.
#include <winsock2.h>
#include <windows.h>
// After windows.h, whose definitions these need; the interface row needs the IP definitions.
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include "qor/platform/interface_counters.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

// IF_MAX_STRING_SIZE: the longest alias the system keeps, without its terminating zero.
constexpr std::size_t kMaxAlias = 256;

bool is_interface_alias(std::string_view alias) {
  if (alias.empty() || alias.find('\0') != std::string_view::npos) return false;
  return windows_impl::to_wide(alias).size() <= kMaxAlias;
}

}  // namespace

Result<InterfaceCounters> read_interface_counters(std::string_view name) {
  if (!is_interface_alias(name)) return fail("not an interface alias");
  const std::wstring alias = windows_impl::to_wide(name);
  MIB_IF_ROW2 row{};
  if (const DWORD rc = ::ConvertInterfaceAliasToLuid(alias.c_str(), &row.InterfaceLuid); rc != NO_ERROR) {
    return fail(windows_impl::win32_error(rc).context("no interface " + std::string(name)));
  }
  if (const DWORD rc = ::GetIfEntry2(&row); rc != NO_ERROR) {
    return fail(windows_impl::win32_error(rc).context("read the counters of " + std::string(name)));
  }
  return InterfaceCounters{.sent_bytes = row.OutOctets, .received_bytes = row.InOctets};
}

}  // namespace qor::platform
