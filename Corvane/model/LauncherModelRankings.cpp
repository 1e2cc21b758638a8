/*
 * Keeps LauncherModel's leaderboard cache: one RankingBoardState per RankingMetric, read through
 * rankingBoard and filled by loadRanking. loadRanking skips boards that are loading or still
 * fresh, marks the board as loading and fetches a snapshot on the network pool. A per-metric token
 * and the model generation let a result that a newer request or generation has overtaken be
 * dropped silently. refreshRankings starts a load for every listed board and finishes once each of
 * them has completed.
 */
#include "LauncherModel.h"
#include "LauncherModelShared.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <QCoroSignal>
#include <QDateTime>

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/PackageInstaller.h>

#include "model/SessionKeychain.h"
#include "platform/BootClock.h"

namespace Corvane {

using LauncherKit::LauncherError;
using LauncherKit::RankingMetric;
using namespace ModelShared;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// Leaderboard cache

const std::vector<RankingMetric>& LauncherModel::refreshedBoards()
{
    // The list is built once, on first use, and its order is the order in which refreshRankings
    // starts the loads.
    static const std::vector<RankingMetric> boards{
        RankingMetric::powerIncome, RankingMetric::cityProfit, RankingMetric::balance,
        RankingMetric::knowledge,   RankingMetric::debt,       RankingMetric::tax,
        RankingMetric::popularity,  RankingMetric::complaints, RankingMetric::testers,
    };
    return boards;
}

RankingBoardState LauncherModel::rankingBoard(RankingMetric metric) const
{
    const auto found = rankingBoards_.find(metric);
    // A metric that has never been loaded reads as a default, empty board.
    return found == rankingBoards_.end() ? RankingBoardState{} : found->second;
}

QCoro::Task<> LauncherModel::loadRanking(RankingMetric metric, bool force)
{
    // Without a session, a board that needs login is reset to empty and no request is sent.
    if (metric.requiresLogin() && !session_) {
        setRankingBoard(metric, RankingBoardState{});
        co_return;
    }
    if (!force) {
        const auto found = rankingBoards_.find(metric);
        if (found != rankingBoards_.end()) {
            const RankingBoardState& board = found->second;
            // Without force, a board that is already loading is left alone, so repeated refreshes
            // do not start duplicate requests.
            if (board.loading)
                co_return;
            // A board dated in the future also counts as fresh.
            if (board.updatedAt && environment_.clock() - *board.updatedAt < rankingFreshness)
                co_return;
        }
    }

    // The QPointer turns null if the model is destroyed while the fetch is suspended, and the
    // checks after the await rely on this.
    QPointer<LauncherModel> self(this);
    const QUuid token = QUuid::createUuid();
    const QUuid generation = generation_;
    // The worker gets its own copy of the session, so a later change to session_ does not reach a
    // request that is already running.
    const std::optional<LauncherKit::UserSession> session =
        session_ ? std::optional<LauncherKit::UserSession>(*session_) : std::nullopt;
    // A newer call for the same metric replaces this token, which makes the older call discard its
    // result or error.
    rankingRequests_[metric] = token;
    setRankingBoard(metric, loadingBoard());

    std::exception_ptr failure;
    try {
        auto call = [api = api_, metric, session, stop = lifetimeStopToken()] {
            return api->rankingSnapshot(metric, session ? &*session : nullptr, stop);
        };
        auto snapshot = co_await run(networkPool_, std::move(call));
        if (!self)
            co_return;
        const auto current = rankingRequests_.find(metric);
        if (current == rankingRequests_.end() || current->second != token || generation_ != generation)
            co_return;
        RankingBoardState board;
        board.rows = std::move(snapshot.rows);
        // The completion time recorded here is what the freshness check compares against on the
        // next non-forced load.
        board.updatedAt = environment_.clock();
        board.note = std::move(snapshot.note);
        board.myRank = snapshot.myRank;
        setRankingBoard(metric, std::move(board));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors take the same stale-request checks as successes, so a superseded request never writes
    // an error over a newer board.
    if (!self)
        co_return;
    const auto current = rankingRequests_.find(metric);
    if (current == rankingRequests_.end() || current->second != token || generation_ != generation)
        co_return;
    // A cancelled request clears the board without showing error text.
    if (isCancellation(failure)) {
        setRankingBoard(metric, RankingBoardState{});
        co_return;
    }
    RankingBoardState board;
    board.error = errorText(failure).toStdString();
    setRankingBoard(metric, std::move(board));
    // Only failures of authenticated requests are passed on to handleError.
    if (metric.authenticatedRequest())
        handleError(failure);
}

QCoro::Task<> LauncherModel::refreshRankings(bool force)
{
    // Every load is created before any is awaited, and the loop below finishes only once each of
    // them has completed.
    std::vector<QCoro::Task<>> loads;
    loads.reserve(refreshedBoards().size());
    for (const RankingMetric metric : refreshedBoards())
        loads.push_back(loadRanking(metric, force));
    for (auto& load : loads)
        co_await std::move(load);
}

} // namespace Corvane
