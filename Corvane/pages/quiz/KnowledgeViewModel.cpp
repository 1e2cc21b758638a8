/*
 * Runs the knowledge challenge page: loads a bootstrap reply describing domains, question counts,
 * the player profile and which contexts are open, then generates a paper, submits its answers and
 * collects the reward. bootstrap_, paper_, results_ and questionList_ hold all state, and most
 * displayed values are recomputed from bootstrap_ on each read. Requests go through flowRequest,
 * which drops replies once the sign-in changes and reports failures. Each flow takes the busy flag
 * with beginBusy and releases it on every exit path, either directly or through flowRequest or
 * fail. Generating a paper first saves the profile choices, and submitting is followed by a claim,
 * a bootstrap reload, an account refresh and a ranking reload, in that order.
 */
#include "KnowledgeViewModel.h"

#include <algorithm>
#include <cctype>

#include <LauncherKit/APIClient.h>
#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>
#include <LauncherKit/RankingMetric.h>

#include "PageRequests.h"

using Corvane::LauncherModel;
using LauncherKit::JSONArray;
using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
using LauncherKit::LauncherError;
namespace Dictionary = LauncherKit::Dictionary;

namespace {

// Parallel arrays matched by index; difficultyOptions walks them using the size of difficultyIDs,
// so both must keep the same length.
const char* const difficultyIDs[] = {"leisure", "standard", "professional", "expert"};
const char* const difficultyLabels[] = {"休闲", "标准", "专业", "专家"};

// The same body serves the page's load and the reload after a submission.
JSONObject bootstrapBody()
{
    return JSONObject{{"surface", JSONValue::string("launcher")}};
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString amountOrDash(const JSONObject& object, std::string_view key)
{
    return qs(LauncherKit::GameFigures::amount(object, key, false).value_or(std::string(LauncherKit::GameFigures::missing)));
}

// Fields named where a tile is written, so the symbol names can be found in the source.
struct Tile {
    const char* title;
    QString value;
    const char* tone;
    const char* icon;
};

// Title is decoded as UTF-8 since it carries display text; tone and icon are plain ASCII names
// decoded as Latin-1.
QVariantMap tile(Tile tile)
{
    return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(tile.title)},
                       {QStringLiteral("value"), std::move(tile.value)},
                       {QStringLiteral("icon"), QString::fromLatin1(tile.icon)},
                       {QStringLiteral("tone"), QString::fromLatin1(tile.tone)}};
}

} // namespace

KnowledgeViewModel::KnowledgeViewModel(QObject* parent)
    : PageViewModel(parent), questionList_(new QuestionListModel(this))
{
    // The enabled flags read by QML depend on busy, bootstrap_ and paper_, so each of their
    // signals re-emits controlsChanged.
    connect(this, &PageViewModel::busyChanged, this, &KnowledgeViewModel::controlsChanged);
    connect(this, &KnowledgeViewModel::bootstrapChanged, this, &KnowledgeViewModel::controlsChanged);
    connect(this, &KnowledgeViewModel::paperChanged, this, &KnowledgeViewModel::controlsChanged);
}

// ---- Derived values -------------------------------------------------------------------------

std::vector<KnowledgeViewModel::DomainOption> KnowledgeViewModel::domainOptions(const JSONObject& bootstrap)
{
    // The id falls back from domainId to id, and the label from title through name and label to
    // the id itself.
    std::vector<DomainOption> options;
    for (const JSONObject& row : Dictionary::rows(bootstrap, "domains"))
        options.push_back({qs(Dictionary::text(row, {"domainId", "id"})),
                           qs(Dictionary::text(row, {"title", "name", "label", "domainId"}))});
    // A bootstrap without domains still offers one default, so applyBootstrap can always take
    // front().
    if (options.empty())
        options.push_back({QStringLiteral("non_professional"), QStringLiteral("非专业玩家")});
    return options;
}

