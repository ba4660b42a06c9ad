// A recording stand-in for the system's tools (sc.exe, taskkill.exe) and for the desktop client:
// copied under those names into a test folder, it appends its own name and arguments to
// calls.log beside itself, and for "sc.exe query" reports the service as stopped.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  wchar_t own[MAX_PATH];
  ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::filesystem::path self(own);
  std::string line = self.filename().string();
  for (int i = 1; i < argc; ++i) line += " " + std::filesystem::path(argv[i]).string();
  std::ofstream(self.parent_path() / "calls.log", std::ios::app | std::ios::binary) << line << "\n";
  if (self.filename() == "sc.exe" && argc > 2 && std::wstring(argv[1]) == L"query") {
    std::printf("SERVICE_NAME: %ls\n        TYPE               : 10  WIN32_OWN_PROCESS\n"
                "        STATE              : 1  STOPPED\n", argv[2]);
  }
  return 0;
}
