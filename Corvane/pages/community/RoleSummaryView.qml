import QtQuick
import QtQuick.Layouts

// Stand-in until the role summary lands.
Item {
    Layout.fillWidth: true
    implicitHeight: 0
}
