import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// The card at the top of the home page: glowing status icon, pill, title, subtitle and, when asked
// for, a "Подключиться" button without an action.
Card {
    id: hero

    property color tone
    property bool shieldFilled: false
    property string pillText
    property color pillTone
    property string title
    property string subtitle
    property bool showsConnect: false

    objectName: "hero"
    verticalPadding: 24
    spacing: 14

    GlowingShield {
        tone: hero.tone
        filled: hero.shieldFilled
        Layout.alignment: Qt.AlignHCenter
    }
    Pill {
        objectName: "hero.pill"
        text: hero.pillText
        tone: hero.pillTone
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        objectName: "hero.title"
        text: hero.title
        font: AppTheme.title
        color: AppTheme.onDark
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "hero.subtitle"
        text: hero.subtitle
        font: AppTheme.body
        color: AppTheme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    PrimaryButton {
        objectName: "hero.connect"
        visible: hero.showsConnect
        label: "Подключиться"
        actionable: false
        fullWidth: true
        Layout.topMargin: 4
    }
}
