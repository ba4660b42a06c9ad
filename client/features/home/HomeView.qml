pragma ComponentBehavior: Bound
import QtQuick
import QOR.Theme
import QOR.Ui
import QOR.Home

// The home page at "/": the hero card, then the no-key, inactive (also expired) or active layout
// chosen by the access binding; the active one follows the connection state. Only the current
// layout exists, and switching is immediate.
Item {
    id: page

    required property HomeViewModel model
    required property bool compact

    readonly property var tones: [AppTheme.primary, AppTheme.warning, AppTheme.error, AppTheme.success]
    readonly property var pillTones: [AppTheme.muted, AppTheme.warning, AppTheme.success, AppTheme.warning]
    readonly property int layout: model.layout

    objectName: "homeView"

    HomeBackdrop {
        anchors.fill: parent
        tone: page.tones[page.model.backdropTone]
    }

    PageColumn {
        anchors.fill: parent
        compact: page.compact

        HeroStatusCard {
            tone: page.tones[page.model.heroTone]
            shieldFilled: page.model.shieldFilled
            pillText: page.model.pillText
            pillTone: page.pillTones[page.model.pill]
            title: page.model.heroTitle
            subtitle: page.model.heroSubtitle
            showsConnect: page.layout !== HomeViewModel.Active && !page.model.offersDisconnect

            ConnectionStatsRow {
                stats: page.model.connectionStats
            }
        }
        // A key that stopped being usable while connected leaves the tunnel running: the way to
        // take it down stays on the page.
        DisconnectButton {
            objectName: "home.disconnect"
            visible: page.layout !== HomeViewModel.Active && page.model.offersDisconnect
            onClicked: page.model.disconnectVpn()
        }

        Repeater {
            model: page.layout === HomeViewModel.NoKey ? 1 : 0

            delegate: NoKeyLayout {
                model: page.model
            }
        }
        Repeater {
            model: page.layout === HomeViewModel.Inactive || page.layout === HomeViewModel.Expired ? 1 : 0

            delegate: InactiveLayout {
                model: page.model
            }
        }
        Repeater {
            model: page.layout === HomeViewModel.Active ? 1 : 0

            delegate: ActiveLayout {
                model: page.model
            }
        }
    }
}
