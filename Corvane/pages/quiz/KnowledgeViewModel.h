#pragma once
// The knowledge challenge: the quiz bootstrap (is the challenge open, which papers, domains,
// counts, the player's profile), paper generation, the submission with its reward claim, and
// the page's controls. Layout lives in KnowledgeView.qml.
//
// Staleness. Every flow keeps the token of the session it started under; after each await a
// reply is dropped (only the busy flag is cleared) when nobody is signed in any more or the
// token differs. `busy` is the one guard against overlapping flows.
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "PageViewModel.h"
#include "QuestionListModel.h"

class KnowledgeViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    // The open paper's questions and the player's answers.
    Q_PROPERTY(QuestionListModel* questionList READ questionList CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString domain READ domain WRITE setDomain NOTIFY domainChanged)
    Q_PROPERTY(QString difficulty READ difficulty WRITE setDifficulty NOTIFY difficultyChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)

    // From the bootstrap.
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY bootstrapChanged)
    // The five tiles: maps of title, value, icon and tone ("accent" or "warning").
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY bootstrapChanged)
    // Maps of id and label.
    Q_PROPERTY(QVariantList domainOptions READ domainOptionsValue NOTIFY bootstrapChanged)
    Q_PROPERTY(QVariantList difficultyOptions READ difficultyOptions CONSTANT)
    // Maps of value (number) and label ("5 题").
    Q_PROPERTY(QVariantList countOptions READ countOptionsValue NOTIFY bootstrapChanged)
    Q_PROPERTY(bool domainLocked READ domainLocked NOTIFY bootstrapChanged)

    // Enabling of the controls.
    Q_PROPERTY(bool randomEnabled READ randomEnabled NOTIFY controlsChanged)
    Q_PROPERTY(bool lifeSafetyEnabled READ lifeSafetyEnabled NOTIFY controlsChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY controlsChanged)
    Q_PROPERTY(bool leaderboardEnabled READ leaderboardEnabled NOTIFY controlsChanged)

    Q_PROPERTY(bool paperOpen READ paperOpen NOTIFY paperChanged)
    Q_PROPERTY(bool hasQuestions READ hasQuestions NOTIFY paperChanged)
    // Maps of correct (bool) and explanation (text), one per graded question.
    Q_PROPERTY(QVariantList results READ resultsValue NOTIFY resultsChanged)

    Q_PROPERTY(bool showHistory READ showHistory WRITE setShowHistory NOTIFY showHistoryChanged)
    Q_PROPERTY(bool replacePaper READ replacePaper WRITE setReplacePaper NOTIFY replacePaperChanged)
    Q_PROPERTY(bool pendingLife READ pendingLife NOTIFY replacePaperChanged)

