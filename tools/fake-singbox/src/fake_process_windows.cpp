#include <windows.h>

#include "fake_process.h"

namespace qor::fake_singbox {
namespace {

// Set by the console's Ctrl+C or Ctrl+Break. The agent ends the program with TerminateProcess,
// which no program can see or refuse.
HANDLE interrupt_event() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::SetEvent(interrupt_event());
  return TRUE;
}

}  // namespace

void hold_stop_requests() { ::SetConsoleCtrlHandler(&on_console_event, TRUE); }

StopRequest wait_for_stop_request(std::chrono::steady_clock::duration limit) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  const DWORD wait = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
  return ::WaitForSingleObject(interrupt_event(), wait) == WAIT_OBJECT_0 ? StopRequest::interrupt : StopRequest::none;
}

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

std::optional<std::string> create_tun(const std::string& /*name*/) {
  return "TUN interfaces need a driver this stand-in does not have";
}

}  // namespace qor::fake_singbox
