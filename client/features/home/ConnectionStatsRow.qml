import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Home

// What the connection is doing, in the connected card: how long it has been up, then the bytes
// sent and received. Shown only while the agent reports them.
ColumnLayout {
    id: row

    required property ConnectionStatsViewModel stats

    objectName: "connectionStats"
    visible: row.stats.available
    spacing: 4
    Layout.fillWidth: true

    Label {
        objectName: "connectionStats.uptime"
        text: row.stats.uptimeText
        font: AppTheme.label
        color: AppTheme.success
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
    Label {
        objectName: "connectionStats.traffic"
        text: row.stats.trafficText
        font: AppTheme.body
        color: AppTheme.textSecondary
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
}
