#pragma once
#include <QObject>
#include <QtQml/qqml.h>

#include "model/LauncherModel.h"

// The model as QML sees it: its type name, its properties and its enums (LauncherModel.Game,
// LauncherModel.Downloading, ...). Views never create one.
struct LauncherModelForeign {
    Q_GADGET
    QML_FOREIGN(Corvane::LauncherModel)
    QML_NAMED_ELEMENT(LauncherModel)
    QML_UNCREATABLE("The launcher has one model, made at start-up.")
};
