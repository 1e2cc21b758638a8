/*
 * Runs one certificate exam sheet. The free helpers in Career format the countdown, work out the
 * seconds left, turn a submit reply into result texts and build the answers body. begin installs a
 * paper, resets the answers and starts a one-second timer. Each tick refreshes now_, and at zero
 * it submits once on its own. submitFlow sends the answers on the network pool under the session
 * that started the paper, and keeps the reply only if that session is still signed in. The paper,
 * now_, result_ and the busy flag are shared by these paths, and begin must run before ticks or
 * submits do anything.
 */
#include "CertificateExamViewModel.h"

#include <cmath>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/LauncherError.h>

#include "Palette.h"

using LauncherKit::JSONArray;
using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
namespace Dictionary = LauncherKit::Dictionary;

namespace Career {

// Each part is padded to two digits and minutes are not capped: 125 gives "02:05", 3700 gives
// "61:40".
QString countdownText(std::int64_t seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QColor countdownColor(std::int64_t seconds)
{
    // 60 seconds and up use the accent colour; 59 and below use the warning colour.
    return seconds > 59 ? Palette::accent() : Palette::warning();
}

// Starts from the server's remainingSeconds and subtracts the whole seconds elapsed. With a given
// value of 600, started 10.0 and now 25.7, elapsed is 15 and the result is 585.
std::int64_t remainingSeconds(const JSONObject& paper, double started, double now)
{
    const std::int64_t given = Dictionary::intValue(paper, "remainingSeconds");
    // Truncating the elapsed time means the countdown only drops on a full elapsed second.
    const double elapsed = std::trunc(now - started);
    const double left = static_cast<double>(given) - elapsed;
    // Anything below one second becomes 0, so a negative time never shows.
    return left < 1 ? 0 : static_cast<std::int64_t>(left);
}

// The result getters rebuild this from result_ on each call. An empty result_ yields the
// not-passed texts, because passed defaults to false.
ExamResult examResult(const JSONObject& result)
{
    ExamResult shown;
    shown.passed = Dictionary::boolValue(result, "passed", false);
    shown.icon = shown.passed ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("arrow.clockwise");
    shown.title = shown.passed ? QStringLiteral("考试通过") : QStringLiteral("本次未通过");
    shown.detail = QStringLiteral("得分 ") + QString::fromStdString(Dictionary::text(result, "score"))
        + QStringLiteral(" · 答对 ") + QString::number(Dictionary::intValue(result, "correctCount"))
        + QStringLiteral(" / ") + QString::number(Dictionary::intValue(result, "questionCount"));
    const JSONObject certificate = Dictionary::object(result, "certificate");
    // Without a certificate object in the reply, the certificate line stays empty.
    if (!certificate.empty())
        shown.certificateLine =
            QStringLiteral("证书编号：") + QString::fromStdString(Dictionary::text(certificate, "certificateNo"));
    for (const JSONObject& row : Dictionary::rows(result, "results"))
        shown.rows.push_back({QString::fromStdString(Dictionary::text(row, "stem")),
                              Dictionary::boolValue(row, "correct", false),
                              QString::fromStdString(Dictionary::text(row, "explanation"))});
    return shown;
}

// Every question gets a key, so an unanswered one is sent as an empty array. Chosen options go in
// sorted order.
JSONObject answersBody(const std::vector<QuizQuestion>& questions, const QuizAnswers& answers)
{
    JSONObject body;
    for (const QuizQuestion& question : questions) {
        JSONArray chosen;
        if (auto entry = answers.find(question.id); entry != answers.end())
            for (std::string& option : QuizQuestion::sortedChoices(entry->second))
                chosen.push_back(JSONValue::string(std::move(option)));
        body[question.id] = JSONValue::array(std::move(chosen));
    }
    return body;
}

} // namespace Career

CertificateExamViewModel::CertificateExamViewModel(QObject* parent)
    : PageViewModel(parent), clock_(std::make_shared<SteadyExamClock>())
{
    // Taking the time here gives now_ a real value before any paper arrives.
    now_ = clock_->uptime();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &CertificateExamViewModel::tick);
    // The enabled flags depend on busy, the session and the model, so a change in any of them
    // re-emits stateChanged.
    connect(this, &PageViewModel::busyChanged, this, &CertificateExamViewModel::stateChanged);
    followModel(&Corvane::LauncherModel::sessionChanged, this, &CertificateExamViewModel::stateChanged);
    connect(this, &PageViewModel::modelChanged, this, &CertificateExamViewModel::stateChanged);
}

CertificateExamViewModel::~CertificateExamViewModel() = default;

