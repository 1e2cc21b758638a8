#pragma once
// The rankings page: the chosen group and board (kept in the model's `rankingMetric`), the
// podium, the leaderboard list with its search, states and footer. The page keeps no board of
// its own: it reads the model's board at every change and loads it with force whenever it is
// shown, the board changes or the account changes.
#include <optional>

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "PageViewModel.h"
#include "RankingPresentation.h"

class RankingsViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(qreal contentWidth READ contentWidth WRITE setContentWidth NOTIFY contentWidthChanged)

    // The chosen board and its presentation.
    Q_PROPERTY(QString metric READ metric NOTIFY viewChanged)
    Q_PROPERTY(QString groupTitle READ groupTitle NOTIFY viewChanged)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY viewChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY viewChanged)
    Q_PROPERTY(QColor color READ color NOTIFY viewChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY viewChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY viewChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY viewChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY viewChanged)
    Q_PROPERTY(QString limitBadge READ limitBadge NOTIFY viewChanged)
    Q_PROPERTY(QString myRankBadge READ myRankBadge NOTIFY viewChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY viewChanged)

    // The board: "signIn", "loading", "error", "rows" or "empty".
    Q_PROPERTY(QString state READ state NOTIFY viewChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    Q_PROPERTY(QString note READ note NOTIFY viewChanged)
    Q_PROPERTY(QVariantList podium READ podium NOTIFY viewChanged)

    // The list.
    Q_PROPERTY(bool searchShown READ searchShown NOTIFY viewChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY viewChanged)
    Q_PROPERTY(bool knowledgeColumns READ knowledgeColumns NOTIFY viewChanged)
    Q_PROPERTY(QString valueHeading READ valueHeading NOTIFY viewChanged)
    Q_PROPERTY(qreal valueColumnWidth READ valueColumnWidth NOTIFY contentWidthChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY viewChanged)
    // The shown rank with the longest text: its badge sets the width of the rank column, which
    // every row and the heading share.
    Q_PROPERTY(double widestRank READ widestRank NOTIFY viewChanged)
    Q_PROPERTY(QString noMatchDetail READ noMatchDetail NOTIFY viewChanged)
    Q_PROPERTY(bool footerShown READ footerShown NOTIFY viewChanged)
    Q_PROPERTY(QString footerCount READ footerCount NOTIFY viewChanged)
    Q_PROPERTY(QString footerTime READ footerTime NOTIFY viewChanged)

public:
    explicit RankingsViewModel(QObject* parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString& value);
    qreal contentWidth() const { return contentWidth_; }
    void setContentWidth(qreal value);

    LauncherKit::RankingMetric selectedMetric() const;
    const Corvane::RankingBoardState& board() const { return board_; }
    Rankings::BoardState boardState() const;
    // The rows the table shows (computed, never stored).
    std::vector<LauncherKit::RankingRow> filteredRows() const;

    QString metric() const;
    QString groupTitle() const;
    QVariantList groups() const;
    QVariantList chips() const;
    QColor color() const;
    QString icon() const;
    QString heading() const;
    QString explanation() const;
    QString detail() const;
    QString limitBadge() const;
    QString myRankBadge() const;
    bool refreshEnabled() const;
    QString state() const;
    QString signInTitle() const;
    QString errorText() const;
    QString note() const;
    QVariantList podium() const;
    bool searchShown() const;
    QString searchPlaceholder() const;
    bool knowledgeColumns() const;
    QString valueHeading() const;
    qreal valueColumnWidth() const;
    QVariantList rows() const;
    double widestRank() const;
    QString noMatchDetail() const;
    bool footerShown() const;
    QString footerCount() const;
    QString footerTime() const;

    // A group tab: its first board (also for the group already shown), then an empty search.
    Q_INVOKABLE void selectGroup(const QString& title);
    // A board chip: that board, then an empty search.
    Q_INVOKABLE void selectMetric(const QString& metric);
    // "刷新榜单" and "重新加载": a forced load of the board shown now, not bound to the page.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void clearSearch() { setSearch(QString()); }
    Q_INVOKABLE void signIn();

signals:
    void searchChanged();
    void contentWidthChanged();
    void viewChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    void attach();
    void metricChanged();
    void update();

    Corvane::RankingBoardState board_;
    std::optional<LauncherKit::UserSession> session_;
    std::optional<LauncherKit::RankingMetric> shownMetric_;
    std::optional<LauncherKit::RankingMetric> loadedMetric_;
    QString search_;
    qreal contentWidth_ = 1000;
};
