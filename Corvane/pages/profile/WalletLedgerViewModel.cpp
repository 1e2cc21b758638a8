/*
 * Loads the earned-voucher ledger one page at a time and shows its rows. loadLedger sends a limit
 * of 30 with a cursor and a window end, checks the reply with compatible and, for a later page,
 * with continues. It then stores the reply in data_ and appends its rows to entries_. data_ always
 * holds the last accepted page, whose nextCursor and windowEndUnixSeconds seed the next request,
 * so loadMore only makes sense after a first page. load clears both before asking for the first
 * page, and a continuity failure clears them again, which turns the next retry into a fresh
 * first-page load.
 */
#include "WalletLedgerViewModel.h"

#include <LauncherKit/GameFigures.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/Ranking.h>

#include "PageRequests.h"

using LauncherKit::JSONObject;
using LauncherKit::JSONValue;
namespace Dictionary = LauncherKit::Dictionary;

namespace {

// Converts with the view's explicit size, so the view need not end in a null character.
QString qs(std::string_view value)
{
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Returns a copy of the member, or nullopt when the key is absent, so absence itself can be
// compared: two objects that both lack a key count as equal in continues.
std::optional<JSONValue> member(const JSONObject& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : std::optional<JSONValue>(found->second);
}

// Shows GameFigures::missing whenever amount yields no text, including when the member is absent.
QString amountText(const std::optional<JSONValue>& value)
{
    return qs(LauncherKit::GameFigures::amount(value, false).value_or(std::string(LauncherKit::GameFigures::missing)));
}

// A row's figure: formatted to six digits, then shortened.
QString rowFigure(const std::string& text)
{
    return qs(LauncherKit::GameFigures::compact(LauncherKit::RankingRow::format(text, 6)));
}

// The checks of one page's shape, in order; the first that fails refuses the page.
bool compatible(const JSONObject& reply)
{
    // retentionHours must be exactly 72 and currency must be exactly earned_grid_vouchers; a
    // missing value fails either test.
    if (Dictionary::intValue(reply, "retentionHours") != 72)
        return false;
    if (Dictionary::text(reply, "currency") != "earned_grid_vouchers")
        return false;
    const auto items = member(reply, "items");
    if (!items || items->kind() != JSONValue::Kind::array)
        return false;
    if (Dictionary::intValue(reply, "ledgerEpoch") < 1)
        return false;
    const auto revision = member(reply, "walletRevision");
    if (!revision || !revision->integer())
        return false;
    if (Dictionary::intValue(reply, "windowEndUnixSeconds") < 1)
        return false;
    const auto hasMore = member(reply, "hasMore");
    // hasMore must be a real boolean, not merely something readable as one.
    if (!hasMore || !hasMore->strictBool())
        return false;
    // A page that promises more must carry a cursor, so loadMore always has somewhere to continue;
    // {"hasMore": true, "nextCursor": ""} is refused.
    if (*hasMore->strictBool() && Dictionary::text(reply, "nextCursor").empty())
        return false;
    return true;
}

// A later page must come from the same window, epoch and revision as the held one.
bool continues(const JSONObject& held, const JSONObject& reply)
{
    // A key present on only one side, or differing in value, breaks the chain; e.g. a held
    // walletRevision of 41 against a reply's 42 returns false.
    for (const char* key : {"windowEndUnixSeconds", "ledgerEpoch", "walletRevision"})
        if (member(held, key) != member(reply, key))
            return false;
    return true;
}

} // namespace

// --- Rows --------------------------------------------------------------------------------------

int WalletLedgerEntries::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WalletLedgerEntries::data(const QModelIndex& index, int role) const
{
    // Out-of-range or invalid indexes give an empty variant rather than reading past rows_.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const JSONObject& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case TitleRole:
        // The title reads description, with source as the next key tried.
        return qs(Dictionary::text(row, {"description", "source"}));
    case TimeRole:
        return qs(Dictionary::text(row, "occurredAtUtc"));
    case AmountRole:
        // The shown amount is shortened, while the help role keeps the server's raw text for the
        // full figure.
        return rowFigure(Dictionary::text(row, "amount"));
    case AmountHelpRole:
        return qs(Dictionary::text(row, "amount"));
    case IncomeRole:
        // Only the exact text income marks a row as income; any other direction, or none, reads as
        // false.
        return Dictionary::text(row, "direction") == "income";
    case BalanceRole:
        return QStringLiteral("余额 ") + rowFigure(Dictionary::text(row, "balanceAfter"));
    case BalanceHelpRole:
        return qs(Dictionary::text(row, "balanceAfter"));
    }
    return {};
}

QHash<int, QByteArray> WalletLedgerEntries::roleNames() const
{
    return {{TitleRole, "title"},         {TimeRole, "time"},       {AmountRole, "amount"},
            {AmountHelpRole, "amountHelp"}, {IncomeRole, "income"},   {BalanceRole, "balance"},
            {BalanceHelpRole, "balanceHelp"}};
}

// An empty page emits no insert signals. The range covers the new rows only; e.g. with 30 rows
// held, 30 more are inserted as rows 30 to 59.
void WalletLedgerEntries::append(const std::vector<JSONObject>& rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    endInsertRows();
}

