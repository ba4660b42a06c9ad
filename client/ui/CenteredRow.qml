import QtQuick
import QtQuick.Layouts

// Lays its children out in a row centred across the full width of the enclosing column.
RowLayout {
    default property alias content: row.data

    Layout.fillWidth: true

    Item {
        Layout.fillWidth: true
    }
    RowLayout {
        id: row
        spacing: 8
    }
    Item {
        Layout.fillWidth: true
    }
}
