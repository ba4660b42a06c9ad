import QtQuick

// Text that screen readers read out.
Text {
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