std::vector<int> KnowledgeViewModel::countOptions(const JSONObject& bootstrap)
{
    std::vector<int> options;
    const auto member = bootstrap.find("questionCountOptions");
    // Each element is read as an integer from its text and kept only within 1 to 50; e.g. ["5",
    // "10", "80"] yields [5, 10].
    if (member != bootstrap.end())
        for (const JSONValue& element : member->second.array())
            if (const auto value = LauncherKit::parseInteger(element.text()); value && *value >= 1 && *value <= 50)
                options.push_back(static_cast<int>(*value));
    // 5 is the fallback, so front() in applyBootstrap always has a value.
    if (options.empty())
        options.push_back(5);
    return options;
}

std::optional<std::string> KnowledgeViewModel::attemptUUID(const std::string& text)
{
    // Accepts only the 8-4-4-4-12 layout: hyphens at positions 8, 13, 18 and 23 and hex digits
    // elsewhere. The result is lowercased, so an uppercase id from the server builds the same
    // submit route as a lowercase one.
    if (text.size() != 36)
        return std::nullopt;
    std::string lower = text;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const unsigned char c = static_cast<unsigned char>(lower[i]);
        if (hyphen ? c != '-' : !std::isxdigit(c))
            return std::nullopt;
        lower[i] = static_cast<char>(std::tolower(c));
    }
    return lower;
}

JSONObject KnowledgeViewModel::submissionBody(const QuizAnswers& answers)
{
    JSONObject members;
    // Each question id maps to an array of its chosen option ids, ordered by sortedChoices.
    for (const auto& [question, chosen] : answers) {
        JSONArray array;
        for (std::string& id : QuizQuestion::sortedChoices(chosen))
            array.push_back(JSONValue::string(std::move(id)));
        members.emplace(question, JSONValue::array(std::move(array)));
    }
    return JSONObject{{"surface", JSONValue::string("launcher")}, {"answers", JSONValue::object(std::move(members))}};
}

JSONObject KnowledgeViewModel::profile() const
{
    return Dictionary::object(bootstrap_, "profile");
}

bool KnowledgeViewModel::hasProfile() const
{
    return !profile().empty();
}

QVariantList KnowledgeViewModel::tiles() const
{
    const JSONObject player = profile();
    // Accuracy is formatted to one decimal and a percent sign is appended.
    const QString accuracy = qs(LauncherKit::RankingRow::format(Dictionary::text(player, "accuracy"), 1)) + u'%';
    return {tile({.title = "知识积分", .value = amountOrDash(player, "knowledgePoints"),
                  .tone = "accent", .icon = "lightbulb"}),
            tile({.title = "答题次数", .value = amountOrDash(player, "totalAttempts"),
                  .tone = "accent", .icon = "checklist"}),
            tile({.title = "正确率", .value = accuracy, .tone = "accent", .icon = "checkmark.circle"}),
            tile({.title = "累计收益电网券", .value = amountOrDash(player, "earnedGridVouchers"),
                  .tone = "warning", .icon = "ticket"}),
            tile({.title = "每日奖励上限", .value = amountOrDash(bootstrap_, "dailyVoucherCap"),
                  .tone = "accent", .icon = "calendar"})};
}

QVariantList KnowledgeViewModel::domainOptionsValue() const
{
    QVariantList list;
    for (const DomainOption& option : domainOptions(bootstrap_))
        list.append(QVariantMap{{QStringLiteral("id"), option.id}, {QStringLiteral("label"), option.label}});
    return list;
}

QVariantList KnowledgeViewModel::difficultyOptions()
{
    QVariantList list;
    for (std::size_t i = 0; i < std::size(difficultyIDs); ++i)
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(difficultyIDs[i])},
                                {QStringLiteral("label"), QString::fromUtf8(difficultyLabels[i])}});
    return list;
}

QVariantList KnowledgeViewModel::countOptionsValue() const
{
    QVariantList list;
    for (int value : countOptions(bootstrap_))
        list.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), QString::number(value) + QStringLiteral(" 题")}});
    return list;
}

