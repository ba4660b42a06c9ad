pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QOR.Theme
import QOR.Ui
import QOR.Onboarding

// A full-window guide: a back button, a title, a short introduction and numbered steps.
Rectangle {
    id: guide

    required property OnboardingViewModel model
    required property bool compact
    property string title
    property string intro
    property var steps: []

    color: AppTheme.background

    PageColumn {
        anchors.fill: parent
        compact: guide.compact
        spacing: 18

        TextButton {
            objectName: "guide.back"
            label: "← На главную"
            Layout.leftMargin: -12
            onClicked: guide.model.back()
        }
        Label {
            objectName: "guide.title"
            text: guide.title
            font: AppTheme.title
            color: AppTheme.onDark
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: guide.intro
            font: AppTheme.body
            color: AppTheme.textSecondary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Card {
            spacing: 16

            Repeater {
                model: guide.steps

                delegate: RowLayout {
                    id: step

                    required property string modelData
                    required property int index

                    spacing: 14
                    Layout.fillWidth: true

                    Rectangle {
                        width: 28
                        height: 28
                        radius: 14
                        color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.18)
                        Layout.alignment: Qt.AlignTop

                        Text {
                            anchors.centerIn: parent
                            text: step.index + 1
                            font: AppTheme.label
                            color: AppTheme.primary
                        }
                    }
                    Label {
                        text: step.modelData
                        font: AppTheme.body
                        color: AppTheme.onDark
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
