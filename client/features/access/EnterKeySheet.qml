import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Access

// The enter-key sheet: type an access code and redeem it.
BottomSheet {
    id: sheet

    required property EnterKeyViewModel model
    required property AccessSheets host

    objectName: "enterKeySheet"
    title: "Ввести ключ"
    maxHeightRatio: 0.78
    onShown: {
        sheet.model.opened();
        codeField.focusInput();
    }
    onDismissed: sheet.host.close(false)

    RedeemErrorBanner {
        visible: sheet.model.bannerText !== ""
        text: sheet.model.bannerText
        offersPurchase: sheet.model.bannerOffersPurchase
        onBuy: sheet.model.buyThroughTelegram()
    }
    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true

        Label {
            text: "Введите ключ доступа"
            font: AppTheme.subtitle
            color: AppTheme.onDark
        }
        Label {
            text: "Формат XXXX-XXXX-XXXX. Регистр и пробелы не важны."
            font: AppTheme.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    CodeField {
        id: codeField

        code: sheet.model.code
        error: sheet.model.fieldError
        editable: !sheet.model.busy
        onEdited: text => sheet.model.edit(text)
        onSubmitted: sheet.model.submit()
    }
    PrimaryButton {
        objectName: "enterKey.activate"
        label: "Активировать"
        busy: sheet.model.busy
        fullWidth: true
        onClicked: sheet.model.submit()
    }
    Label {
        objectName: "enterKey.hint"
        visible: sheet.model.activatingHint !== ""
        text: sheet.model.activatingHint
        font: AppTheme.small
        color: AppTheme.textSecondary
        Layout.fillWidth: true
    }
    TextButton {
        objectName: "enterKey.noKey"
        label: "Нет ключа?"
        actionable: !sheet.model.busy
    }
}
