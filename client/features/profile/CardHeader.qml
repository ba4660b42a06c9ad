import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// A card's title with a refresh button at its right.
RowLayout {
    id: header

    property string title
    property string refreshName

    signal refresh()

    spacing: 8
    Layout.fillWidth: true

    Label {
        text: header.title
        font: AppTheme.subtitle
        color: AppTheme.onDark
        Layout.fillWidth: true
    }
    IconButton {
        objectName: header.refreshName
        iconName: "refresh"
        tip: "Обновить"
        onClicked: header.refresh()
    }
}
