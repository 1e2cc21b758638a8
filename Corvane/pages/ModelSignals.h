#pragma once
// The model signals a view model follows: named once, connected again whenever the view model
// is pointed at another model (the connections to the previous one are dropped).
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "model/LauncherModel.h"

class ModelSignals {
public:
    // Keeps `slot` (run in `receiver`'s context) connected to `signal` of the current model.
    template <typename Signal, typename Receiver, typename Slot>
    void follow(Signal signal, Receiver* receiver, Slot slot)
    {
        makers_.push_back([signal, receiver, slot](Corvane::LauncherModel* model) {
            return QObject::connect(model, signal, receiver, slot);
        });
        if (model_)
            connections_.push_back(makers_.back()(model_));
    }

    void attach(Corvane::LauncherModel* model)
    {
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
        connections_.clear();
        model_ = model;
        if (model_)
            for (const auto& make : makers_)
                connections_.push_back(make(model_));
    }

private:
    std::vector<std::function<QMetaObject::Connection(Corvane::LauncherModel*)>> makers_;
    std::vector<QMetaObject::Connection> connections_;
    QPointer<Corvane::LauncherModel> model_;
};
