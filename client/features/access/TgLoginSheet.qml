import QOR.Ui
import QOR.Access

// The Telegram login sheet. Closing it does not cancel a login under way: that one may still
// finish in the background.
BottomSheet {
    id: sheet

    required property TgLoginViewModel model

    objectName: "tgLoginSheet"
    title: "Войти через Telegram"
    maxHeightRatio: 0.85
    onShown: sheet.model.opened()
    onDismissed: sheet.model.close()

    TelegramLoginTab {
        model: sheet.model
    }
}
