// The desktop app's Windows facilities on the system that runs the tests (Wine in CI): the
// credential store, the machine's GUID, URL handlers from the registry, the desktop channel's
// name and the jump list.
#include <windows.h>
// After windows.h, whose definitions these need.
#include <propsys.h>
// After propsys.h, which defines what these use.
#include <propkey.h>
#include <propvarutil.h>
#include <wincred.h>

#include <QDir>
#include <QLocalServer>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/desktop/desktop_channel_name.h"
#include "core/desktop/desktop_command_channel.h"
#include "core/desktop/desktop_command_sender.h"
#include "core/platform/jump_list_tasks.h"
#include "core/platform/machine_guid_registry.h"
#include "core/platform/registry_scheme_handlers.h"
#include "core/platform/registry_value.h"
#include "core/platform/shell_task_link.h"
#include "core/storage/windows_credential_store.h"
#include "qt_print.h"

namespace qor::client {
namespace {

using testing::runAsync;

bool windows_testing_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A service name no other run uses, so that entries of a run that crashed never interfere.
QString uniqueService() { return QStringLiteral("qor-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The stored value, or a text naming the failure when reading failed.
QCoro::Task<std::optional<QString>> readOrFailure(WindowsCredentialStore& store, QString key) {
  const auto read = co_await store.read(std::move(key));
  if (!read) co_return QStringLiteral("<failed: %1>").arg(read.error().message);
  co_return *read;
}

TEST(WindowsCredentialStore, KeepsReplacesAndRemovesSecretsPerKey) {
  runAsync([]() -> QCoro::Task<void> {
    WindowsCredentialStore store(uniqueService());
    const QString token = QStringLiteral("qor.session.token");
    EXPECT_EQ(co_await readOrFailure(store, token), std::optional<QString>());
    // Text beyond ASCII survives the round trip.
    const QString secret = QStringLiteral("tök-€-") + QString(200, u'x');
    EXPECT_TRUE(co_await store.write(token, secret));
    EXPECT_EQ(co_await readOrFailure(store, token), std::optional<QString>(secret));
    EXPECT_TRUE(co_await store.write(token, QStringLiteral("second")));
    EXPECT_EQ(co_await readOrFailure(store, token), std::optional<QString>(QStringLiteral("second")));
    // Keys are apart: another key of the same service is absent.
    EXPECT_EQ(co_await readOrFailure(store, QStringLiteral("qor.session.refresh_token")), std::optional<QString>());
    EXPECT_TRUE(co_await store.remove(token));
    EXPECT_EQ(co_await readOrFailure(store, token), std::optional<QString>());
    // Removing what is not there succeeds.
    EXPECT_TRUE(co_await store.remove(token));
    // A value longer than a credential holds is refused whole, and nothing is kept.
    EXPECT_FALSE(co_await store.write(token, QString(2561, u'x')));
    EXPECT_EQ(co_await readOrFailure(store, token), std::optional<QString>());
  });
}

TEST(WindowsCredentialStore, AnEntryIsTheServiceAndKeyAsItsNameInTheUsersCredentials) {
  runAsync([]() -> QCoro::Task<void> {
    WindowsCredentialStore store(uniqueService());
    const QString key = QStringLiteral("qor.session.access_code");
    EXPECT_TRUE(co_await store.write(key, QStringLiteral("QOR-SEED-MNTH-KEY2")));
    CREDENTIALW* found = nullptr;
    EXPECT_TRUE(::CredReadW(store.targetName(key).toStdWString().c_str(), CRED_TYPE_GENERIC, 0, &found));
    if (found != nullptr) {
      EXPECT_EQ(found->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
      ::CredFree(found);
    }
    EXPECT_TRUE(co_await store.remove(key));
  });
}

TEST(MachineGuidRegistry, IsTheGuidWindowsSetupWrote) {
  const auto guid = MachineGuidRegistry().machineGuid();
  ASSERT_TRUE(guid);
  EXPECT_FALSE(QUuid::fromString(*guid).isNull()) << guid->toStdString();
  EXPECT_EQ(guid, MachineGuidRegistry().machineGuid());
}

// A URL scheme of the test's own in the user's classes, removed afterwards.
class RegistrySchemeHandlersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + _scheme.toStdWString()).c_str());
  }

  void setValue(const QString& subKey, const wchar_t* name, const QString& value) {
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Classes\\" + _scheme.toStdWString() + subKey.toStdWString();
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = value.toStdWString();
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }

