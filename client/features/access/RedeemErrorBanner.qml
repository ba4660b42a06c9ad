import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

// Why the redeem failed; for a key that is gone or taken, the way to buy a new one.
Rectangle {
    id: banner

    property string text
    property bool offersPurchase: false

    signal buy()

    objectName: "redeemBanner"
    radius: 12
    color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.1)
    border.width: 1
    border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.45)
    implicitHeight: column.implicitHeight + 28
    Layout.fillWidth: true

    ColumnLayout {
        id: column
        x: 16
        y: 14
        width: banner.width - 32
        spacing: 10

        Label {
            objectName: "redeemBanner.text"
            text: banner.text
            font: AppTheme.body
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        SecondaryButton {
            objectName: "redeemBanner.buy"
            visible: banner.offersPurchase
            label: "Купить через Telegram"
            iconName: "telegram"
            iconColor: AppTheme.secondary
            buttonHeight: 40
            onClicked: banner.buy()
        }
    }
}
