import QtQuick
import QtQuick.Shapes
import QOR.Theme

// A small turning arc for work in progress.
Item {
    id: spinner

    property color color: AppTheme.onDark
    property real size: 18
    property real lineWidth: 2

    implicitWidth: size
    implicitHeight: size
    // The text beside it says what is in progress.
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: spinner.size / 2
            startY: spinner.lineWidth / 2

            PathArc {
                x: spinner.lineWidth / 2
                y: spinner.size / 2
                radiusX: (spinner.size - spinner.lineWidth) / 2
                radiusY: (spinner.size - spinner.lineWidth) / 2
                useLargeArc: true
            }
        }
    }

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible
    }
}
