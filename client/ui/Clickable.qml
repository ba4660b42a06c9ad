import QtQuick
import QOR.Theme

// The base of everything that can be pressed: by pointer, by Space or Enter when it has the
// keyboard focus, and by a screen reader's press action. Carries the accessible role and name,
// and the focus ring that shows where the keyboard is.
Item {
    id: control

    property string accessibleName
    // The corner radius of the control's own shape, which the ring follows a few pixels outside.
    property real focusRadius: 12
    // How far outside the control the ring is drawn (negative: inside, for controls at an edge).
    property real focusOffset: 3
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

    // Whatever gave the focus (Tab, a click, the code), the ring shows while the control has it.
    Rectangle {
        objectName: control.objectName !== "" ? control.objectName + ".focusRing" : ""
        visible: control.activeFocus
        z: 100
        anchors.fill: parent
        anchors.margins: -control.focusOffset
        radius: Math.max(0, control.focusRadius + control.focusOffset)
        color: "transparent"
        border.width: 2
        border.color: AppTheme.secondary
        Accessible.ignored: true
    }
}
