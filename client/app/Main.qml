pragma ComponentBehavior: Bound
import QtQuick
import QOR.Theme
import QOR.App
import QOR.Ui
import QOR.Shell
import QOR.Home
import QOR.Profile
import QOR.Vpn
import QOR.Onboarding
import QOR.Access

// The application window: the current route's page, framed by the shell or over the whole window,
// and the app-wide message area above it. Pages change without transitions.
Window {
    id: window

    required property AppRouter router
    required property MessageArea messages
    required property ShellViewModel shell
    required property OnboardingViewModel onboarding
    required property AccessSheets sheets
    required property EnterKeyViewModel enterKey
    required property TgLoginViewModel tgLogin
    required property SwitchKeyViewModel switchKey
    required property ProfilePageViewModel profile
    required property AccountSummaryViewModel profileSummary
    required property SessionsViewModel profileSessions
    required property LinkedKeysViewModel profileKeys
    required property HomeViewModel home
    required property SettingsViewModel settings

    readonly property bool compact: Breakpoints.isCompact(width)

    visible: false
    color: AppTheme.background

    // Each page exists only while its route is current, so it is built afresh on every visit. Only
    // the home page, which the first frame shows, is a type of this file; the others are loaded from
    // their files when first shown (see DeferredPage).
    // (A repeater of one, because loaders cannot build this file's bound components in Qt 6.4.)
    ShellView {
        id: shellView
        anchors.fill: parent
        visible: window.router.framed
        model: window.shell
        compact: window.compact

        Repeater {
            model: window.router.routeName === "home" ? 1 : 0

            delegate: HomeView {
                anchors.fill: parent
                model: window.home
                compact: window.compact
            }
        }
        DeferredPage {
            anchors.fill: parent
            shown: window.router.routeName === "profile"
            page: "qrc:/qt/qml/QOR/Profile/ProfileView.qml"
            properties: ({
                compact: Qt.binding(() => window.compact),
                model: window.profile,
                summary: window.profileSummary,
                sessions: window.profileSessions,
                linkedKeys: window.profileKeys
            })
        }
        DeferredPage {
            anchors.fill: parent
            shown: window.router.routeName === "settings"
            page: "qrc:/qt/qml/QOR/Vpn/SettingsView.qml"
            properties: ({
                model: window.settings,
                compact: Qt.binding(() => window.compact)
            })
        }
    }

    DeferredPage {
        anchors.fill: parent
        shown: window.router.routeName === "onboarding-per-app-ios"
        page: "qrc:/qt/qml/QOR/Onboarding/PerAppIosView.qml"
        properties: ({
            model: window.onboarding,
            compact: Qt.binding(() => window.compact)
        })
    }
    DeferredPage {
        anchors.fill: parent
        shown: window.router.routeName === "onboarding-per-app-android"
        page: "qrc:/qt/qml/QOR/Onboarding/PerAppAndroidView.qml"
        properties: ({
            model: window.onboarding,
            compact: Qt.binding(() => window.compact)
        })
    }

    // The open sign-in sheet, built when it opens and gone when it closes.
    DeferredPage {
        anchors.fill: parent
        shown: window.sheets.open === AccessSheets.EnterKey
        page: "qrc:/qt/qml/QOR/Access/EnterKeySheet.qml"
        properties: ({
            model: window.enterKey,
            host: window.sheets
        })
    }
    DeferredPage {
        anchors.fill: parent
        shown: window.sheets.open === AccessSheets.TelegramLogin
        page: "qrc:/qt/qml/QOR/Access/TgLoginSheet.qml"
        properties: ({
            model: window.tgLogin
        })
    }
    DeferredPage {
        anchors.fill: parent
        shown: window.sheets.open === AccessSheets.SwitchKey
        page: "qrc:/qt/qml/QOR/Access/SwitchKeySheet.qml"
        properties: ({
            model: window.switchKey
        })
    }

    SnackBar {
        // Where the page starts, right of the sidebar.
        readonly property real pageLeft: window.router.framed && !window.compact ? shellView.sidebarWidth : 0

        // Over the sheets and dialogs too: their copy buttons report here.
        z: 10
        area: window.messages
        width: Math.min(560, window.width - pageLeft - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        // Centred over the page, above the bottom bar.
        anchors.horizontalCenterOffset: pageLeft / 2
        anchors.bottom: parent.bottom
        anchors.bottomMargin: (window.router.framed && window.compact ? shellView.bottomBarHeight : 0) + 16
    }
}
