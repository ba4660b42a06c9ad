// The app's QML modules are static libraries: these lines link them in and register them.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QOR_ThemePlugin)
Q_IMPORT_QML_PLUGIN(QOR_UiPlugin)
Q_IMPORT_QML_PLUGIN(QOR_AccessPlugin)
Q_IMPORT_QML_PLUGIN(QOR_ShellPlugin)
Q_IMPORT_QML_PLUGIN(QOR_HomePlugin)
Q_IMPORT_QML_PLUGIN(QOR_VpnPlugin)
Q_IMPORT_QML_PLUGIN(QOR_ProfilePlugin)
Q_IMPORT_QML_PLUGIN(QOR_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(QOR_AppPlugin)
