#pragma once
// The base of every page's view model: one instance per page instance, and the two kinds of task
// a page runs.
//
// Page task. `load(stop)` runs when the page appears and again each time
// `LauncherModel.accountTaskID` changes; before a new run starts, the previous run's stop source
// is set. A page task passes its token to the blocking calls it makes (so requests are
// cancelled) and checks it after every await; it never passes it to a model operation it awaits,
// which runs on whatever happens to the page.
//
// Button tasks. `startTask` runs a coroutine that outlives the page: it keeps writing into this
// view model, which stays alive until its last task (page or button) has ended. Nobody deletes
// a page view model directly: the page's going away calls `release()`, and the object deletes
// itself (deleteLater) once it is released and idle. In QML the view model is declared inside
// its page's root item; at completion it leaves QML's ownership, watches that item and appears.
//
// Busy flows. Pages guard their loads and actions with their own busy flag: an operation asked
// for while another runs returns at once. A keyed reload that finds the flag held by a flow of
// the previous account is not lost: `beginBusy()` remembers it, and `endBusy()` runs it.
#include <functional>
#include <stop_token>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include "ModelSignals.h"
#include "model/LauncherModel.h"

class PageViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit PageViewModel(QObject* parent = nullptr);
    ~PageViewModel() override;

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);

    // The page is on screen: runs the page task (once; later runs follow the key).
    Q_INVOKABLE void appear();
    // The page went away: stops the page task; the object deletes itself once no task runs.
    Q_INVOKABLE void release();
    bool released() const { return released_; }
    bool appeared() const { return appeared_; }

    // Tasks of this view model that have not ended yet (page and button tasks).
    int runningTasks() const { return runningTasks_; }

    bool busy() const { return busy_; }

    // The key the current page task was started for.
    const QString& taskKey() const { return taskKey_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void modelChanged();
    void busyChanged();

protected:
    // The page's own load; the default loads nothing.
    virtual QCoro::Task<> load(std::stop_token stop);
    // The key changed, before the new load starts: pages close their account-bound sheets here.
    virtual void accountChanged() {}

    // Runs a task started by a button: it keeps this object alive until it ends. Exceptions
    // that escape it (a cancellation) end it quietly.
    void startTask(std::function<QCoro::Task<>()> body);

    // Stops the running page task and starts a new one for the current key.
    void reload();

    // The page's busy flag. beginBusy() returns false while it is held; `reloadWhenDone` then
    // remembers a keyed reload that endBusy() runs once the flow that holds it has ended.
    bool beginBusy(bool reloadWhenDone = false);
    void endBusy();

    // True while `stop` is not set, the model is there and this view model is still shown.
    bool current(const std::stop_token& stop) const;

    // Keeps `slot` connected to `signal` of whichever model this view model is given; the
    // connections are made before `modelChanged` is emitted.
    template <typename Signal, typename Receiver, typename Slot>
    void followModel(Signal signal, Receiver* receiver, Slot slot)
    {
        modelSignals_.follow(signal, receiver, slot);
    }

private:
    void pageDestroyed();
    void detachFromQml();
    void launch(std::function<QCoro::Task<>()> body);
    void taskEnded();
    void keyChanged();
    static QCoro::Task<> drive(PageViewModel* self, std::function<QCoro::Task<>()> body);

    QPointer<Corvane::LauncherModel> model_;
    QMetaObject::Connection keyConnection_;
    QMetaObject::Connection pageConnection_;
    ModelSignals modelSignals_;
    std::stop_source pageStop_;
    QString taskKey_;
    int runningTasks_ = 0;
    bool appeared_ = false;
    bool released_ = false;
    bool busy_ = false;
    bool reloadPending_ = false;
};
