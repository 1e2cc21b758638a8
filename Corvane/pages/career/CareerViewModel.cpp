/*
 * Backs the career page: it loads the certificate catalog, the account's own records and, on the
 * market tab, one page of job postings, then turns the JSON replies into QVariant maps for QML.
 * Requests start on the model's network pool through send(), whose futures carry either a value or
 * an exception, and results apply only while the same session token is signed in. Buttons that
 * change server state first store a pending action, and confirmPending() sends it and reloads.
 * Every flow holds the page's busy flag from beginBusy() to endBusy(), and the derived properties
 * disable their buttons while it is held.
 */
#include "CareerViewModel.h"

#include <algorithm>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>

#include "CertificateExamViewModel.h"
#include "QuizQuestion.h"

using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
namespace Dictionary = LauncherKit::Dictionary;

namespace Career {
namespace {

QString text(const JSONObject& object, std::string_view key)
{
    return QString::fromStdString(Dictionary::text(object, key));
}

QString number(const JSONObject& object, std::string_view key)
{
    return QString::number(Dictionary::intValue(object, key));
}

// A money figure of the cards: grouped with two digits at most, then shortened.
QString figure(const JSONObject& object, std::string_view key)
{
    const std::string formatted = LauncherKit::RankingRow::format(Dictionary::text(object, key), 2);
    return QString::fromStdString(LauncherKit::GameFigures::compact(formatted));
}

CareerAction action(QString title, std::string path, std::string key, std::string value)
{
    // Each action gets a fresh UUID, and its body carries the single key with the value as a JSON
    // string.
    return CareerAction{QUuid::createUuid(), std::move(title), std::move(path),
                        JSONObject{{std::move(key), JSONValue::string(std::move(value))}}};
}

} // namespace

PostingCard postingCard(const JSONObject& posting)
{
    PostingCard card;
    card.title = text(posting, "title");
    card.salary = figure(posting, "monthlySalary") + QStringLiteral(" 收益券 / 月");
    const JSONObject company = Dictionary::object(posting, "company");
    card.company = text(company, "companyName") + QStringLiteral(" · ") + text(company, "ownerName");
    card.contract = QStringLiteral("合同 ") + number(posting, "contractMonths") + QStringLiteral(" 个游戏月 · ")
        + text(posting, "workShift") + QStringLiteral(" · 已招 ") + number(posting, "hiredCount")
        + QStringLiteral(" / ") + number(posting, "headcount");
    // Each responsibility becomes one line prefixed with a bullet.
    for (const JSONValue& duty : Dictionary::value(posting, "responsibilities").array())
        card.duties.append(QStringLiteral("· ") + QString::fromStdString(duty.text()));
    // Kept as the raw std::string id so postings() can match it against the held certificates.
    card.requiredCertificateId = Dictionary::text(posting, "requiredCertificateId");
    return card;
}

bool hasValidCertificate(const JSONObject& mine, std::string_view certificateId)
{
    // A posting with no required certificate is open to everyone.
    if (certificateId.empty())
        return true;
    // An expired copy does not end the search: a renewed one may follow.
    for (const JSONObject& held : Dictionary::rows(mine, "certificates"))
        if (Dictionary::text(held, "certificateId") == certificateId && Dictionary::boolValue(held, "valid", false))
            return true;
    return false;
}

bool nextPageAvailable(int page, const JSONObject& market)
{
    // perPage is raised to at least 1, so a zero or negative size still lets the check run.
    // Example: page 2, perPage 30 and total 61 give 60 < 61, so a third page exists; with a total
    // of 60 it does not.
    const std::int64_t perPage = std::max<std::int64_t>(1, Dictionary::intValue(market, "perPage"));
    const std::int64_t total = Dictionary::intValue(market, "total");
    // Wide enough that page × perPage never overflows.
    return static_cast<__int128>(page) * perPage < total;
}

CertificateCard certificateCard(const JSONObject& offered, const JSONObject& mine)
{
    CertificateCard card;
    const std::string id = Dictionary::text(offered, "id");
    card.certificateId = QString::fromStdString(id);
    card.name = text(offered, "name");
    const JSONObject exam = Dictionary::object(offered, "exam");
    // durationSeconds is divided by 60 as an integer, so 90 seconds shows as 1 minute.
    card.examLine = number(exam, "questionCount") + QStringLiteral(" 题 · ")
        + QString::number(Dictionary::intValue(exam, "durationSeconds") / 60) + QStringLiteral(" 分钟 · ")
        + number(exam, "passScore") + QStringLiteral(" 分及格 · 有效期 ") + number(offered, "validityDays")
        + QStringLiteral(" 天");
    // Only the first held entry with this id is shown; the loop stops there.
    for (const JSONObject& held : Dictionary::rows(mine, "certificates")) {
        if (Dictionary::text(held, "certificateId") != id)
            continue;
        card.held = true;
        card.heldValid = Dictionary::boolValue(held, "valid", false);
        card.heldLine = (card.heldValid ? QStringLiteral("已持证") : QStringLiteral("已过期")) + QStringLiteral(" · ")
            + text(held, "certificateNo") + QStringLiteral(" · 有效至 ") + text(held, "expiresAtUtc");
        break;
    }
    // A held and valid certificate gets the first title; an expired or absent one gets the second.
    card.buttonTitle = card.held && card.heldValid ? QStringLiteral("重新考试 / 续期") : QStringLiteral("参加考试");
    return card;
}

ContractCard contractCard(const JSONObject& contract)
{
    ContractCard card;
    card.title = text(contract, "positionName") + QStringLiteral(" · ")
        + text(Dictionary::object(contract, "company"), "companyName");
    const std::string status = Dictionary::text(contract, "status");
    card.contract = QStringLiteral("合同 ") + text(contract, "contractNo") + QStringLiteral(" · ")
        + QString::fromStdString(status);
    card.pay = QStringLiteral("月薪 ") + figure(contract, "monthlySalary") + QStringLiteral(" · 累计已发 ")
        + figure(contract, "totalPaid") + QStringLiteral(" 收益券");
    card.period = text(contract, "startsAtUtc") + QStringLiteral(" — ") + text(contract, "endsAtUtc");
    // Only an active contract shows the duty line; other statuses leave duty empty.
    card.active = status == "active";
    if (card.active)
        card.duty = QStringLiteral("本月值班 ") + text(contract, "currentPeriodDutyGameDays")
            + QStringLiteral(" 游戏日 · 考勤截止 ") + text(contract, "absenceDeadlineUtc");
    return card;
}

ApplicationCard applicationCard(const JSONObject& application)
{
    ApplicationCard card;
    card.title = text(Dictionary::object(application, "posting"), "title");
    const std::string status = Dictionary::text(application, "status");
    card.status = QStringLiteral("申请状态：") + QString::fromStdString(status);
    // Only a pending application of kind apply can be withdrawn; requestWithdrawal() applies the
    // same rule through this card.
    card.canWithdraw = status == "pending" && Dictionary::text(application, "kind") == "apply";
    return card;
}

CareerAction applyAction(const JSONObject& posting)
{
    return action(QStringLiteral("应聘“") + text(posting, "title") + QStringLiteral("”？"), "applications/apply",
                  "postingKey", Dictionary::text(posting, "postingKey"));
}

CareerAction resignAction(const JSONObject& contract)
{
    return action(QStringLiteral("确认申请离职？"), "contracts/resign", "contractNo",
                  Dictionary::text(contract, "contractNo"));
}

CareerAction withdrawAction(const JSONObject& application)
{
    return action(QStringLiteral("撤回这份应聘？"), "applications/withdraw", "applicationKey",
                  Dictionary::text(application, "applicationKey"));
}

} // namespace Career

