#include "PageViewModel.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <LauncherKit/Cancellation.h>

PageViewModel::PageViewModel(QObject* parent) : QObject(parent) {}

PageViewModel::~PageViewModel()
{
    pageStop_.request_stop();
}

void PageViewModel::setModel(Corvane::LauncherModel* model)
{
    if (model_ == model)
        return;
    disconnect(keyConnection_);
    model_ = model;
    if (model_)
        keyConnection_ = connect(model_, &Corvane::LauncherModel::accountTaskIDChanged, this, &PageViewModel::keyChanged);
    emit modelChanged();
}

void PageViewModel::componentComplete()
{
    // Declared inside its page: follow that item's life, not QML's ownership, so that a button
    // task can finish after the page is gone without resuming into a freed object.
    if (QObject* page = parent()) {
        pageConnection_ = connect(page, &QObject::destroyed, this, &PageViewModel::release);
        setParent(nullptr);
        QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    }
    appear();
}

void PageViewModel::appear()
{
    if (appeared_ || released_)
        return;
    appeared_ = true;
    reload();
}

void PageViewModel::release()
{
    if (released_)
        return;
    released_ = true;
    disconnect(keyConnection_);
    disconnect(pageConnection_);
    pageStop_.request_stop();
    if (runningTasks_ == 0)
        deleteLater();
}

QCoro::Task<> PageViewModel::load(std::stop_token)
{
    co_return;
}

void PageViewModel::keyChanged()
{
    if (!appeared_ || released_ || !model_ || model_->accountTaskID() == taskKey_)
        return;
    accountChanged();
    reload();
}

void PageViewModel::reload()
{
    if (!appeared_ || released_ || !model_)
        return;
    pageStop_.request_stop();
    pageStop_ = std::stop_source();
    taskKey_ = model_->accountTaskID();
    const std::stop_token stop = pageStop_.get_token();
    launch([this, stop] { return load(stop); });
}

void PageViewModel::startTask(std::function<QCoro::Task<>()> body)
{
    launch(std::move(body));
}

void PageViewModel::launch(std::function<QCoro::Task<>()> body)
{
    ++runningTasks_;
    drive(this, std::move(body));
}

// The body lives in this frame until the task ends (a lambda coroutine's captures would not).
QCoro::Task<> PageViewModel::drive(PageViewModel* self, std::function<QCoro::Task<>()> body)
{
    try {
        QCoro::Task<> task = body();
        co_await task;
    } catch (const LauncherKit::OperationCancelled&) {
    } catch (...) {
        // A task reports its own failures; nothing that escapes may take the window down.
    }
    self->taskEnded();
}

void PageViewModel::taskEnded()
{
    --runningTasks_;
    if (released_ && runningTasks_ == 0)
        deleteLater();
}

bool PageViewModel::beginBusy(bool reloadWhenDone)
{
    if (busy_) {
        if (reloadWhenDone)
            reloadPending_ = true;
        return false;
    }
    busy_ = true;
    emit busyChanged();
    return true;
}

void PageViewModel::endBusy()
{
    if (!busy_)
        return;
    busy_ = false;
    emit busyChanged();
    if (reloadPending_) {
        reloadPending_ = false;
        reload();
    }
}

bool PageViewModel::current(const std::stop_token& stop) const
{
    return !stop.stop_requested() && model_ && !released_;
}
