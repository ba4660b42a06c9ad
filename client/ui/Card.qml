import QtQuick
import QtQuick.Layouts
import QOR.Theme

// A surface-coloured card with a thin divider border; its children are laid out in a column.
Rectangle {
    id: card

    default property alias content: column.data
    property real horizontalPadding: 20
    property real verticalPadding: 18
    property alias spacing: column.spacing

    color: AppTheme.surface
    radius: 14
    border.width: 1
    border.color: AppTheme.divider
    implicitWidth: column.implicitWidth + 2 * horizontalPadding
    implicitHeight: column.implicitHeight + 2 * verticalPadding
    Layout.fillWidth: true

    ColumnLayout {
        id: column
        x: card.horizontalPadding
        y: card.verticalPadding
        width: card.width - 2 * card.horizontalPadding
        spacing: 12
    }
}
