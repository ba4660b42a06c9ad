import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// A settings section: a title, an optional subtitle and the section's control.
Card {
    id: card

    property string title
    property string subtitle
    default property alias control: body.data

    spacing: 6

    Label {
        text: card.title
        font: AppTheme.subtitle
        color: AppTheme.onDark
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        visible: card.subtitle !== ""
        text: card.subtitle
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    ColumnLayout {
        id: body
        spacing: 10
        Layout.fillWidth: true
        Layout.topMargin: 8
    }
}
