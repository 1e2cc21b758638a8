import QtQuick
import Corvane.Pages

// The alert of a session conflict: "取消" or "接管并登录", the default answer (Return); Escape
// or "取消" declines.
ConfirmDialog {
    signal takeoverChosen()

    title: "账号已在其他设备登录"
    message: "继续后，原设备的启动器会话将失效。"
    actionText: "接管并登录"
    actionFirst: false
    actionIsDefault: true
    preferredWidth: 360
    actionObjectName: "takeoverConfirmButton"
    cancelObjectName: "takeoverCancelButton"
    onAccepted: takeoverChosen()
}