bool KnowledgeViewModel::domainLocked() const
{
    // Locked only when onboarding is complete and the server does not allow an override; both
    // default to false when absent.
    return Dictionary::boolValue(profile(), "onboardingComplete", false)
        && !Dictionary::boolValue(bootstrap_, "allowDomainOverride", false);
}

bool KnowledgeViewModel::randomEnabled() const
{
    // Each flag needs an idle page, the challenge enabled and its own context switched on; any
    // absent member counts as off.
    return !busy() && Dictionary::boolValue(bootstrap_, "enabled", false)
        && Dictionary::boolValue(Dictionary::object(bootstrap_, "contexts"), "launcher_random", false);
}

bool KnowledgeViewModel::lifeSafetyEnabled() const
{
    return !busy() && Dictionary::boolValue(bootstrap_, "enabled", false)
        && Dictionary::boolValue(Dictionary::object(bootstrap_, "contexts"), "life_safety_challenge", false);
}

bool KnowledgeViewModel::refreshEnabled() const
{
    // Refresh and leaderboard are both blocked while a paper is held, but only refresh also waits
    // for an idle page.
    return !busy() && paper_.empty();
}

bool KnowledgeViewModel::leaderboardEnabled() const
{
    return paper_.empty();
}

QVariantList KnowledgeViewModel::resultsValue() const
{
    QVariantList list;
    for (const JSONObject& row : results_)
        list.append(QVariantMap{{QStringLiteral("correct"), Dictionary::boolValue(row, "correct", false)},
                                {QStringLiteral("explanation"), qs(Dictionary::text(row, "explanation"))}});
    return list;
}

// ---- State ----------------------------------------------------------------------------------

void KnowledgeViewModel::setStatus(const QString& value)
{
    // The scalar setters emit only on a real change.
    if (status_ == value)
        return;
    status_ = value;
    emit statusChanged();
}

void KnowledgeViewModel::setDomain(const QString& value)
{
    if (domain_ == value)
        return;
    domain_ = value;
    emit domainChanged();
}

void KnowledgeViewModel::setDifficulty(const QString& value)
{
    if (difficulty_ == value)
        return;
    difficulty_ = value;
    emit difficultyChanged();
}

void KnowledgeViewModel::setCount(int value)
{
    if (count_ == value)
        return;
    count_ = value;
    emit countChanged();
}

void KnowledgeViewModel::setShowHistory(bool value)
{
    if (showHistory_ == value)
        return;
    showHistory_ = value;
    emit showHistoryChanged();
}

void KnowledgeViewModel::setReplacePaper(bool value)
{
    if (replacePaper_ == value)
        return;
    replacePaper_ = value;
    emit replacePaperChanged();
}

void KnowledgeViewModel::setBootstrap(JSONObject value)
{
    // JSON setters always emit, since the objects are not compared.
    bootstrap_ = std::move(value);
    emit bootstrapChanged();
}

void KnowledgeViewModel::setPaper(JSONObject value)
{
    paper_ = std::move(value);
    emit paperChanged();
}

void KnowledgeViewModel::setResults(std::vector<JSONObject> value)
{
    results_ = std::move(value);
    emit resultsChanged();
}

std::optional<std::string> KnowledgeViewModel::sessionToken() const
{
    // nullopt both without a model and when nobody is signed in.
    if (!model())
        return std::nullopt;
    const auto session = model()->session();
    if (!session)
        return std::nullopt;
    return session->token;
}

bool KnowledgeViewModel::stale(const std::string& token, const std::stop_token& stop) const
{
    const auto current = sessionToken();
    // Stale when this flow was stopped, the user signed out, or another account signed in.
    return stop.stop_requested() || !current || *current != token;
}

void KnowledgeViewModel::fail(const std::exception_ptr& error, const QString& prefix)
{
    // A cancellation sets no status and reports nothing, but busy is still released.
    if (!Corvane::isCancellation(error)) {
        setStatus(prefix + Corvane::errorText(error));
        if (model())
            model()->handleError(error);
    }
    endBusy();
}

