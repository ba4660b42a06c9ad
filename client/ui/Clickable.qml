import QtQuick

// The base of everything that can be pressed: by pointer, by Space or Enter when it has the
// keyboard focus, and by a screen reader's press action. Carries the accessible role and name.
Item {
    id: control

    property string accessibleName
    readonly property bool hovered: pointer.containsMouse
    readonly property bool down: pointer.pressed

    signal clicked()

    function press() {
        if (control.enabled)
            control.clicked();
    }

    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: control.press()
    Keys.onSpacePressed: control.press()
    Keys.onReturnPressed: control.press()
    Keys.onEnterPressed: control.press()

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.press()
    }
}