public:
    struct DomainOption {
        QString id;
        QString label;
        bool operator==(const DomainOption&) const = default;
    };

    static constexpr const char* bootstrapRoute = "/wp-json/tarvo/v1/quiz/bootstrap";
    static constexpr const char* profileRoute = "/wp-json/tarvo/v1/quiz/profile";
    static constexpr const char* papersRoute = "/wp-json/tarvo/v1/quiz/papers";
    static constexpr const char* rewardTarget = "earned_grid_vouchers";

    explicit KnowledgeViewModel(QObject* parent = nullptr);

    // Derived from a bootstrap object.
    static std::vector<DomainOption> domainOptions(const LauncherKit::JSONObject& bootstrap);
    static std::vector<int> countOptions(const LauncherKit::JSONObject& bootstrap);
    // The attempt id in its 36-character lower-case form, when `text` is a UUID in the standard
    // hyphenated form (either case).
    static std::optional<std::string> attemptUUID(const std::string& text);
    // The submission body: "surface" and, per answered question, its option ids sorted.
    static LauncherKit::JSONObject submissionBody(const QuizAnswers& answers);

    QuestionListModel* questionList() const { return questionList_; }
    const LauncherKit::JSONObject& bootstrap() const { return bootstrap_; }
    const LauncherKit::JSONObject& paper() const { return paper_; }
    const std::vector<LauncherKit::JSONObject>& results() const { return results_; }
    const QString& status() const { return status_; }
    const QString& domain() const { return domain_; }
    void setDomain(const QString& value);
    const QString& difficulty() const { return difficulty_; }
    void setDifficulty(const QString& value);
    int count() const { return count_; }
    void setCount(int value);

    bool hasProfile() const;
    QVariantList tiles() const;
    QVariantList domainOptionsValue() const;
    static QVariantList difficultyOptions();
    QVariantList countOptionsValue() const;
    bool domainLocked() const;
    bool randomEnabled() const;
    bool lifeSafetyEnabled() const;
    bool refreshEnabled() const;
    bool leaderboardEnabled() const;
    bool paperOpen() const { return !paper_.empty(); }
    bool hasQuestions() const { return !questionList_->questions().empty(); }
    QVariantList resultsValue() const;
    bool showHistory() const { return showHistory_; }
    void setShowHistory(bool value);
    bool replacePaper() const { return replacePaper_; }
    void setReplacePaper(bool value);
    bool pendingLife() const { return pendingLife_; }

    // The buttons. Each starts its flow as a task of its own and returns.
    Q_INVOKABLE void refreshBootstrap();                 // "刷新题库"
    Q_INVOKABLE void startPaper(bool lifeSafety);        // "随机答题" / "专业保命题"
    Q_INVOKABLE void confirmReplacePaper();              // "重新组卷" in the confirmation
    Q_INVOKABLE void submit();                           // "提交答案"
    Q_INVOKABLE void openLeaderboard();                  // "知识排行榜"

    // The flows, awaitable by tests. `stop` belongs to the page task; button tasks pass none.
    QCoro::Task<> loadBootstrap(std::stop_token stop = {}, bool keyed = false);
    QCoro::Task<> generatePaper(bool lifeSafety);
    QCoro::Task<> submitAnswers();

signals:
    void statusChanged();
    void domainChanged();
    void difficultyChanged();
    void countChanged();
    void bootstrapChanged();
    void controlsChanged();
    void paperChanged();
    void resultsChanged();
    void showHistoryChanged();
    void replacePaperChanged();

protected:
    QCoro::Task<> load(std::stop_token stop) override;
    void accountChanged() override;

private:
    LauncherKit::JSONObject profile() const;
    void setStatus(const QString& value);
    void setBootstrap(LauncherKit::JSONObject value);
    void setPaper(LauncherKit::JSONObject value);
    void setResults(std::vector<LauncherKit::JSONObject> value);
    void applyBootstrap(LauncherKit::JSONObject reply);
    // The session's token, or nothing while signed out.
    std::optional<std::string> sessionToken() const;
    // True when a reply must be dropped: the model is gone, the page task was stopped, nobody
    // is signed in or the session's token is no longer `token`.
    bool stale(const std::string& token, const std::stop_token& stop) const;
    // The error rule: the message (after `prefix`) to the status line, the error to the model,
    // busy cleared.
    void fail(const std::exception_ptr& error, const QString& prefix = {});
    // One request of a flow that holds busy: its reply, or nothing when the flow ends there (a
    // stale reply ends busy quietly; a failure goes through the error rule with `failurePrefix`).
    QCoro::Task<std::optional<LauncherKit::JSONObject>> flowRequest(std::string route, LauncherKit::UserSession session,
                                                                    LauncherKit::JSONObject body, std::string token,
                                                                    std::stop_token stop, QString failurePrefix = {});

    QuestionListModel* questionList_;
    LauncherKit::JSONObject bootstrap_;
    LauncherKit::JSONObject paper_;
    std::vector<LauncherKit::JSONObject> results_;
    QString domain_ = QStringLiteral("non_professional");
    QString difficulty_ = QStringLiteral("standard");
    int count_ = 5;
    QString status_;
    bool showHistory_ = false;
    bool replacePaper_ = false;
    bool pendingLife_ = false;
};
