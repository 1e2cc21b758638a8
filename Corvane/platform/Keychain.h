#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QCoroTask>

namespace Corvane {

// The one secret item of the launcher: the signed-in session, stored as bytes.
// Implementations run every call asynchronously and never spin a local event loop.
class KeychainItem {
public:
    enum class Status {
        success,  // the call did what it was asked
        notFound, // no item is stored (reading, deleting)
        failure,  // the secret store refused or is not there
    };
    struct ReadResult {
        Status status = Status::failure;
        QByteArray data;
    };

    virtual ~KeychainItem() = default;
    virtual QCoro::Task<ReadResult> read() = 0;
    // Creates the item or replaces its data.
    virtual QCoro::Task<Status> write(QByteArray data) = 0;
    virtual QCoro::Task<Status> remove() = 0;
};

// The item in the desktop's Secret Service (through QtKeychain). Calls are serialised:
// a call waits until the one before it has finished. The plain-text fallback of
// QtKeychain stays off, so a machine without a Secret Service reports failures
// instead of writing the session into a file.
class SecretServiceKeychain final : public QObject, public KeychainItem {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "cn.tolv.Corvane.mac.session";
    static constexpr const char* accountName = "launcher";

    explicit SecretServiceKeychain(QString service = QString::fromLatin1(serviceName),
                                   QString account = QString::fromLatin1(accountName),
                                   QObject* parent = nullptr);

    QCoro::Task<ReadResult> read() override;
    QCoro::Task<Status> write(QByteArray data) override;
    QCoro::Task<Status> remove() override;

signals:
    void released();

private:
    QCoro::Task<> acquire();
    void release();

    QString service_;
    QString account_;
    bool busy_ = false;
};

} // namespace Corvane
