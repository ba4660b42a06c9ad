import QtQuick
import QtQuick.Shapes
import QOR.Theme

// One icon of the app's set, drawn as a vector outline in one colour.
Item {
    id: icon

    property string name
    property color color: AppTheme.onDark
    property real size: 24

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            fillColor: icon.color
            strokeColor: "transparent"
            strokeWidth: 0
            fillRule: ShapePath.WindingFill

            PathSvg {
                path: IconPaths.paths[icon.name] ?? ""
            }
        }
    }
}