void CertificateExamViewModel::begin(Career::ExamPaper paper, std::shared_ptr<const ExamClock> clock)
{
    // A null clock keeps the clock already in use.
    if (clock)
        clock_ = std::move(clock);
    now_ = clock_->uptime();
    std::vector<QuizQuestion> questions;
    try {
        questions = QuizQuestion::parseQuestions(paper.data);
    } catch (...) {
        // The careers page checked the paper; an unreadable one shows no questions.
    }
    paper_ = std::move(paper);
    // Clearing the answers first stops a previous paper's answers from leaking into the new
    // questions.
    questions_.setAnswers({});
    questions_.setQuestions(std::move(questions));
    emit paperChanged();
    emit stateChanged();
    timer_.start();
}

void CertificateExamViewModel::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

QString CertificateExamViewModel::title() const
{
    return paper_ ? QString::fromStdString(Dictionary::text(paper_->data, "certificateName")) : QString();
}

QString CertificateExamViewModel::subtitle() const
{
    const std::int64_t passScore = paper_ ? Dictionary::intValue(paper_->data, "passScore") : 0;
    return QString::number(passScore) + QStringLiteral(" 分及格 · 成绩由服务器判定");
}

std::int64_t CertificateExamViewModel::remainingSeconds() const
{
    return paper_ ? Career::remainingSeconds(paper_->data, paper_->started, now_) : 0;
}

bool CertificateExamViewModel::sessionMatches() const
{
    // Without a paper or a model, the session never matches, and that locks the questions and
    // submit.
    if (!paper_ || !model())
        return false;
    const auto session = model()->session();
    return session && session->token == paper_->user.token;
}

bool CertificateExamViewModel::questionsDisabled() const
{
    // The questions are locked while busy, once time is up, or when another account is signed in.
    return busy() || remainingSeconds() == 0 || !sessionMatches();
}

bool CertificateExamViewModel::submitEnabled() const
{
    return !busy() && sessionMatches();
}

QString CertificateExamViewModel::resultIcon() const
{
    return Career::examResult(result_).icon;
}

QString CertificateExamViewModel::resultTitle() const
{
    return Career::examResult(result_).title;
}

QString CertificateExamViewModel::resultDetail() const
{
    return Career::examResult(result_).detail;
}

QString CertificateExamViewModel::certificateLine() const
{
    return Career::examResult(result_).certificateLine;
}

QVariantList CertificateExamViewModel::resultRows() const
{
    QVariantList list;
    for (const auto& row : Career::examResult(result_).rows)
        list.append(QVariantMap{{QStringLiteral("stem"), row.stem},
                                {QStringLiteral("correct"), row.correct},
                                {QStringLiteral("explanation"), row.explanation}});
    return list;
}

void CertificateExamViewModel::submit()
{
    startTask([this]() -> QCoro::Task<> { return submitFlow(); });
}

void CertificateExamViewModel::tick()
{
    // The tick still emits stateChanged every second so the countdown redraws. autoSubmitted_
    // stops a second automatic submit on later ticks.
    if (!paper_ || released())
        return;
    now_ = clock_->uptime();
    emit stateChanged();
    if (remainingSeconds() > 0 || autoSubmitted_ || finished() || !sessionMatches())
        return;
    autoSubmitted_ = true;
    submit();
}

QCoro::Task<> CertificateExamViewModel::submitFlow()
{
    // These guards are checked again here because tick and the button both reach this flow.
    if (!paper_ || busy() || finished() || !sessionMatches())
        co_return;
    // Once the time is up, whatever is answered goes in.
    if (remainingSeconds() > 0 && !QuizQuestion::allAnswered(questions_.questions(), questions_.answers())) {
        setStatus(incompleteText());
        co_return;
    }
    // If beginBusy refuses, nothing is sent and the busy flag is left untouched.
    if (!beginBusy())
        co_return;

    JSONObject body{{"attemptKey", JSONValue::string(Dictionary::text(paper_->data, "attemptKey"))},
                    {"answers", JSONValue::object(Career::answersBody(questions_.questions(), questions_.answers()))}};
    // The API, the paper's own session, the body and the model's lifetime token are captured by
    // value, so the pool call does not read this object.
    auto call = [api = model()->sharedAPI(), user = paper_->user, body = std::move(body),
                 stop = model()->lifetimeStopToken()]() mutable {
        return api->gameRequest(submitRoute, user, std::move(body), stop);
    };
    using Outcome = Corvane::Detail::RunOutcome<JSONObject>;
    QFuture<Outcome> reply = Corvane::startOnPool(model()->networkPool(), std::move(call));
    Outcome outcome = co_await std::move(reply);

    // A reply or failure that arrives after the account changed is dropped without a word.
    if (sessionMatches() && !Corvane::isCancellation(outcome.error)) {
        // On failure result_ is kept as it was and the status offers a retry.
        if (outcome.error) {
            setStatus(QStringLiteral("交卷未完成，可重试：") + Corvane::errorText(outcome.error));
            model()->handleError(outcome.error);
        } else {
            result_ = std::move(*outcome.value);
            emit resultChanged();
            setStatus(QString());
        }
    }
    // Every path that passed beginBusy ends here, so the busy flag is always released.
    endBusy();
}
