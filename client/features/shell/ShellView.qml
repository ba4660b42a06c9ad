pragma ComponentBehavior: Bound
import QtQuick
import QOR.Shell

// The frame of the pages at "/", "/profile" and "/settings": the sidebar beside the page on wide
// windows, the bottom bar under it on compact ones. Only the navigation in use exists.
Item {
    id: shell

    required property ShellViewModel model
    required property bool compact
    // The current page.
    default property alias page: pageArea.data

    readonly property real sidebarWidth: 200
    readonly property real bottomBarHeight: 64

    Item {
        id: pageArea
        objectName: "shell.page"
        anchors.fill: parent
        anchors.leftMargin: shell.compact ? 0 : shell.sidebarWidth
        anchors.bottomMargin: shell.compact ? shell.bottomBarHeight : 0
    }

    Repeater {
        model: shell.compact ? 0 : 1

        delegate: Sidebar {
            model: shell.model
            width: shell.sidebarWidth
            height: shell.height
        }
    }

    Repeater {
        model: shell.compact ? 1 : 0

        delegate: QorBottomNav {
            model: shell.model
            y: shell.height - height
            width: shell.width
            height: shell.bottomBarHeight
        }
    }
}