void WalletLedgerEntries::clear()
{
    // Emptying an already empty list emits no reset.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// --- Sheet -------------------------------------------------------------------------------------

WalletLedgerViewModel::WalletLedgerViewModel(QObject* parent) : PageViewModel(parent)
{
    // entryCount is notified on both appends and resets, the only two ways rows_ changes.
    connect(&entries_, &QAbstractItemModel::rowsInserted, this, &WalletLedgerViewModel::entriesChanged);
    connect(&entries_, &QAbstractItemModel::modelReset, this, &WalletLedgerViewModel::entriesChanged);
}

QString WalletLedgerViewModel::balanceText() const
{
    return amountText(member(data_, "earnedVoucherBalance"));
}

QString WalletLedgerViewModel::incomeText() const
{
    return amountText(member(Dictionary::object(data_, "summary"), "income"));
}

QString WalletLedgerViewModel::expenseText() const
{
    return amountText(member(Dictionary::object(data_, "summary"), "expense"));
}

bool WalletLedgerViewModel::hasMore() const
{
    // Defaults to false for the empty data_ left by load or by a continuity failure; accepted
    // pages always carry a strict boolean here.
    return Dictionary::boolValue(data_, "hasMore", false);
}

QVariant WalletLedgerViewModel::errorValue() const
{
    // QML sees null rather than an empty string while there is no error.
    return error_ ? QVariant(*error_) : QVariant::fromValue(nullptr);
}

void WalletLedgerViewModel::setData(JSONObject data)
{
    data_ = std::move(data);
    emit ledgerChanged();
}

void WalletLedgerViewModel::setError(std::optional<QString> error)
{
    // Emits only when the error actually changes, so clearing an absent error is silent.
    if (error_ != error) {
        error_ = std::move(error);
        emit errorChanged();
    }
}

QCoro::Task<> WalletLedgerViewModel::load(std::stop_token stop)
{
    // Clears before the first load so a reopened sheet never shows the previous window's rows;
    // keyed lets this load run again after a running one ends.
    entries_.clear();
    setData({});
    co_await loadLedger(true, stop, true);
}

void WalletLedgerViewModel::loadMore()
{
    // Unkeyed: while another load runs, this request is dropped rather than queued.
    startTask([this]() -> QCoro::Task<> { return loadLedger(false); });
}

void WalletLedgerViewModel::retry()
{
    // With no rows held the first page is asked for again; otherwise the held cursor is reused,
    // repeating the page that failed.
    const bool reset = entries_.rowCount() == 0;
    startTask([this, reset]() -> QCoro::Task<> { return loadLedger(reset); });
}

QCoro::Task<> WalletLedgerViewModel::loadLedger(bool reset, std::stop_token stop, bool keyed)
{
    if (!beginBusy(keyed))
        co_return;
    // Guarded pointer because the model may be destroyed while the request is awaited.
    QPointer<Corvane::LauncherModel> launcher(model());
    const auto session = launcher ? launcher->session() : std::nullopt;
    // Without a session nothing is requested and no error is shown.
    if (!session) {
        endBusy();
        co_return;
    }
    setError(std::nullopt);

    JSONObject body;
    body["limit"] = JSONValue::fromInt(30);
    // A reset sends an empty cursor and a window end of 0; a later page sends the held page's
    // values.
    body["cursor"] = JSONValue::string(reset ? std::string() : Dictionary::text(data_, "nextCursor"));
    const auto windowEnd = reset ? std::nullopt : member(data_, "windowEndUnixSeconds");
    // Sent back exactly as the server wrote it: a number stays a number, a text a text.
    body["windowEndUnixSeconds"] = windowEnd ? *windowEnd : JSONValue::fromInt(0);

    std::exception_ptr failure;
    JSONObject reply;
    try {
        auto request = PageRequests::gameRequest(*launcher, route, *session, std::move(body), stop);
        // Exceptions are captured rather than thrown so the session check below runs before any
        // error is reported.
        reply = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }

    // A result belongs to the account only while the same sign-in is current.
    const auto now = launcher ? launcher->session() : std::nullopt;
    // A reply for a replaced sign-in, or a cancellation, is dropped without error or state change.
    if (!now || now->token != session->token || (failure && Corvane::isCancellation(failure))) {
        endBusy();
        co_return;
    }
    if (!failure) {
        try {
            if (!compatible(reply))
                throw LauncherKit::LauncherError(incompatibleText().toStdString());
            if (!reset && !continues(data_, reply)) {
                // Clearing here leaves the list empty, so the next retry starts a fresh window
                // instead of continuing a stale cursor.
                entries_.clear();
                setData({});
                throw LauncherKit::LauncherError(changedText().toStdString());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // On failure data_ keeps the last accepted page (unless continuity cleared it), so retry
    // resumes from the same cursor.
    if (failure) {
        setError(Corvane::errorText(failure));
        launcher->handleError(failure);
        endBusy();
        co_return;
    }
    // Rows are copied out before the reply is moved into data_.
    const auto rows = Dictionary::rows(reply, "items");
    setData(std::move(reply));
    entries_.append(rows);
    endBusy();
}
