#pragma once

#include <QSize>
#include <memory>

#include "app/qor_client_app.h"
#include "client_fixture.h"
#include "ui_driver.h"

namespace qor::client::testing {

// Creates the test program's GUI application (offscreen, software rendering) and starts
// collecting QML warnings; call before anything else creates a Qt application.
void ensureGuiApplication();

// The real application root and its QML over a container wired to the dev backend. Any QML warning
// fails the test; every test saves pictures of what it visits under the build's screenshots folder.
class UiFixture : public ClientFixture {
 protected:
  // The monthly key every UI test's backend is seeded with.
  static inline const QString kCode = QStringLiteral("QOR-TEST-MNTH-KEY2");

  // Starts the GUI application and a backend seeded with seed().
  void SetUp() override;
  // kCode as an active monthly key.
  virtual nlohmann::json seed() const;
  void TearDown() override;

  // Builds the root over the current container and waits for its first frame.
  QCoro::Task<bool> openWindow();
  // Ends the root (the window goes).
  void closeWindow();
  // Resizes the window, lifting its minimum size so narrow layouts can be reached.
  QCoro::Task<void> resize(QSize size);
  // Saves the window as <suite>/<test>-<step>.png; fails the test when it cannot.
  QString screenshot(const QString& step);

  std::unique_ptr<QorClientApp> root;
  std::unique_ptr<UiDriver> ui;
  // Times the root asked the application to end.
  int exitRequests = 0;
};

}  // namespace qor::client::testing
