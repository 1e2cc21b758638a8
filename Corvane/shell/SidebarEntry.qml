import QtQuick
import Corvane

// The sidebar entry of one page: its title and symbol, selected while the page is shown;
// choosing it only sets the model's page.
SidebarButton {
    id: entry
    property int page: LauncherModel.Game
    property FrameViewModel frameModel

    objectName: "nav-" + page
    title: frameModel ? frameModel.titleOf(page) : ""
    symbol: frameModel ? frameModel.symbolOfPage(page) : ""
    selected: frameModel !== null && frameModel.page === page
    onClicked: if (frameModel) frameModel.selectPage(page)
}
