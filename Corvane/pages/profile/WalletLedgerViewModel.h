#pragma once
// The earned-voucher ledger sheet: pages of the last 72 hours behind the server's cursor. The
// server books and sums every amount; the sheet checks each page's shape and that later pages
// belong to the same window, epoch and revision, and formats what it shows.
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"

// The accepted rows, in the order received. Later pages are appended; only emptying the list
// resets it, so the rows already shown keep their delegates while the list grows.
class WalletLedgerEntries : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { TitleRole = Qt::UserRole + 1, TimeRole, AmountRole, AmountHelpRole, IncomeRole, BalanceRole, BalanceHelpRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(const std::vector<LauncherKit::JSONObject>& rows);
    void clear();
    const std::vector<LauncherKit::JSONObject>& rows() const { return rows_; }

private:
    std::vector<LauncherKit::JSONObject> rows_;
};

class WalletLedgerViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* entries READ entriesModel CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY ledgerChanged)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY ledgerChanged)
    Q_PROPERTY(QString incomeText READ incomeText NOTIFY ledgerChanged)
    Q_PROPERTY(QString expenseText READ expenseText NOTIFY ledgerChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY ledgerChanged)
    // null, or the sheet's error line.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)

public:
    static QString incompatibleText() { return QStringLiteral("收益券账本格式不兼容。"); }
    static QString changedText() { return QStringLiteral("账本已更新，请重新刷新收支记录。"); }
    static constexpr const char* route = "/wp-json/tarvo/v1/launcher/revenue-wallet/ledger";

    explicit WalletLedgerViewModel(QObject* parent = nullptr);

    WalletLedgerEntries& entries() { return entries_; }
    QObject* entriesModel() { return &entries_; }
    int entryCount() const { return entries_.rowCount(); }
    const LauncherKit::JSONObject& data() const { return data_; }
    bool hasData() const { return !data_.empty(); }
    QString balanceText() const;
    QString incomeText() const;
    QString expenseText() const;
    bool hasMore() const;
    const std::optional<QString>& error() const { return error_; }

    // "加载更多": the page after the one held.
    Q_INVOKABLE void loadMore();
    // "重试": the first page again once the list is empty, else the page that failed.
    Q_INVOKABLE void retry();

    // Loads the first page of a fresh window (reset) or the page after the held one. Returns at
    // once while another load runs; `keyed` marks the sheet's own task, whose load is run again
    // once the running one has ended.
    QCoro::Task<> loadLedger(bool reset, std::stop_token stop = {}, bool keyed = false);

signals:
    void entriesChanged();
    void ledgerChanged();
    void errorChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    QVariant errorValue() const;
    void setData(LauncherKit::JSONObject data);
    void setError(std::optional<QString> error);

    WalletLedgerEntries entries_;
    LauncherKit::JSONObject data_;
    std::optional<QString> error_;
};
