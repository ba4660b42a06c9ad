import QtQuick

// The home page's background: a wash of the state's colour fading down into the page colour.
Rectangle {
    id: backdrop

    property color tone

    gradient: Gradient {
        GradientStop {
            position: 0
            color: Qt.rgba(backdrop.tone.r, backdrop.tone.g, backdrop.tone.b, 0.16)
        }
        GradientStop {
            position: 0.6
            color: Qt.rgba(backdrop.tone.r, backdrop.tone.g, backdrop.tone.b, 0)
        }
    }
}
