#pragma once
// The messages sheet: shows the dashboard's "messageSummary" live and marks every message read
// with the largest identifier. The list is never loaded here; it follows the model's dashboard.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QVariantList>

#include "PageViewModel.h"
#include "model/DashboardMembers.h"

class GameMessagesViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString subtitle READ subtitle NOTIFY contentChanged)
    Q_PROPERTY(QVariantList messages READ messagesValue NOTIFY contentChanged)
    Q_PROPERTY(bool showEmptyState READ showEmptyState NOTIFY contentChanged)
    Q_PROPERTY(bool markAvailable READ markAvailable NOTIFY contentChanged)
    // The sheet's own failure, else the dashboard's; empty when there is none.
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY contentChanged)

public:
    static constexpr const char* markReadRoute = "/wp-json/tarvo/v1/launcher/platform-messages/read";

    explicit GameMessagesViewModel(QObject* parent = nullptr);

    std::int64_t unreadCount() const;
    std::vector<Corvane::Dashboard::PlatformMessage> messages() const;
    // The identifier the mark button sends: the largest one, when the button is offered.
    std::optional<std::int64_t> markMessageID() const;

    QString subtitle() const;
    QVariantList messagesValue() const;
    bool showEmptyState() const;
    bool markAvailable() const { return markMessageID().has_value(); }
    QString errorLine() const;
    const std::optional<QString>& error() const { return error_; }

    // The rules, as pure functions of the dashboard.
    static QString subtitle(std::int64_t unread);
    static std::optional<std::int64_t> markMessageID(const LauncherKit::JSONObject& dashboard);

    // "刷新": refreshes the dashboard, nothing else.
    Q_INVOKABLE void refresh();
    // "全部标为已读".
    Q_INVOKABLE void markAllRead();
    // Sends `messageId` as read, then refreshes the dashboard; returns at once.
    void markRead(std::int64_t messageId);

signals:
    void contentChanged();

private:
    QCoro::Task<> markReadTask(std::int64_t messageId);
    QCoro::Task<> refreshTask();
    void setError(std::optional<QString> text);

    std::optional<QString> error_;
};
