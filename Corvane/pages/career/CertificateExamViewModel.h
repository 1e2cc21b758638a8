#pragma once
// The certificate exam sheet: one timed attempt started on the careers page. The time limit
// and the score are the server's; the sheet only counts down from the seconds the start reply
// gave, measured on a monotonic clock from the moment the start was requested, and submits
// the answers on request or once by itself when the time is up.
//
// The attempt belongs to the session that started it: while another session (or none) is
// signed in, the sheet warns, blocks answering and submitting, and drops late replies.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/JSONValue.h>

#include "CareerViewModel.h"
#include "ExamClock.h"
#include "PageViewModel.h"
#include "QuestionListModel.h"

namespace Career {

// "mm:ss" of the countdown; the minutes are padded to two digits but not capped.
QString countdownText(std::int64_t seconds);
// The countdown turns amber in its last minute.
QColor countdownColor(std::int64_t seconds);
// Seconds left: the server's remaining seconds less the whole seconds elapsed since the start
// was requested; never below 0.
std::int64_t remainingSeconds(const LauncherKit::JSONObject& paper, double started, double now);

// What the result block shows.
struct ExamResult {
    bool passed = false;
    QString icon;
    QString title;
    QString detail;
    QString certificateLine; // empty without a certificate
    struct Row {
        QString stem;
        bool correct = false;
        QString explanation;
    };
    std::vector<Row> rows;
};
ExamResult examResult(const LauncherKit::JSONObject& result);

// The submission body's answers: every question of the paper, its chosen option ids sorted
// ascending (an empty array when none is chosen).
LauncherKit::JSONObject answersBody(const std::vector<QuizQuestion>& questions, const QuizAnswers& answers);

} // namespace Career

class CertificateExamViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QuestionListModel* questionList READ questionList CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY paperChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY paperChanged)
    Q_PROPERTY(int remainingSeconds READ remainingSecondsValue NOTIFY stateChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY stateChanged)
    Q_PROPERTY(QColor countdownColor READ countdownColor NOTIFY stateChanged)
    Q_PROPERTY(bool sessionMatches READ sessionMatches NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY resultChanged)
    Q_PROPERTY(bool questionsDisabled READ questionsDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY stateChanged)
    // False while a submission runs: the sheet then refuses every way of closing it.
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY stateChanged)
    // The result block.
    Q_PROPERTY(QString resultIcon READ resultIcon NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultDetail READ resultDetail NOTIFY resultChanged)
    Q_PROPERTY(QString certificateLine READ certificateLine NOTIFY resultChanged)
    Q_PROPERTY(QVariantList resultRows READ resultRows NOTIFY resultChanged)

public:
    static constexpr std::string_view submitRoute = "/wp-json/tarvo/v1/launcher/recruitment/exams/submit";
    static QString incompleteText() { return QStringLiteral("请完成全部题目后提交。"); }
    static QString accountChangedText() { return QStringLiteral("登录账号已变化，请关闭考试窗口重新登录。"); }

    explicit CertificateExamViewModel(QObject* parent = nullptr);
    ~CertificateExamViewModel() override;

    // The careers page hands over the attempt and its clock; the countdown starts here.
    void begin(Career::ExamPaper paper, std::shared_ptr<const ExamClock> clock);

    QuestionListModel* questionList() { return &questions_; }
    const std::optional<Career::ExamPaper>& paper() const { return paper_; }
    const LauncherKit::JSONObject& result() const { return result_; }
    bool autoSubmitted() const { return autoSubmitted_; }

    QString title() const;
    QString subtitle() const;
    std::int64_t remainingSeconds() const;
    int remainingSecondsValue() const { return static_cast<int>(std::min<std::int64_t>(remainingSeconds(), INT32_MAX)); }
    QString countdownText() const { return Career::countdownText(remainingSeconds()); }
    QColor countdownColor() const { return Career::countdownColor(remainingSeconds()); }
    bool sessionMatches() const;
    const QString& status() const { return status_; }
    bool finished() const { return !result_.empty(); }
    bool questionsDisabled() const;
    bool submitEnabled() const;
    bool dismissible() const { return !busy(); }
    QString resultIcon() const;
    QString resultTitle() const;
    QString resultDetail() const;
    QString certificateLine() const;
    QVariantList resultRows() const;

    // "提交试卷".
    Q_INVOKABLE void submit();
    // The one-second timer: moves the clock and, at time-out, starts the one automatic
    // submission.
    Q_INVOKABLE void tick();
    QCoro::Task<> submitFlow();

signals:
    void paperChanged();
    void stateChanged();
    void statusChanged();
    void resultChanged();

private:
    void setStatus(const QString& status);

    QuestionListModel questions_;
    std::optional<Career::ExamPaper> paper_;
    std::shared_ptr<const ExamClock> clock_;
    double now_ = 0;
    LauncherKit::JSONObject result_;
    QString status_;
    bool autoSubmitted_ = false;
    QTimer timer_;
};
