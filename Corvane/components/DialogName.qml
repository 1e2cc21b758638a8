import QtQuick

// Names a popup's own item for assistive technology. A popup is one dialog there, but its item
// is made by Qt Quick Controls and cannot carry `Accessible` in QML: this writes the name and
// description onto it whenever they change.
QtObject {
    property Item target
    property string name
    property string description

    function apply() {
        if (!target)
            return;
        target.Accessible.name = name;
        target.Accessible.description = description;
    }
    onTargetChanged: apply()
    onNameChanged: apply()
    onDescriptionChanged: apply()
    Component.onCompleted: apply()
}
