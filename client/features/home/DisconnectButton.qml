import QOR.Theme
import QOR.Ui

// "Отключить": takes the running tunnel down.
SecondaryButton {
    label: "Отключить"
    iconName: "power"
    iconColor: AppTheme.error
    fullWidth: true
    buttonHeight: 52
}
