import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvane

// The window frame: sidebar, header, the scrolling page area and the footer; the sign-in and
// messages sheets, the "提示" alert and the blocking configuration error.
Item {
    id: frame
    objectName: "contentView"

    property LauncherModel model
    readonly property FrameViewModel viewModel: frameModel
    readonly property bool compact: FrameMetrics.compact(width)
    readonly property real sidebarWidth: FrameMetrics.sidebarWidth(width)
    // The width every page lays itself out in.
    readonly property real contentWidth: FrameMetrics.contentWidth(width)
    readonly property int page: frameModel.page
    // The scrolling area that page keys move while the focus is outside any other.
    readonly property Flickable pageArea: pageArea
    readonly property url pageSource: {
        switch (frame.page) {
        case LauncherModel.Rankings: return Qt.resolvedUrl("../Pages/pages/rankings/RankingsView.qml");
        case LauncherModel.Profile: return Qt.resolvedUrl("../Pages/pages/profile/PlayerCenterView.qml");
        case LauncherModel.Quiz: return Qt.resolvedUrl("../Pages/pages/quiz/KnowledgeView.qml");
        case LauncherModel.Career: return Qt.resolvedUrl("../Pages/pages/career/CareerView.qml");
        case LauncherModel.Versions: return Qt.resolvedUrl("../Pages/pages/versions/VersionsView.qml");
        case LauncherModel.Settings: return Qt.resolvedUrl("../Pages/pages/settings/LauncherSettingsView.qml");
        }
        return Qt.resolvedUrl("../Pages/pages/game/GameCenterView.qml");
    }
    property bool startPageLoaded: false

    // A page was put into the page area; `entry` is its sidebar entry.
    signal pageShown(Item entry)

    implicitWidth: FrameMetrics.minimumWidth
    implicitHeight: FrameMetrics.minimumHeight

    FrameViewModel {
        id: frameModel
        model: frame.model
    }
    // The window's first frame is on screen and the model has started: the start page is
    // finished at once.
    Connections {
        id: firstShown
        target: WindowController
        function onShown() {
            firstShown.enabled = false;
            pageLoader.asynchronous = false;
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        // Behind the configuration error nothing takes the keyboard either.
        enabled: !configurationCover.visible

        Rectangle {
            objectName: "sidebar"
            Layout.preferredWidth: frame.sidebarWidth
            Layout.fillHeight: true
            color: Theme.surface
            Sidebar {
                id: sidebar
                anchors.fill: parent
                compact: frame.compact
                frameModel: frameModel
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.divider
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            HeaderBar {
                Layout.fillWidth: true
                Layout.preferredHeight: 60
                frameModel: frameModel
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.divider
            }
            Flickable {
                id: pageArea
                objectName: "pageArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: pageLoader.height + 2 * FrameMetrics.pagePadding
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                readonly property real blockWidth: Math.min(width, FrameMetrics.maximumPageBlock)

                Loader {
                    id: pageLoader
                    objectName: "pageLoader"
                    x: Math.max(0, (pageArea.width - pageArea.blockWidth) / 2) + FrameMetrics.pagePadding
                    y: FrameMetrics.pagePadding
                    width: frame.contentWidth
                    // Only the current page exists; a page left behind loses its state. Pages are
                    // compiled when first shown, and the first one is built after the window's first
                    // frame (the frame shows around an empty page area meanwhile): it starts in the
                    // background and, once that frame is on screen, is finished at once rather than a
                    // slice per frame, which spread it over dozens of frames. Later switches build
                    // the page at once.
                    source: frame.pageSource
                    asynchronous: !frame.startPageLoaded
                    onSourceChanged: pageArea.contentY = 0

                    // The width the page lays itself out in (LauncherContentWidthKey): pages
                    // that read it declare `property real contentWidth`.
                    onLoaded: {
                        frame.handWidth(item);
                        frame.startPageLoaded = true;
                        frame.pageShown(sidebar.entryFor(frame.page));
                    }
                }
            }
            FooterBar {
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                frameModel: frameModel
            }
        }
    }

    // The sign-in sheet, shown while the model asks for it; dismissing it clears the request.
    Sheet {
        id: loginSheet
        objectName: "loginSheet"
        shown: frame.model !== null && frame.model.showLogin
        source: Qt.resolvedUrl("../Pages/pages/login/LoginView.qml")
        onDismissed: if (frame.model) frame.model.showLogin = false
    }

    // The game messages sheet; closed at every sign-in and sign-out.
    Sheet {
        id: messagesSheet
        objectName: "messagesSheet"
        shown: frameModel.messagesOpen
        source: Qt.resolvedUrl("../Pages/pages/messages/GameMessagesView.qml")
        onDismissed: frameModel.messagesOpen = false
    }

    // "提示": the model's notices, verbatim; any dismissal clears the notice.
    AlertDialog {
        id: noticeAlert
        objectName: "noticeAlert"
        title: "提示"
        buttonText: "知道了"
        message: frame.model && frame.model.notice !== null && frame.model.notice !== undefined
            ? frame.model.notice : ""
        onClosed: frameModel.clearNotice()
    }
    Connections {
        target: frame.model
        function onNoticeChanged() { frame.syncNotice() }
    }
    function handWidth(page: var) {
        if (page && ("contentWidth" in page))
            page.contentWidth = Qt.binding(function() { return frame.contentWidth });
    }
    function syncNotice() {
        const present = frame.model !== null && frame.model.notice !== null && frame.model.notice !== undefined;
        if (present && !noticeAlert.opened)
            noticeAlert.open();
        else if (!present && noticeAlert.opened)
            noticeAlert.close();
    }
    Component.onCompleted: syncNotice()
    onModelChanged: syncNotice()

    // The refused configuration: covers everything and offers only to quit.
    Rectangle {
        id: configurationCover
        objectName: "configurationCover"
        anchors.fill: parent
        visible: frame.model !== null && frame.model.configurationError !== null
            && frame.model.configurationError !== undefined
        color: Theme.faded(Theme.background, 0.95)
        z: 100
        onVisibleChanged: if (visible) quitLauncherButton.forceActiveFocus()
        Component.onCompleted: if (visible) quitLauncherButton.forceActiveFocus()

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 80, implicitWidth)
            spacing: 16

            SymbolIcon {
                Layout.alignment: Qt.AlignHCenter
                name: "exclamationmark.triangle"
                size: 30
                color: Theme.textPrimary
            }
            PlainLabel {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: configurationCover.width - 80
                text: configurationCover.visible ? frame.model.configurationError : ""
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            QuietButton {
                id: quitLauncherButton
                objectName: "quitLauncherButton"
                Layout.alignment: Qt.AlignHCenter
                text: "退出启动器"
                onClicked: WindowController.quitController.requestQuit()
            }
        }
    }
}
