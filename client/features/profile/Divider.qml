import QtQuick
import QtQuick.Layouts
import QOR.Theme

// The thin line between the rows of a list.
Rectangle {
    implicitHeight: 1
    color: AppTheme.divider
    Layout.fillWidth: true
}
