import QtQuick

// A page built from its file while it is shown and gone when it is not. The file is named, not its
// type, so the page is compiled the first time it is shown: pages the first frame does not show
// cost the start-up nothing. `properties` are the page's initial properties; bindings made with
// Qt.binding stay live.
Loader {
    id: loader

    required property url page
    required property bool shown
    property var properties: ({})

    function _follow() {
        if (loader.shown)
            loader.setSource(loader.page, loader.properties);
        else
            loader.source = "";
    }

    onShownChanged: _follow()
    Component.onCompleted: _follow()
}
