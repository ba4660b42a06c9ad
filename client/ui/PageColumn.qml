import QtQuick
import QtQuick.Layouts

// A page's scrolling content: a column at most 520 pixels wide, centred, inside the page inset
// (16, 12, 16, 16 on compact windows, else 28 on every side).
Flickable {
    id: page

    property bool compact: false
    default property alias content: column.data
    property alias spacing: column.spacing

    readonly property real maxContentWidth: 520
    readonly property real insetLeft: compact ? 16 : 28
    readonly property real insetTop: compact ? 12 : 28
    readonly property real insetRight: compact ? 16 : 28
    readonly property real insetBottom: compact ? 16 : 28

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + insetTop + insetBottom
    boundsBehavior: Flickable.StopAtBounds

    ColumnLayout {
        id: column
        width: Math.min(page.maxContentWidth, page.width - page.insetLeft - page.insetRight)
        x: page.insetLeft + (page.width - page.insetLeft - page.insetRight - width) / 2
        y: page.insetTop
        spacing: 16
    }

    ScrollIndicator {
        flickable: page
    }
}
