pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Access

// The key-switch sheet: move the session to another key of the account, or add a code and move to
// its key. It cannot be closed while it is busy.
BottomSheet {
    id: sheet

    required property SwitchKeyViewModel model

    objectName: "switchKeySheet"
    title: "Сменить ключ"
    maxHeightRatio: 0.85
    closable: !sheet.model.busy
    onShown: sheet.model.opened()
    onDismissed: sheet.model.dismiss()

    RedeemErrorBanner {
        visible: sheet.model.bannerText !== ""
        text: sheet.model.bannerText
        offersPurchase: sheet.model.bannerOffersPurchase
        onBuy: sheet.model.buyThroughTelegram()
    }
    Rectangle {
        objectName: "switchKey.error"
        visible: sheet.model.switchError !== ""
        radius: 12
        color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(AppTheme.error.r, AppTheme.error.g, AppTheme.error.b, 0.5)
        implicitHeight: errorText.implicitHeight + 24
        Layout.fillWidth: true

        Label {
            id: errorText
            objectName: "switchKey.errorText"
            x: 14
            y: 12
            width: parent.width - 28
            text: sheet.model.switchError
            font: AppTheme.body
            color: AppTheme.onDark
            wrapMode: Text.Wrap
        }
    }

    Label {
        text: "Доступные ключи"
        font: AppTheme.subtitle
        color: AppTheme.onDark
    }
    Repeater {
        model: sheet.model.listState === SwitchKeyViewModel.Loading ? 2 : 0

        delegate: Rectangle {
            objectName: "switchKey.placeholder"
            implicitHeight: 64
            radius: 12
            color: Qt.lighter(AppTheme.background, 1.1)
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "switchKey.listError"
        visible: sheet.model.listState === SwitchKeyViewModel.Error
        text: "Не удалось загрузить список ключей. Проверьте интернет."
        font: AppTheme.body
        color: AppTheme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "switchKey.empty"
        visible: sheet.model.listState === SwitchKeyViewModel.Loaded && sheet.model.keys.length === 0
        text: "Нет ключей, доступных для переключения на этом устройстве."
        font: AppTheme.body
        color: AppTheme.textSecondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Repeater {
        model: sheet.model.keys

        delegate: SwitchKeyCard {
            required property var modelData

            objectName: "switchKey.key." + modelData.id
            title: modelData.title
            subtitle: modelData.subtitle
            current: modelData.current
            switching: sheet.model.switchingKey === modelData.id
            enabled: !sheet.model.busy
            onClicked: sheet.model.choose(modelData.id)
        }
    }

    TextButton {
        objectName: "switchKey.addToggle"
        visible: !sheet.model.addExpanded
        label: "Добавить ключ"
        actionable: !sheet.model.busy
        onClicked: sheet.model.setAddExpanded(true)
    }
    ColumnLayout {
        visible: sheet.model.addExpanded
        spacing: 12
        Layout.fillWidth: true
        Layout.topMargin: 6

        Label {
            text: "Введите код ключа"
            font: AppTheme.subtitle
            color: AppTheme.onDark
        }
        Label {
            text: "Если ключ уже активирован на этом устройстве, он уже в списке выше."
            font: AppTheme.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        CodeField {
            code: sheet.model.code
            editable: !sheet.model.busy
            onEdited: text => sheet.model.edit(text)
            onSubmitted: sheet.model.add()
        }
        PrimaryButton {
            objectName: "switchKey.add"
            label: "Добавить"
            busyLabel: "Добавляем…"
            busy: sheet.model.busy
            fullWidth: true
            onClicked: sheet.model.add()
        }
        TextButton {
            objectName: "switchKey.addCancel"
            label: "Отмена"
            actionable: !sheet.model.busy
            onClicked: sheet.model.setAddExpanded(false)
        }
    }
}
