import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QOR.Theme

// A modal sheet that rises from the bottom of the window as soon as it is created: a title, a
// close button and scrolling content, at most a share of the window's height.
Item {
    id: sheet

    property string title
    property real maxHeightRatio: 0.85
    // False while the sheet must not be closed (busy): no close button, no outside press, no Escape.
    property bool closable: true
    default property alias content: column.data

    // The user closed the sheet.
    signal dismissed()
    // The sheet finished rising.
    signal shown()

    function close() {
        popup.close();
    }

    Popup {
        id: popup

        readonly property real headerHeight: 64

        width: Math.min(640, sheet.width)
        height: Math.min(column.implicitHeight + headerHeight + 24, sheet.height * sheet.maxHeightRatio)
        x: (sheet.width - width) / 2
        y: sheet.height - height
        padding: 0
        modal: true
        closePolicy: sheet.closable ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
        Component.onCompleted: open()
        onOpened: sheet.shown()
        onClosed: sheet.dismissed()

        background: Rectangle {
            color: AppTheme.surface
            radius: 20
            border.width: 1
            border.color: AppTheme.divider

            // Square lower corners: the sheet sits on the window's edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 20
                color: AppTheme.surface
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: popup.headerHeight
                Layout.leftMargin: 24
                Layout.rightMargin: 12

                Label {
                    objectName: "sheet.title"
                    text: sheet.title
                    font: AppTheme.title
                    color: AppTheme.onDark
                    Layout.fillWidth: true
                }
                IconButton {
                    objectName: "sheet.close"
                    iconName: "close"
                    tip: "Закрыть"
                    enabled: sheet.closable
                    onClicked: popup.close()
                }
            }

            Flickable {
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 24
                boundsBehavior: Flickable.StopAtBounds
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: column
                    x: 24
                    width: parent.width - 48
                    spacing: 14
                }
            }
        }
    }
}
