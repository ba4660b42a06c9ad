import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui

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
    Rectangle {
        implicitHeight: 48
        radius: 12
        color: Qt.darker(AppTheme.surface, 1.25)
        border.width: input.activeFocus ? 1.5 : 1
        border.color: field.error !== "" ? AppTheme.error : input.activeFocus ? AppTheme.primary : AppTheme.divider
        opacity: field.editable ? 1 : 0.6
        Layout.fillWidth: true

        TextInput {
            id: input

            objectName: "codeField"
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            verticalAlignment: TextInput.AlignVCenter
            text: field.code
            enabled: field.editable
            font: AppTheme.mono
            color: AppTheme.onDark
            selectionColor: AppTheme.primary
            selectByMouse: true
            clip: true
            Accessible.name: "Access key, format four characters dash four characters dash four characters"
            onTextEdited: {
                field.edited(input.text);
                // The formatter may keep the code as it was (a refused character): the field then
                // shows the code again, bound as before.
                input.text = Qt.binding(() => field.code);
                input.cursorPosition = input.text.length;
            }
            onAccepted: field.submitted()

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text === ""
                text: "XXXX-XXXX-XXXX"
                font: AppTheme.mono
                color: AppTheme.muted
            }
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