namespace {

// A stop source that follows two others: the flow's own and the model's lifetime.
class LinkedStop {
public:
    // Each callback asks source_ to stop. A std::stop_callback on a token that is already stopped
    // runs at once, so the linked token starts out stopped too.
    LinkedStop(std::stop_token first, std::stop_token second)
        : first_(std::move(first), Request{&source_}), second_(std::move(second), Request{&source_})
    {
    }
    std::stop_token token() const { return source_.get_token(); }
    void stop() { source_.request_stop(); }

private:
    struct Request {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    // Declared before the callbacks so it is built first and destroyed last: the callbacks hold
    // its address until they are unregistered.
    std::stop_source source_;
    std::stop_callback<Request> first_;
    std::stop_callback<Request> second_;
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CareerViewModel::CareerViewModel(QObject* parent)
    : PageViewModel(parent), clock_(std::make_shared<SteadyExamClock>())
{
    // contentChanged follows busy, session and model changes because the derived properties read
    // all three.
    connect(this, &PageViewModel::busyChanged, this, &CareerViewModel::contentChanged);
    followModel(&Corvane::LauncherModel::sessionChanged, this, &CareerViewModel::contentChanged);
    connect(this, &PageViewModel::modelChanged, this, &CareerViewModel::contentChanged);
}

CareerViewModel::~CareerViewModel() = default;

void CareerViewModel::setClock(std::shared_ptr<const ExamClock> clock)
{
    // A null clock is ignored, so clock_ is never empty.
    if (clock)
        clock_ = std::move(clock);
}

// ---- Fields -------------------------------------------------------------------------------

void CareerViewModel::setTab(const QString& tab)
{
    if (tab_ == tab)
        return;
    tab_ = tab;
    emit tabChanged();
    // A tab change reloads because market postings are fetched only on the market tab.
    startTask([this]() -> QCoro::Task<> { return fetchTask(); });
}

void CareerViewModel::setStatus(const QString& status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void CareerViewModel::setPage(int page)
{
    if (page_ == page)
        return;
    page_ = page;
    emit pageChanged();
    emit contentChanged();
}

void CareerViewModel::setCatalog(JSONObject value)
{
    // The equality check keeps an identical reply from emitting listsChanged and contentChanged
    // again.
    if (catalog_ == value)
        return;
    catalog_ = std::move(value);
    emit listsChanged();
    emit contentChanged();
}

void CareerViewModel::setMine(JSONObject value)
{
    if (mine_ == value)
        return;
    mine_ = std::move(value);
    emit listsChanged();
    emit contentChanged();
}

void CareerViewModel::setMarket(JSONObject value)
{
    if (market_ == value)
        return;
    market_ = std::move(value);
    emit listsChanged();
    emit contentChanged();
}

void CareerViewModel::setPending(std::optional<Career::CareerAction> action)
{
    // Nothing is emitted only when both the old and the new value are empty; replacing an action
    // always emits.
    if (!pending_ && !action)
        return;
    pending_ = std::move(action);
    emit pendingChanged();
}

// ---- Derived for the layout ---------------------------------------------------------------

bool CareerViewModel::refreshEnabled() const
{
    return !busy() && model() && model()->signedIn();
}

QVariantList CareerViewModel::postings() const
{
    QVariantList list;
    // index is the row's position in the items of market_, the value requestApplication() takes
    // back.
    int index = 0;
    for (const JSONObject& posting : Dictionary::rows(market_, "items")) {
        const Career::PostingCard card = Career::postingCard(posting);
        // qualified uses the certificates in mine_; requestApplication() checks the same rule
        // again.
        const bool qualified = Career::hasValidCertificate(mine_, card.requiredCertificateId);
        list.append(QVariantMap{
            {QStringLiteral("index"), index++},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("salary"), card.salary},
            {QStringLiteral("company"), card.company},
            {QStringLiteral("contract"), card.contract},
            {QStringLiteral("duties"), card.duties},
            {QStringLiteral("qualified"), qualified},
        });
    }
    return list;
}

bool CareerViewModel::marketEmptyShown() const
{
    return !busy() && Dictionary::rows(market_, "items").empty();
}

bool CareerViewModel::previousEnabled() const
{
    // Pages start at 1, which load() sets.
    return !busy() && page_ >= 2;
}

bool CareerViewModel::nextEnabled() const
{
    return !busy() && Career::nextPageAvailable(page_, market_);
}

QVariantList CareerViewModel::certificates() const
{
    QVariantList list;
    for (const JSONObject& offered : Dictionary::rows(catalog_, "certificates")) {
        // Certificates not marked open are left out of the list.
        if (!Dictionary::boolValue(offered, "open", false))
            continue;
        const Career::CertificateCard card = Career::certificateCard(offered, mine_);
        list.append(QVariantMap{
            {QStringLiteral("name"), card.name},
            {QStringLiteral("examLine"), card.examLine},
            {QStringLiteral("held"), card.held},
            {QStringLiteral("heldValid"), card.heldValid},
            {QStringLiteral("heldLine"), card.heldLine},
            {QStringLiteral("buttonTitle"), card.buttonTitle},
            {QStringLiteral("certificateId"), card.certificateId},
        });
    }
    return list;
}

bool CareerViewModel::certificatesEmptyShown() const
{
    return !busy() && Dictionary::rows(catalog_, "certificates").empty();
}

QVariantList CareerViewModel::contracts() const
{
    QVariantList list;
    int index = 0;
    for (const JSONObject& contract : Dictionary::rows(mine_, "employment")) {
        const Career::ContractCard card = Career::contractCard(contract);
        list.append(QVariantMap{
            {QStringLiteral("index"), index++},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("contract"), card.contract},
            {QStringLiteral("pay"), card.pay},
            {QStringLiteral("period"), card.period},
            {QStringLiteral("active"), card.active},
            {QStringLiteral("duty"), card.duty},
        });
    }
    return list;
}

QVariantList CareerViewModel::applications() const
{
    QVariantList list;
    int index = 0;
    for (const JSONObject& application : Dictionary::rows(mine_, "myApplications")) {
        const Career::ApplicationCard card = Career::applicationCard(application);
        list.append(QVariantMap{
            {QStringLiteral("index"), index++},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("status"), card.status},
            {QStringLiteral("canWithdraw"), card.canWithdraw},
        });
    }
    return list;
}

bool CareerViewModel::employmentEmptyShown() const
{
    return !busy() && Dictionary::rows(mine_, "employment").empty();
}

// ---- Loading ------------------------------------------------------------------------------

QFuture<CareerViewModel::Outcome> CareerViewModel::send(std::string_view path, LauncherKit::UserSession session,
                                                        JSONObject body, std::stop_token stop)
{
    // The route is Career::endpoint followed by `path`; the session and body are moved into the
    // call, which starts on the network pool at once. Failures come back inside the Outcome rather
    // than being thrown, and the caller must have a model set.
    auto call = [api = model()->sharedAPI(), route = std::string(Career::endpoint) + std::string(path),
                 session = std::move(session), body = std::move(body), stop]() mutable {
        return api->gameRequest(route, session, std::move(body), stop);
    };
    return Corvane::startOnPool(model()->networkPool(), std::move(call));
}

bool CareerViewModel::sameSession(const std::string& token) const
{
    // Compares tokens, so a reply is kept only while the session that sent it is still the
    // model's.
    if (!model())
        return false;
    const auto session = model()->session();
    return session && session->token == token;
}

void CareerViewModel::reportFailure(const std::exception_ptr& failure)
{
    // Called only after sameSession() held, so model() is set.
    setStatus(Corvane::errorText(failure));
    model()->handleError(failure);
}

QCoro::Task<> CareerViewModel::load(std::stop_token stop)
{
    // The previous account's lists and page are cleared before the keyed fetch, so none of them
    // stay on screen while it runs.
    setCatalog({});
    setMine({});
    setMarket({});
    setPage(1);
    QCoro::Task<LoadOutcome> task = fetch(stop, true);
    co_await task;
}

QCoro::Task<> CareerViewModel::fetchTask()
{
    // A default stop_token never stops, so a button fetch runs on after the page goes; its
    // requests still stop with the model through LinkedStop.
    QCoro::Task<LoadOutcome> task = fetch(std::stop_token(), false);
    co_await task;
}

QCoro::Task<CareerViewModel::LoadOutcome> CareerViewModel::fetch(std::stop_token stop, bool keyed)
{
    if (!model() || !model()->signedIn())
        co_return LoadOutcome::skipped;
    // The session is copied before the awaits, and sameSession() later compares against its token.
    const LauncherKit::UserSession session = *model()->session();
    // A keyed load that finds the flag held (by the previous account's flow) runs once it ends.
    if (!beginBusy(keyed))
        co_return LoadOutcome::skipped;

    // Requests stop when either the page task's token or the model's lifetime token is set.
    LinkedStop requests(stop, model()->lifetimeStopToken());
    // Both reads start before either is awaited, so they run side by side.
    QFuture<Outcome> catalogReply = send("catalog", session, {}, requests.token());
    QFuture<Outcome> mineReply = send("my", session, {}, requests.token());

    Outcome catalog = co_await std::move(catalogReply);
    Outcome mine;
    std::exception_ptr failure = catalog.error;
    if (failure) {
        // The other read is no longer wanted.
        requests.stop();
    } else {
        // mine is awaited only after catalog succeeded; on a catalog failure its future is left
        // behind with its request stopped.
        mine = co_await std::move(mineReply);
        failure = mine.error;
    }

    // A result is dropped, not shown, when the page task was stopped, another session is signed
    // in, or the failure is a cancellation.
    const auto dropped = [&] {
        return stop.stop_requested() || !sameSession(session.token) || Corvane::isCancellation(failure);
    };
    if (!failure) {
        if (dropped()) {
            endBusy();
            co_return LoadOutcome::dropped;
        }
        // catalog_ and mine_ are set only when both reads succeeded, and before the market
        // request, so a market failure leaves them in place.
        setCatalog(std::move(*catalog.value));
        setMine(std::move(*mine.value));
        if (tab_ != fromUtf8(Career::marketTab)) {
            setStatus(QString());
            endBusy();
            co_return LoadOutcome::done;
        }
        // The market request uses page_ as it stands now, at 30 postings a page;
        // nextPageAvailable() reads perPage from the reply.
        JSONObject body{{"page", JSONValue::fromInt(page_)}, {"perPage", JSONValue::fromInt(30)}};
        QFuture<Outcome> marketReply = send("market/postings", session, std::move(body), requests.token());
        Outcome market = co_await std::move(marketReply);
        failure = market.error;
        if (!failure) {
            if (dropped()) {
                endBusy();
                co_return LoadOutcome::dropped;
            }
            setMarket(std::move(*market.value));
            setStatus(QString());
            endBusy();
            co_return LoadOutcome::done;
        }
    }

    if (dropped()) {
        endBusy();
        co_return LoadOutcome::dropped;
    }
    // On failure the market is cleared and the status set, while catalog and mine keep what they
    // had.
    setStatus(Corvane::errorText(failure));
    setMarket({});
    model()->handleError(failure);
    endBusy();
    co_return LoadOutcome::failed;
}

// ---- Buttons ------------------------------------------------------------------------------

void CareerViewModel::refresh()
{
    // refreshEnabled() also refuses while busy or signed out.
    if (!refreshEnabled())
        return;
    startTask([this]() -> QCoro::Task<> { return fetchTask(); });
}

void CareerViewModel::previousPage()
{
    if (!previousEnabled())
        return;
    // The page number moves before the fetch; a failed fetch keeps the new number and clears the
    // market.
    setPage(page_ - 1);
    startTask([this]() -> QCoro::Task<> { return fetchTask(); });
}

void CareerViewModel::nextPage()
{
    if (!nextEnabled())
        return;
    setPage(page_ + 1);
    startTask([this]() -> QCoro::Task<> { return fetchTask(); });
}

void CareerViewModel::requestApplication(int index)
{
    const auto items = Dictionary::rows(market_, "items");
    // index comes from postings() and is checked against the current items, which may have changed
    // since that list was built.
    if (busy() || index < 0 || index >= static_cast<int>(items.size()))
        return;
    const JSONObject& posting = items[static_cast<std::size_t>(index)];
    // The certificate rule of postings() is checked again.
    if (!Career::hasValidCertificate(mine_, Dictionary::text(posting, "requiredCertificateId")))
        return;
    setPending(Career::applyAction(posting));
}

void CareerViewModel::requestResignation(int index)
{
    const auto contracts = Dictionary::rows(mine_, "employment");
    if (busy() || index < 0 || index >= static_cast<int>(contracts.size()))
        return;
    const JSONObject& contract = contracts[static_cast<std::size_t>(index)];
    // Only active contracts can be resigned.
    if (Dictionary::text(contract, "status") != "active")
        return;
    setPending(Career::resignAction(contract));
}

void CareerViewModel::requestWithdrawal(int index)
{
    const auto applications = Dictionary::rows(mine_, "myApplications");
    if (busy() || index < 0 || index >= static_cast<int>(applications.size()))
        return;
    const JSONObject& application = applications[static_cast<std::size_t>(index)];
    if (!Career::applicationCard(application).canWithdraw)
        return;
    setPending(Career::withdrawAction(application));
}

void CareerViewModel::confirmPending()
{
    if (!pending_)
        return;
    // The action is moved out and pending_ cleared first, so a second confirm finds nothing to
    // send.
    Career::CareerAction action = std::move(*pending_);
    setPending(std::nullopt);
    startTask([this, action]() -> QCoro::Task<> { return perform(action); });
}

void CareerViewModel::dismissPending()
{
    setPending(std::nullopt);
}

void CareerViewModel::accountChanged()
{
    // The alert's action was made from the previous account's data.
    setPending(std::nullopt);
}

QCoro::Task<> CareerViewModel::perform(Career::CareerAction action)
{
    if (!model() || !model()->signedIn())
        co_return;
    const LauncherKit::UserSession session = *model()->session();
    // beginBusy() is called without a reload, so an action asked for during another flow is
    // dropped.
    if (!beginBusy())
        co_return;
    // Only the model's lifetime token stops the request, so an action already sent completes even
    // if the page goes.
    QFuture<Outcome> reply = send(action.path, session, std::move(action.body), model()->lifetimeStopToken());
    Outcome outcome = co_await std::move(reply);
    if (outcome.error) {
        endBusy();
        if (!sameSession(session.token) || Corvane::isCancellation(outcome.error))
            co_return;
        reportFailure(outcome.error);
        co_return;
    }
    // The flag is released before the reload because fetch() calls beginBusy() itself and would
    // return skipped while the flag is held.
    endBusy();
    if (!sameSession(session.token))
        co_return;
    QCoro::Task<LoadOutcome> reload = fetch(std::stop_token(), false);
    co_await reload;
    // The action went through also when the reload failed: its message would read as if the
    // action had failed and invite sending it again.
    if (sameSession(session.token))
        setStatus(doneText());
}

// ---- Exams --------------------------------------------------------------------------------

void CareerViewModel::startExam(const QString& certificateId)
{
    if (busy())
        return;
    startTask([this, certificateId]() -> QCoro::Task<> { return startExamFlow(certificateId); });
}

QCoro::Task<> CareerViewModel::startExamFlow(QString certificateId)
{
    if (!model() || !model()->signedIn())
        co_return;
    if (!beginBusy())
        co_return;
    // The clock is read before the request is sent, and that reading goes into the paper.
    const double started = clock_->uptime();
    const LauncherKit::UserSession session = *model()->session();
    JSONObject body{{"certificateId", JSONValue::string(certificateId.toStdString())},
                    {"surface", JSONValue::string("launcher")}};
    QFuture<Outcome> reply = send("exams/start", session, std::move(body), model()->lifetimeStopToken());
    Outcome outcome = co_await std::move(reply);
    // A late answer, failure or not, belongs to an account that is no longer signed in: it
    // must neither show nor sign out the account that is.
    if (!sameSession(session.token) || Corvane::isCancellation(outcome.error)) {
        endBusy();
        co_return;
    }
    if (outcome.error) {
        reportFailure(outcome.error);
        endBusy();
        co_return;
    }
    JSONObject data = std::move(*outcome.value);
    try {
        // parseQuestions() is called here only for its check: its result is not kept, and a throw
        // is reported like a failed reply.
        QuizQuestion::parseQuestions(data);
        if (Dictionary::text(data, "attemptKey").empty())
            throw LauncherKit::LauncherError("考试编号无效。");
    } catch (...) {
        reportFailure(std::current_exception());
        endBusy();
        co_return;
    }
    // The paper gets a fresh UUID and keeps the session and the start reading, which attachExam()
    // hands to the exam sheet.
    exam_ = Career::ExamPaper{QUuid::createUuid(), std::move(data), session, started};
    emit examChanged();
    endBusy();
}

void CareerViewModel::closeExam()
{
    if (!exam_)
        return;
    exam_.reset();
    emit examChanged();
}

void CareerViewModel::attachExam(QObject* sheet)
{
    // Anything but a CertificateExamViewModel, or a call without an open paper, is ignored;
    // begin() receives the paper and the shared clock.
    if (auto* exam = qobject_cast<CertificateExamViewModel*>(sheet); exam && exam_)
        exam->begin(*exam_, clock_);
}
