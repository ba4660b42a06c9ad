import QtQuick
import QtQuick.Shapes
import QOR.Ui

// A large shield in a status colour on a soft glow.
Item {
    id: glow

    property color tone
    property bool filled: false

    implicitWidth: 112
    implicitHeight: 112

    Shape {
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillGradient: RadialGradient {
                centerX: glow.width / 2
                centerY: glow.height / 2
                centerRadius: glow.width / 2
                focalX: centerX
                focalY: centerY

                GradientStop {
                    position: 0
                    color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, 0.38)
                }
                GradientStop {
                    position: 1
                    color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, 0)
                }
            }

            PathAngleArc {
                centerX: glow.width / 2
                centerY: glow.height / 2
                radiusX: glow.width / 2
                radiusY: glow.height / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 68
        height: 68
        radius: 34
        color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, 0.14)
        border.width: 1
        border.color: Qt.rgba(glow.tone.r, glow.tone.g, glow.tone.b, 0.5)

        Icon {
            anchors.centerIn: parent
            name: glow.filled ? "shield" : "shield-outline"
            size: 36
            color: glow.tone
        }
    }
}
