pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Profile

// The account page at "/profile": the title with sign-out and quit, then the body for the state of
// the device's profile. The sign-out dialog and a key's details open over the whole window.
PageColumn {
    id: page

    required property ProfilePageViewModel model
    required property AccountSummaryViewModel summary
    required property SessionsViewModel sessions
    required property LinkedKeysViewModel linkedKeys

    readonly property int fetch: model.state
    // Nothing on the page is loading any more (the profile, and the lists it shows).
    readonly property bool settled: {
        switch (page.fetch) {
        case ProfilePageViewModel.Loading:
            return false;
        case ProfilePageViewModel.Loaded:
            return page.sessions.state !== SessionsViewModel.Loading
                && page.linkedKeys.state !== LinkedKeysViewModel.Loading;
        case ProfilePageViewModel.TelegramOnly:
            return page.linkedKeys.state !== LinkedKeysViewModel.Loading;
        }
        return true;
    }

    objectName: "profileView"
    Component.onCompleted: page.model.shown()
    Component.onDestruction: page.model.hidden()

    RowLayout {
        spacing: 4
        Layout.fillWidth: true

        Label {
            objectName: "profile.title"
            text: "Доступ"
            font: AppTheme.title
            color: AppTheme.onDark
            Layout.fillWidth: true
        }
        IconButton {
            objectName: "profile.signOut"
            iconName: "logout"
            tip: "Выход из сессии"
            onClicked: page.model.requestSignOut()
        }
        IconButton {
            objectName: "profile.quit"
            iconName: "power"
            tip: "Выход из приложения"
            onClicked: page.model.quit()
        }
    }

    Item {
        visible: page.fetch === ProfilePageViewModel.Loading
        implicitHeight: 160
        Layout.fillWidth: true

        Spinner {
            objectName: "profile.loading"
            anchors.centerIn: parent
            size: 28
            lineWidth: 3
            color: AppTheme.secondary
        }
    }
    ProfileErrorView {
        visible: page.fetch === ProfilePageViewModel.Error
        model: page.model
    }
    NonTgWarningCard {
        visible: page.fetch === ProfilePageViewModel.Loaded && page.model.nonTelegramWarning
        model: page.model
    }
    TelegramLinkCard {
        visible: (page.fetch === ProfilePageViewModel.Loaded || page.fetch === ProfilePageViewModel.TelegramOnly)
                 && page.model.telegramCard
        model: page.model
    }
    NoKeyOnDeviceCard {
        visible: page.fetch === ProfilePageViewModel.TelegramOnly
        model: page.model
    }
    AccountSummaryCard {
        visible: page.fetch === ProfilePageViewModel.Loaded
        model: page.summary
    }
    // Built only with a loaded profile: the device list is read when it is first shown.
    Repeater {
        model: page.fetch === ProfilePageViewModel.Loaded ? 1 : 0

        delegate: SessionsCard {
            model: page.sessions
        }
    }
    Repeater {
        model: page.fetch === ProfilePageViewModel.Loaded || page.fetch === ProfilePageViewModel.TelegramOnly ? 1 : 0

        delegate: LinkedKeysSection {
            model: page.linkedKeys
        }
    }

    // Over the whole window, above the sheets of the page.
    Item {
        parent: page.Window.contentItem
        anchors.fill: parent
        z: 5

        Repeater {
            model: page.model.signOutDialog ? 1 : 0

            delegate: SignOutDialog {
                anchors.fill: parent
                model: page.model
            }
        }
        Repeater {
            model: page.linkedKeys.detailsKey !== "" ? 1 : 0

            delegate: KeyDetailsSheet {
                anchors.fill: parent
                model: page.linkedKeys
            }
        }
    }
}
