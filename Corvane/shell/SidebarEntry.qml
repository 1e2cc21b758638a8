import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane

// The sidebar entry of one page: its title and symbol, selected while the page is shown;
// choosing it only sets the model's page. A page tab to assistive technology, checked while its
// page is shown: the tab's own role and state, which Qt Quick tells whenever a screen reader
// asks, over anything declared here. A press on the checked entry leaves it checked.
T.TabButton {
    id: entry
    property int page: LauncherModel.Game
    property FrameViewModel frameModel
    property bool compact: false
    readonly property string title: frameModel ? frameModel.titleOf(page) : ""
    readonly property bool selected: frameModel !== null && frameModel.page === page

    objectName: "nav-" + page
    text: title
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    padding: 0
    Layout.fillWidth: true
    implicitHeight: implicitBackgroundHeight
    implicitWidth: implicitBackgroundWidth
    checked: selected
    onClicked: if (frameModel) frameModel.selectPage(page)

    Accessible.name: title
    // Told also where Qt Quick keeps the button's state to itself (no reader yet).
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.selected: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {}
    background: SidebarButtonBody {
        title: entry.title
        symbol: entry.frameModel ? entry.frameModel.symbolOfPage(entry.page) : ""
        selected: entry.selected
        compact: entry.compact
        lit: !entry.selected && (entry.hovered || entry.pressed)
    }
    FocusRing {
        shown: entry.visualFocus
        spread: 2
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    PlainToolTip {
        visible: entry.hovered && text !== ""
        text: entry.title
    }
}
