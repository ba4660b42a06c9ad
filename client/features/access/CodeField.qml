import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QOR.Theme

// The access-code field: capitals in a monospaced font, grouped by four as typed; Enter submits.
ColumnLayout {
    id: field

    property string code
    property string error
    property bool editable: true

    signal edited(string text)
    signal submitted()

    function focusInput() {
        input.forceActiveFocus();
    }

    spacing: 6
    Layout.fillWidth: true

    Label {
        text: "Ключ доступа"
        font: AppTheme.small
        color: AppTheme.textSecondary
    }
    TextField {
        id: input

        objectName: "codeField"
        text: field.code
        enabled: field.editable
        placeholderText: "XXXX-XXXX-XXXX"
        placeholderTextColor: AppTheme.muted
        font: AppTheme.mono
        color: AppTheme.onDark
        selectByMouse: true
        Accessible.name: "Access key, format four characters dash four characters dash four characters"
        Layout.fillWidth: true
        implicitHeight: 48
        leftPadding: 14
        onTextEdited: {
            field.edited(input.text);
            input.cursorPosition = input.text.length;
        }
        onAccepted: field.submitted()

        background: Rectangle {
            radius: 12
            color: Qt.darker(AppTheme.surface, 1.25)
            border.width: input.activeFocus ? 1.5 : 1
            border.color: field.error !== "" ? AppTheme.error : input.activeFocus ? AppTheme.primary : AppTheme.divider
        }
    }
    Label {
        objectName: "codeField.error"
        visible: field.error !== ""
        text: field.error
        font: AppTheme.small
        color: AppTheme.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
