import QtQuick
import QOR.Theme

// A thin bar at the right edge of a flickable showing where its content is scrolled to; only there
// when the content is taller than the view.
Rectangle {
    id: indicator

    required property Flickable flickable

    parent: flickable
    visible: flickable.contentHeight > flickable.height
    x: flickable.width - width - 3
    y: flickable.visibleArea.yPosition * flickable.height
    width: 4
    height: flickable.visibleArea.heightRatio * flickable.height
    radius: 2
    color: AppTheme.divider
}
