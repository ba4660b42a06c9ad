#pragma once

#include <QtGlobal>

// The desktop app's application object. Windows's tray icon is Qt's QSystemTrayIcon, which needs
// widgets; on Linux the tray speaks D-Bus itself, so the app runs on a QGuiApplication and never
// loads the widgets library.
#ifdef Q_OS_WIN
#include <QApplication>
#else
#include <QGuiApplication>
#endif

namespace qor::client {

#ifdef Q_OS_WIN
using Application = QApplication;
#else
using Application = QGuiApplication;
#endif

}  // namespace qor::client
