import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// The line at the foot of the home page.
Label {
    objectName: "homeTagline"
    text: "Безопасное соединение и защита данных. QOR VPN активирует подключение, когда есть активный доступ."
    font: AppTheme.small
    color: AppTheme.textSecondary
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    Layout.fillWidth: true
    Layout.topMargin: 8
}
