#pragma once
// The quiz history sheet: the player's recent papers and the wrong-answer review of one of
// them. Results are dropped when the account key changed while a load ran.
#include <optional>
#include <stop_token>
#include <vector>

#include <QQuickTextDocument>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"

class QuizHistoryViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // Rows for the list: title, time, submitted, scoreLine, rewardLine, attemptId.
    Q_PROPERTY(QVariantList history READ historyValue NOTIFY historyChanged)
    // In review mode while set; items: stem, explanation, options (label, icon, tone, selected).
    Q_PROPERTY(bool reviewMode READ reviewMode NOTIFY wrongChanged)
    Q_PROPERTY(QVariantList reviewItems READ reviewItemsValue NOTIFY wrongChanged)
    // null, or the error line.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)

public:
    explicit QuizHistoryViewModel(QObject* parent = nullptr);

    static QVariantMap historyRow(const LauncherKit::JSONObject& row);
    static QVariantMap reviewItem(const LauncherKit::JSONObject& item);

    const std::vector<LauncherKit::JSONObject>& history() const { return history_; }
    const std::optional<std::vector<LauncherKit::JSONObject>>& wrong() const { return wrong_; }
    const std::optional<QString>& error() const { return error_; }
    bool reviewMode() const { return wrong_.has_value(); }
    QVariantList historyValue() const;
    QVariantList reviewItemsValue() const;
    QVariant errorValue() const { return error_ ? QVariant(*error_) : QVariant::fromValue(nullptr); }

    Q_INVOKABLE void refresh();                       // "刷新"
    Q_INVOKABLE void review(const QString& attempt); // "错题回顾"
    Q_INVOKABLE void backToList();                   // "返回列表"
    // Extra space between the lines of a text edit's document (the explanation's 5 points).
    Q_INVOKABLE static void spaceLines(QQuickTextDocument* document, qreal spacing);

    // Without an attempt the paper list, with one that paper's review.
    QCoro::Task<> loadHistory(std::optional<QString> attempt, std::stop_token stop = {});

signals:
    void historyChanged();
    void wrongChanged();
    void errorChanged();

protected:
    // Loads the list once, when the sheet appears.
    QCoro::Task<> load(std::stop_token stop) override;

private:
    void setError(std::optional<QString> value);

    std::vector<LauncherKit::JSONObject> history_;
    std::optional<std::vector<LauncherKit::JSONObject>> wrong_;
    std::optional<QString> error_;
    bool loadedOnce_ = false;
};
