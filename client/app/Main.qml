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

    // Each page exists only while its route is current, so it is built afresh on every visit.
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
        Repeater {
            model: window.router.routeName === "profile" ? 1 : 0

            delegate: ProfileView {
                anchors.fill: parent
                compact: window.compact
                model: window.profile
                summary: window.profileSummary
                sessions: window.profileSessions
                linkedKeys: window.profileKeys
            }
        }
        Repeater {
            model: window.router.routeName === "settings" ? 1 : 0

            delegate: SettingsView {
                anchors.fill: parent
                model: window.settings
                compact: window.compact
            }
        }
    }

    Repeater {
        model: window.router.routeName === "onboarding-per-app-ios" ? 1 : 0

        delegate: PerAppIosView {
            anchors.fill: parent
            model: window.onboarding
            compact: window.compact
        }
    }
    Repeater {
        model: window.router.routeName === "onboarding-per-app-android" ? 1 : 0

        delegate: PerAppAndroidView {
            anchors.fill: parent
            model: window.onboarding
            compact: window.compact
        }
    }

    // The open sign-in sheet, built when it opens and gone when it closes.
    Repeater {
        model: window.sheets.open === AccessSheets.EnterKey ? 1 : 0

        delegate: EnterKeySheet {
            anchors.fill: parent
            model: window.enterKey
            host: window.sheets
        }
    }
    Repeater {
        model: window.sheets.open === AccessSheets.TelegramLogin ? 1 : 0

        delegate: TgLoginSheet {
            anchors.fill: parent
            model: window.tgLogin
        }
    }
    Repeater {
        model: window.sheets.open === AccessSheets.SwitchKey ? 1 : 0

        delegate: SwitchKeySheet {
            anchors.fill: parent
            model: window.switchKey
        }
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
