import QOR.Theme
import QOR.Ui

// A status pill in one of the page's tones: grey, amber, red, green or blue (in that order).
Pill {
    property int toneIndex: 0

    tone: [AppTheme.muted, AppTheme.warning, AppTheme.error, AppTheme.success, AppTheme.primary][toneIndex]
}
