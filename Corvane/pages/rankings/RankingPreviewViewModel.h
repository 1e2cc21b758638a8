#pragma once
// One leaderboard preview card of the home page: the top three rows of its board (or of the
// alternative the player picked), its states and its actions. It keeps no board: it reads the
// model's board at every change and loads it without force (the model's freshness rule
// applies) when it appears and whenever its board or the account changes.
#include <optional>

#include <QColor>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "PageViewModel.h"
#include "RankingPresentation.h"

class RankingPreviewViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The card's board and its alternatives (raw values); set by the card's owner.
    Q_PROPERTY(QString metric READ metric WRITE setMetric NOTIFY metricChanged)
    Q_PROPERTY(QStringList alternatives READ alternatives WRITE setAlternatives NOTIFY alternativesChanged)

    Q_PROPERTY(QString activeMetric READ activeMetric NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY viewChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY viewChanged)
    Q_PROPERTY(QColor color READ color NOTIFY viewChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY viewChanged)
    // "signIn", "loading", "error", "empty" or "rows".
    Q_PROPERTY(QString state READ state NOTIFY viewChanged)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY viewChanged)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY viewChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY viewChanged)

public:
    explicit RankingPreviewViewModel(QObject* parent = nullptr);

    QString metric() const;
    void setMetric(const QString& value);
    QStringList alternatives() const;
    void setAlternatives(const QStringList& value);

    LauncherKit::RankingMetric active() const;
    const Corvane::RankingBoardState& board() const { return board_; }
    Rankings::BoardState boardState() const;

    QString activeMetric() const;
    QString title() const;
    QString caption() const;
    QString icon() const;
    QColor color() const;
    QVariantList chips() const;
    QString state() const;
    QString signInTitle() const;
    QString errorText() const;
    QString errorDetail() const;
    QString emptyDetail() const;
    QVariantList rows() const;

    // A chip: shows that alternative (nothing else).
    Q_INVOKABLE void choose(const QString& metric);
    // "全部": the rankings page on the board shown here (the board first, then the page).
    Q_INVOKABLE void openAll();
    // "重新加载": a forced load of the board shown here.
    Q_INVOKABLE void reloadBoard();
    // "登录账号".
    Q_INVOKABLE void signIn();

signals:
    void metricChanged();
    void alternativesChanged();
    void viewChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;

private:
    void activeChanged();
    void update();

    LauncherKit::RankingMetric metric_ = LauncherKit::RankingMetric::powerIncome;
    std::vector<LauncherKit::RankingMetric> alternatives_;
    std::optional<LauncherKit::RankingMetric> selection_;
    std::optional<LauncherKit::RankingMetric> loadedMetric_;
    Corvane::RankingBoardState board_;
    std::optional<LauncherKit::UserSession> session_;
};
