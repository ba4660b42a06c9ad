import QtQuick
import QOR.Shell

// The frame of the pages at "/", "/profile" and "/settings": the sidebar beside the page on wide
// windows, the bottom bar under it on compact ones.
Item {
    id: shell

    required property ShellViewModel model
    required property bool compact
    // The current page.
    default property alias page: pageArea.data

    Sidebar {
        id: sidebar
        visible: !shell.compact
        model: shell.model
        width: 200
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
    }

    Item {
        id: pageArea
        objectName: "shell.page"
        anchors.top: parent.top
        anchors.left: shell.compact ? parent.left : sidebar.right
        anchors.right: parent.right
        anchors.bottom: shell.compact ? bottomBar.top : parent.bottom
    }

    QorBottomNav {
        id: bottomBar
        visible: shell.compact
        model: shell.model
        height: 64
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
