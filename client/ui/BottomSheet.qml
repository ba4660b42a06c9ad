import QtQuick
import QtQml
import QtQuick.Layouts
import QOR.Theme

// A modal sheet at the bottom of the window, open for as long as it exists: a title, a close
// button and scrolling content, at most a share of the window's height. The page behind is dimmed
// and takes no input.
FocusScope {
    id: sheet

    property string title
    property real maxHeightRatio: 0.85
    // False while the sheet must not be closed (busy): no close button, no outside press, no Escape.
    property bool closable: true
    default property alias content: column.data

    // The user closed the sheet.
    signal dismissed()
    // The sheet is on screen.
    signal shown()

    function dismiss() {
        if (sheet.closable)
            sheet.dismissed();
    }

    focus: true
    Keys.onEscapePressed: sheet.dismiss()
    Component.onCompleted: sheet.forceActiveFocus()

    // Told once the sheet has been laid out and drawn.
    Timer {
        running: true
        interval: 0
        onTriggered: sheet.shown()
    }

    // The dimmed page: a press there closes the sheet.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)

        MouseArea {
            objectName: "sheet.scrim"
            anchors.fill: parent
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Закрыть"
            Accessible.onPressAction: sheet.dismiss()
            onClicked: sheet.dismiss()
        }
    }

    Rectangle {
        id: panel

        readonly property real headerHeight: 64

        width: Math.min(640, sheet.width)
        height: Math.min(column.implicitHeight + headerHeight + 24, sheet.height * sheet.maxHeightRatio)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        color: AppTheme.surface
        radius: 20
        border.width: 1
        border.color: AppTheme.divider

        // Presses on the sheet stay on the sheet.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
        }

        // Square lower corners: the sheet sits on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: AppTheme.surface
        }

        RowLayout {
            id: header
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: panel.headerHeight
            anchors.leftMargin: 24
            anchors.rightMargin: 12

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
                onClicked: sheet.dismiss()
            }
        }

        Flickable {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                x: 24
                width: body.width - 48
                spacing: 14
            }

            ScrollIndicator {
                flickable: body
            }
        }
    }
}
