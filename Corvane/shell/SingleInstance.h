#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

// One launcher per user. The first start holds a lock file in the data folder and listens on
// a local socket; a later start finds the lock taken, asks the running launcher to show its
// window and ends (the role the Dock plays on the Mac).
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,   // this process is the launcher
        secondary, // another launcher runs and was asked to show its window
        unreachable, // another launcher holds the lock but does not answer; see problem()
    };

    // folder: where the lock lives (created when missing). serverName: the local socket's
    // name; by default derived from the user and the folder.
    explicit SingleInstance(std::filesystem::path folder, QString serverName = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands over to the running launcher, waiting at most about a second.
    // A folder that cannot be used does not stop the launcher: it then runs without the guard.
    // A primary that cannot listen still runs as the one launcher; problem() then says why a
    // later start cannot reach it.
    Role acquire();

    QString serverName() const { return serverName_; }
    // Whether a later start can ask this launcher to show its window.
    bool listening() const { return server_.isListening(); }
    // Why the guard does not work fully: the primary's failed listen, or, for `unreachable`,
    // which launcher holds the lock. Empty when all is well.
    QString problem() const { return problem_; }

signals:
    // A later start asked this launcher to show its window.
    void activationRequested();

private:
    bool listen();
    bool signalRunning() const;

    std::filesystem::path folder_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    QString problem_;
};
