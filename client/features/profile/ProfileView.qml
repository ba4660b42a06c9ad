import QOR.Theme
import QOR.Ui

// The account page at "/profile".
PageColumn {
    id: page

    objectName: "profileView"

    Label {
        objectName: "profile.title"
        text: "Доступ"
        font: AppTheme.title
        color: AppTheme.onDark
    }
}
