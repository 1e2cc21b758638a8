#include "PageViewModel.h"

#include <QJSEngine>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQmlProperty>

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
    modelSignals_.attach(model_);
    emit modelChanged();
}

void PageViewModel::componentComplete()
{
    // Declared inside its page: follow that item's life, not QML's ownership, so that a button
    // task can finish after the page is gone without resuming into a freed object.
    if (QObject* page = parent()) {
        pageConnection_ = connect(page, &QObject::destroyed, this, &PageViewModel::pageDestroyed);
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

void PageViewModel::pageDestroyed()
{
    detachFromQml();
    release();
    // Gone with its page, as a child would be, while the page's QML context is still there.
    if (runningTasks_ == 0) {
        disconnect(pageConnection_);
        delete this;
    }
}

void PageViewModel::detachFromQml()
{
    // Bindings on this object read items of the page; the page goes now, this object may stay
    // (a button task runs on). Writing each bound property its own value removes its binding,
    // so nothing of the page is touched when this object goes later.
    if (!qmlEngine(this))
        return;
    const QMetaObject* meta = metaObject();
    for (int index = QObject::staticMetaObject.propertyCount(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        if (!property.isWritable())
            continue;
        QQmlProperty qmlProperty(this, QString::fromLatin1(property.name()));
        qmlProperty.write(qmlProperty.read());
    }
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
