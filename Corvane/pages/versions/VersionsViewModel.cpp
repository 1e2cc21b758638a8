/*
 * VersionCards is the list model behind the version-history cards, and VersionsViewModel keeps it
 * in step with the launcher model. Whenever the model's versions or versions error change, or the
 * page receives a model, syncCards hands update either the model's list or an empty one. update
 * edits rows by position, and contentChanged is then emitted so content and errorText are read
 * again. refresh starts the model's own refresh as a task of the page.
 */
#include "VersionsViewModel.h"

using LauncherKit::VersionRecord;

namespace {

QString qs(std::string_view value)
{
    // Built from data and size, so the view needs no terminating NUL.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

int VersionCards::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant VersionCards::data(const QModelIndex& index, int role) const
{
    // Out-of-range or invalid indexes give an empty QVariant for every role.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Card& card = cards_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case VersionRole:
        return qs(card.record.version);
    case TitleRole:
        return qs(card.record.title);
    case TimeRole:
        return qs(card.record.time);
    case NotesRole:
        return qs(card.record.notes);
    case LatestRole:
        // Row 0 is marked latest; the list is taken in the model's order.
        return index.row() == 0;
    case ExpandedRole:
        return card.expanded;
    case ToggleNameRole:
        // For example, version "1.4" while expanded reads "v1.4，收起更新说明", so this role changes with
        // both the version and the open state.
        return QStringLiteral("v") + qs(card.record.version) + QStringLiteral("，")
            + (card.expanded ? QStringLiteral("收起") : QStringLiteral("展开")) + QStringLiteral("更新说明");
    }
    return {};
}

QHash<int, QByteArray> VersionCards::roleNames() const
{
    return {{VersionRole, "version"}, {TitleRole, "title"},       {TimeRole, "time"},          {NotesRole, "notes"},
            {LatestRole, "latest"},   {ExpandedRole, "expanded"}, {ToggleNameRole, "toggleName"}};
}

void VersionCards::update(const std::vector<VersionRecord>& records)
{
    // Rows present in both lists are compared position by position; with 3 cards and 5 records,
    // rows 0–2 are updated where they differ and rows 3–4 are inserted.
    const std::size_t kept = std::min(records.size(), cards_.size());
    for (std::size_t row = 0; row < kept; ++row) {
        // Unchanged rows emit nothing. A changed row keeps its open state, so ExpandedRole is not
        // signalled, but ToggleNameRole is because it contains the version.
        if (cards_[row].record == records[row])
            continue;
        cards_[row].record = records[row];
        const QModelIndex at = index(static_cast<int>(row));
        emit dataChanged(at, at, {VersionRole, TitleRole, TimeRole, NotesRole, ToggleNameRole});
    }
    if (records.size() > cards_.size()) {
        // Only a list filled from empty opens its first card, so records added later at the end
        // arrive closed.
        const bool firstOpens = cards_.empty();
        beginInsertRows({}, static_cast<int>(cards_.size()), static_cast<int>(records.size()) - 1);
        for (std::size_t row = cards_.size(); row < records.size(); ++row)
            cards_.push_back(Card{records[row], firstOpens && row == 0});
        endInsertRows();
    } else if (records.size() < cards_.size()) {
        // Surplus rows go from the end; the open states of the rows kept are untouched.
        beginRemoveRows({}, static_cast<int>(records.size()), static_cast<int>(cards_.size()) - 1);
        cards_.resize(records.size());
        endRemoveRows();
    }
}

void VersionCards::toggle(int row)
{
    // Out-of-range rows are ignored without a signal.
    if (row < 0 || row >= rowCount())
        return;
    Card& card = cards_[static_cast<std::size_t>(row)];
    card.expanded = !card.expanded;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {ExpandedRole, ToggleNameRole});
}

VersionsViewModel::VersionsViewModel(QObject* parent) : PageViewModel(parent)
{
    followModel(&Corvane::LauncherModel::versionsChanged, this, &VersionsViewModel::syncCards);
    followModel(&Corvane::LauncherModel::versionsErrorChanged, this, &VersionsViewModel::syncCards);
    connect(this, &PageViewModel::modelChanged, this, &VersionsViewModel::syncCards);
}

void VersionsViewModel::syncCards()
{
    // The error panel stands in place of the cards, so the cards and their open states go with
    // it; once the error clears they are built again, the newest open.
    Corvane::LauncherModel* launcher = model();
    // With no model, or while an error is held, the cards are emptied, which also drops their open
    // states.
    if (launcher && !launcher->versionsError())
        cards_.update(launcher->versions());
    else
        cards_.update({});
    // Emitted on every sync, even when no row changed.
    emit contentChanged();
}

VersionsViewModel::Content VersionsViewModel::content() const
{
    // The error is tested first, so it is shown even if cards were somehow present.
    if (model() && model()->versionsError())
        return Error;
    return cards_.rowCount() > 0 ? Cards : Empty;
}

QString VersionsViewModel::errorText() const
{
    // Empty both when there is no model and when the model holds no error.
    return model() ? model()->versionsError().value_or(QString()) : QString();
}

void VersionsViewModel::refresh()
{
    startTask([this]() -> QCoro::Task<> { return refreshVersions(); });
}

QCoro::Task<> VersionsViewModel::refreshVersions()
{
    QPointer<Corvane::LauncherModel> launcher(model());
    // Without a model the task ends at once; the guarded pointer keeps a model destroyed during
    // the refresh from being touched.
    if (!launcher)
        co_return;
    QCoro::Task<> refresh = launcher->refreshVersions();
    co_await std::move(refresh);
}
