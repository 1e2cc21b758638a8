#include "QuitController.h"

#include <QCoreApplication>
#include <QSessionManager>

QuitController::QuitController(QObject* parent) : QObject(parent)
{
    terminator_ = [] { QCoreApplication::exit(0); };
    quitBound_.setSingleShot(true);
    connect(&quitBound_, &QTimer::timeout, this, &QuitController::endDeferredQuit);
}

QuitController::Decision QuitController::decide(std::optional<Activity> activity)
{
    if (!activity)
        return Decision::terminate;
    switch (*activity) {
    case Activity::installing:
    case Activity::verifying:
    case Activity::launching:
        return Decision::refuse;
    case Activity::authorizing:
    case Activity::downloading:
        return Decision::pauseThenTerminate;
    case Activity::idle:
    case Activity::paused:
        return Decision::terminate;
    }
    return Decision::terminate;
}

void QuitController::setModel(Corvane::LauncherModel* model)
{
    model_ = model;
}

bool QuitController::permitQuit()
{
    const QPointer<Corvane::LauncherModel> model = model_;
    const std::optional<Activity> activity = model ? std::optional(model->activity()) : std::nullopt;
    switch (decide(activity)) {
    case Decision::refuse:
        if (!busyAlertVisible_) {
            busyAlertVisible_ = true;
            emit busyAlertVisibleChanged();
        }
        emit attentionRequested();
        return false;
    case Decision::pauseThenTerminate:
        // Only requests the cancellation; the quit does not wait for the operation to end.
        model->pauseDownload();
        return true;
    case Decision::terminate:
        return true;
    }
    return true;
}

bool QuitController::requestQuit()
{
    if (quitDeferred_)
        return true;
    if (!permitQuit())
        return false;
    const QPointer<Corvane::LauncherModel> model = model_;
    if (model && model->keychainWritePending()) {
        // Ending now could drop the session the keychain is still storing (or leave one it is
        // removing); wait for its answer from the event loop, no longer than a slow Secret
        // Service may take.
        quitDeferred_ = true;
        keychainEnded_ = connect(model, &Corvane::LauncherModel::keychainWritesEnded, this,
                                 &QuitController::endDeferredQuit);
        modelGone_ = connect(model, &QObject::destroyed, this, &QuitController::endDeferredQuit);
        quitBound_.start(model->keychainWriteBound());
        return true;
    }
    if (terminator_)
        terminator_();
    return true;
}

void QuitController::endDeferredQuit()
{
    if (!quitDeferred_)
        return;
    quitDeferred_ = false;
    disconnect(keychainEnded_);
    disconnect(modelGone_);
    quitBound_.stop();
    if (terminator_)
        terminator_();
}

void QuitController::commitData(QSessionManager& manager)
{
    answerLogout([&manager] { manager.cancel(); });
}

void QuitController::answerLogout(const std::function<void()>& cancelLogout)
{
    // At log-out the session manager ends the process itself once we let it.
    if (!permitQuit())
        cancelLogout();
}

void QuitController::dismissBusyAlert()
{
    if (!busyAlertVisible_)
        return;
    busyAlertVisible_ = false;
    emit busyAlertVisibleChanged();
}