  QString _scheme = QStringLiteral("qortest%1").arg(::GetCurrentProcessId());
};

TEST_F(RegistrySchemeHandlersTest, ASchemeHasAHandlerOnlyAsAUrlProtocolWithAnOpenCommand) {
  if (windows_testing_under_wine()) {
    GTEST_SKIP() << "Wine's classes root does not include the user's classes (HKCU\\Software\\Classes)";
  }
  RegistrySchemeHandlers handlers;
  EXPECT_FALSE(handlers.hasHandler(_scheme));
  // A class with an open command that does not declare itself a URL protocol does not count.
  setValue(QStringLiteral("\\shell\\open\\command"), nullptr, QStringLiteral("\"C:\\tg.exe\" \"%1\""));
  EXPECT_FALSE(handlers.hasHandler(_scheme));
  setValue(QString(), L"URL Protocol", QString());
  EXPECT_TRUE(handlers.hasHandler(_scheme));
  // Nothing outside one scheme's key is ever looked at.
  EXPECT_FALSE(handlers.hasHandler(_scheme + QStringLiteral("\\shell")));
  EXPECT_FALSE(handlers.hasHandler(QString()));
}

TEST(DesktopChannelName, NamesAPipeOfThisUserAndLoginSessionThatOneProgramServes) {
  testing::ensureApplication();
  const auto name = desktopChannelName();
  ASSERT_TRUE(name);
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  EXPECT_TRUE(name->startsWith(QStringLiteral("qor-client-S-1-"))) << name->toStdString();
  EXPECT_TRUE(name->endsWith(QStringLiteral("-%1").arg(session))) << name->toStdString();
  EXPECT_EQ(desktopChannelName(), name);

  // A later start's command reaches the program that serves the channel.
  DesktopCommandChannel channel;
  ASSERT_TRUE(channel.listen(*name));
  QStringList commands;
  channel.setCommandHandler([&](const QString& command) { commands << command; });
  bool sent = false;
  runAsync([&]() -> QCoro::Task<void> {
    // The sender blocks, so it runs while this event loop serves the channel.
    QThread* sender = QThread::create([&] { sent = DesktopCommandSender::send(*name, DesktopMessage::runCommand(QStringLiteral("disconnect"))); });
    sender->start();
    co_await testing::waitUntil([&] { return sender->isFinished(); });
    delete sender;
  });
  EXPECT_TRUE(sent);
  EXPECT_EQ(commands, QStringList{QStringLiteral("disconnect")});
}

// The link a task is made of, read back; then the list itself, under the app's identity.
void expectDisconnectTask(const QString& program) {
  const auto link = makeShellTaskLink(program, QStringLiteral("--command disconnect"), QStringLiteral("Отключить VPN"));
  ASSERT_TRUE(link) << link.error().toStdString();
  wchar_t text[MAX_PATH] = {};
  EXPECT_EQ((*link)->GetArguments(text, MAX_PATH), S_OK);
  EXPECT_EQ(std::wstring(text), L"--command disconnect");
  EXPECT_EQ((*link)->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
  EXPECT_EQ(std::wstring(text), L"C:\\Program Files\\QOR\\qor_client.exe");
  // Wine's shell links keep no properties and it has no destination lists: Windows only.
  if (windows_testing_under_wine()) return;
  Microsoft::WRL::ComPtr<IPropertyStore> properties;
  ASSERT_EQ(link->As(&properties), S_OK);
  PROPVARIANT title;
  ASSERT_EQ(properties->GetValue(PKEY_Title, &title), S_OK);
  EXPECT_EQ(title.vt, VT_LPWSTR);
  if (title.vt == VT_LPWSTR) EXPECT_EQ(QString::fromWCharArray(title.pwszVal), QStringLiteral("Отключить VPN"));
  ::PropVariantClear(&title);
}

TEST(JumpListTasks, TheDisconnectTaskStartsThisProgramWithTheCommand) {
  const QString program = QDir::fromNativeSeparators(QStringLiteral("C:\\Program Files\\QOR\\qor_client.exe"));
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  expectDisconnectTask(program);
  const auto published = JumpListTasks::publish(program);
  if (!windows_testing_under_wine()) EXPECT_TRUE(published) << published.error().toStdString();
  ::CoUninitialize();
  if (windows_testing_under_wine()) return;
  wchar_t* identity = nullptr;
  ASSERT_EQ(::GetCurrentProcessExplicitAppUserModelID(&identity), S_OK);
  EXPECT_EQ(std::wstring(identity), JumpListTasks::kAppUserModelId);
  ::CoTaskMemFree(identity);
}

}  // namespace
}  // namespace qor::client