// Returns the reply, or nullopt after it has already called endBusy, either because the session
// went stale or through fail, so callers only co_return on nullopt.
QCoro::Task<std::optional<JSONObject>> KnowledgeViewModel::flowRequest(std::string route, LauncherKit::UserSession session,
                                                                       JSONObject body, std::string token,
                                                                       std::stop_token stop, QString failurePrefix)
{
    std::exception_ptr failure;
    JSONObject reply;
    try {
        auto request = PageRequests::gameRequest(*model(), std::move(route), std::move(session), std::move(body), stop);
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // Staleness is tested before failure, so an error belonging to a previous account is never
    // shown.
    if (stale(token, stop)) {
        endBusy();
        co_return std::nullopt;
    }
    if (failure) {
        fail(failure, failurePrefix);
        co_return std::nullopt;
    }
    co_return reply;
}

void KnowledgeViewModel::accountChanged()
{
    // An account change only closes the history sheet; load resets the rest.
    setShowHistory(false);
}

// ---- Flows ----------------------------------------------------------------------------------

QCoro::Task<> KnowledgeViewModel::load(std::stop_token stop)
{
    // Clears the bootstrap, paper, questions, results and answers before reloading, so nothing of
    // a previous account remains on screen.
    setBootstrap({});
    setPaper({});
    questionList_->setQuestions({});
    setResults({});
    questionList_->setAnswers({});
    emit paperChanged();
    co_await loadBootstrap(stop, true);
}

void KnowledgeViewModel::refreshBootstrap()
{
    startTask([this] { return loadBootstrap(); });
}

QCoro::Task<> KnowledgeViewModel::loadBootstrap(std::stop_token stop, bool keyed)
{
    // Without a session it returns before taking busy, so there is nothing to release.
    const auto token = sessionToken();
    if (!token)
        co_return;
    // A keyed load that finds a flow of the previous account running runs again once it ends.
    if (!beginBusy(keyed))
        co_return;

    auto request = flowRequest(bootstrapRoute, *model()->session(), bootstrapBody(), *token, stop);
    std::optional<JSONObject> reply = co_await std::move(request);
    if (!reply)
        co_return;
    // A reply for another reward target fails with an incompatibility message; fail also releases
    // busy.
    if (Dictionary::text(*reply, "target") != rewardTarget) {
        fail(std::make_exception_ptr(LauncherError("知识挑战服务版本不兼容。")));
        co_return;
    }
    applyBootstrap(std::move(*reply));
    endBusy();
}

// Resets the choices from the new bootstrap: the count goes to the first offered option, the
// domain to the profile's own when it is offered or otherwise to the first option, and the
// difficulty to the profile's when it is one of the four known ids or otherwise to standard. E.g.
// a profile difficulty of hard selects standard.
void KnowledgeViewModel::applyBootstrap(JSONObject reply)
{
    setBootstrap(std::move(reply));
    setCount(countOptions(bootstrap_).front());

    QString chosen = qs(Dictionary::text(profile(), "professionDomain"));
    const auto domains = domainOptions(bootstrap_);
    if (std::none_of(domains.begin(), domains.end(), [&](const DomainOption& option) { return option.id == chosen; }))
        chosen = domains.front().id;
    setDomain(chosen);

    const std::string level = Dictionary::text(profile(), "difficulty");
    const bool known = std::any_of(std::begin(difficultyIDs), std::end(difficultyIDs),
                                   [&](const char* id) { return level == id; });
    setDifficulty(known ? qs(level) : QStringLiteral("standard"));

    setStatus(Dictionary::boolValue(bootstrap_, "enabled", false) ? QStringLiteral("请选择题型，开始挑战。")
                                                                  : QStringLiteral("知识挑战当前未开放。"));
}

void KnowledgeViewModel::startPaper(bool lifeSafety)
{
    // The kind is stored before the check so confirmReplacePaper generates the kind last asked
    // for; with a paper held, only the confirmation flag is raised.
    pendingLife_ = lifeSafety;
    emit replacePaperChanged();
    if (!paper_.empty()) {
        setReplacePaper(true);
        return;
    }
    startTask([this, lifeSafety] { return generatePaper(lifeSafety); });
}

void KnowledgeViewModel::confirmReplacePaper()
{
    setReplacePaper(false);
    // The kind is copied, so the task is unaffected if pendingLife_ changes later.
    const bool lifeSafety = pendingLife_;
    startTask([this, lifeSafety] { return generatePaper(lifeSafety); });
}

void KnowledgeViewModel::openLeaderboard()
{
    if (!model())
        return;
    model()->setRankingMetric(LauncherKit::RankingMetric::knowledge);
    model()->setPage(LauncherModel::LauncherPage::rankings);
}

QCoro::Task<> KnowledgeViewModel::generatePaper(bool lifeSafety)
{
    const auto token = sessionToken();
    if (!token)
        co_return;
    if (!beginBusy())
        co_return;
    setStatus(QStringLiteral("正在生成试卷…"));
    // An empty stop token: neither request is cancelled by the page, and only a session change
    // makes them stale.
    const std::stop_token none;

    // The profile save sends the player's two switches only as the bootstrap held them: a
    // profile the bootstrap lacks must not turn them off on the server.
    JSONObject profileBody{{"professionDomain", JSONValue::string(domain_.toStdString())},
                           {"difficulty", JSONValue::string(difficulty_.toStdString())}};
    const JSONObject player = profile();
    for (const char* key : {"errorQuizEnabled", "randomQuizEnabled"})
        if (const auto member = player.find(key); member != player.end() && !member->second.isNull())
            profileBody.emplace(key, JSONValue::boolean(Dictionary::boolValue(player, key, false)));

    const LauncherKit::UserSession session = *model()->session();

    // A failed save stops the flow before any paper is asked for.
    auto save = flowRequest(profileRoute, session, std::move(profileBody), *token, none);
    const std::optional<JSONObject> saved = co_await std::move(save);
    if (!saved)
        co_return;
    // The saved profile and allowDomainOverride replace the bootstrap's; a key missing from the
    // reply is removed, e.g. a reply without allowDomainOverride makes domainLocked read it as
    // false.
    JSONObject amended = bootstrap_;
    for (const char* key : {"profile", "allowDomainOverride"}) {
        if (const auto member = saved->find(key); member != saved->end())
            amended.insert_or_assign(key, member->second);
        else
            amended.erase(key);
    }
    setBootstrap(std::move(amended));

    const JSONObject paperBody{
        {"surface", JSONValue::string("launcher")},
        {"context", JSONValue::string(lifeSafety ? "life_safety_challenge" : "launcher_random")},
        {"count", JSONValue::fromInt(count_)},
        {"professionDomain", JSONValue::string(domain_.toStdString())},
        {"difficulty", JSONValue::string(difficulty_.toStdString())},
    };
    // The paper uses the count, domain and difficulty as they stand after the save.
    auto generate = flowRequest(papersRoute, session, paperBody, *token, none);
    std::optional<JSONObject> reply = co_await std::move(generate);
    if (!reply)
        co_return;
    std::vector<QuizQuestion> questions;
    // An unparsable question list and an invalid attempt id both end in fail, so no partial paper
    // is kept.
    try {
        questions = QuizQuestion::parseQuestions(*reply);
        if (!attemptUUID(Dictionary::text(*reply, "attemptId")))
            throw LauncherError("试卷编号无效。");
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    setPaper(std::move(*reply));
    questionList_->setQuestions(std::move(questions));
    questionList_->setAnswers({});
    setResults({});
    emit paperChanged();
    setStatus(QStringLiteral("请完成全部题目后提交。"));
    endBusy();
}

void KnowledgeViewModel::submit()
{
    startTask([this] { return submitAnswers(); });
}

QCoro::Task<> KnowledgeViewModel::submitAnswers()
{
    const auto token = sessionToken();
    // Returns quietly while busy or without a valid attempt id, leaving the status unchanged.
    if (!token || busy())
        co_return;
    const auto attempt = attemptUUID(Dictionary::text(paper_, "attemptId"));
    if (!attempt)
        co_return;
    // Checked before taking busy, so an incomplete paper only changes the status.
    if (!QuizQuestion::allAnswered(questionList_->questions(), questionList_->answers())) {
        setStatus(QStringLiteral("请先完成所有题目。"));
        co_return;
    }
    if (!beginBusy())
        co_return;
    const std::stop_token none;

    // The API, session and lifetime stop token are taken before any await, because the claim call
    // runs on the network pool.
    auto api = model()->sharedAPI();
    const LauncherKit::UserSession session = *model()->session();
    const std::stop_token requestStop = model()->lifetimeStopToken();
    // Built from the lowercased id that attemptUUID returns.
    const std::string route = "/wp-json/tarvo/v1/quiz/attempts/" + *attempt + "/submit";
    const JSONObject body = submissionBody(questionList_->answers());

    // On failure the paper and answers are kept, since they are cleared only after a reply, so the
    // same answers can be submitted again.
    auto send = flowRequest(route, session, body, *token, none, QStringLiteral("提交未完成，可重试："));
    const std::optional<JSONObject> reply = co_await std::move(send);
    if (!reply)
        co_return;

    // Only after a successful reply are the paper and answers cleared and the reply's results
    // shown.
    setPaper({});
    questionList_->setQuestions({});
    questionList_->setAnswers({});
    setResults(Dictionary::rows(*reply, "results"));
    emit paperChanged();
    QString line = QStringLiteral("答题完成 · 本次奖励 ") + qs(Dictionary::text(*reply, "earnedGridVouchers"))
        + QStringLiteral(" 收益电网券。");
    setStatus(line);

    if (model()->gameRunning()) {
        // The model claims quiz income itself once the game has exited.
        setStatus(line + QStringLiteral(" 游戏退出后将自动入账。"));
    } else {
        std::optional<JSONObject> claim;
        try {
            // Any claim failure is swallowed, which leaves claim empty and selects the status that
            // promises a later retry.
            auto call = [api, session, requestStop] { return api->claimQuizIncome(session, requestStop); };
            claim = co_await LauncherModel::run(model()->networkPool(), std::move(call));
        } catch (...) {
        }
        // The launcher may have closed meanwhile; a failed claim makes no session check.
        if (!model()) {
            endBusy();
            co_return;
        }
        if (!claim) {
            setStatus(line + QStringLiteral(" 奖励已记录，稍后可在刷新账号时重试入账。"));
        } else {
            // Only a successful claim is checked against the current sign-in.
            if (stale(*token, none)) {
                endBusy();
                co_return;
            }
            // The deferred flag picks between the two status endings.
            const bool deferred = Dictionary::boolValue(Dictionary::object(*claim, "claim"), "deferred", false);
            setStatus(line + (deferred ? QStringLiteral(" 将在游戏退出后入账。") : QStringLiteral(" 奖励已入账。")));
        }
    }

    // The challenge's new state (today's reward, profile figures). A reply for another reward
    // target is not kept, as on the page's own load.
    std::optional<JSONObject> fresh;
    // Failures here are ignored; only setBootstrap is used, not applyBootstrap, so the player's
    // domain, difficulty and count choices stay as they were.
    try {
        auto request = PageRequests::gameRequest(*model(), bootstrapRoute, session, bootstrapBody());
        fresh = co_await std::move(request);
    } catch (...) {
    }
    if (!model()) {
        endBusy();
        co_return;
    }
    if (fresh && !stale(*token, none) && Dictionary::text(*fresh, "target") == rewardTarget)
        setBootstrap(std::move(*fresh));

    // The account refresh and then the knowledge ranking reload run in order, and busy is held
    // until both have finished.
    QCoro::Task<> refresh = model()->refreshAccount();
    co_await std::move(refresh);
    if (model()) {
        QCoro::Task<> board = model()->loadRanking(LauncherKit::RankingMetric::knowledge, true);
        co_await std::move(board);
    }
    endBusy();
}
