/*
 * Builds the community section's view state from the dashboard. GroupPlatformLook::of turns a
 * platform into its display texts. CommunityEntriesViewModel lists one entry per platform that has
 * groups, and GroupBrowserViewModel shows one group of the chosen platform. Both follow the
 * model's dashboardChanged through ModelSignals, which setModel attaches to each new model, and
 * both recompute from the dashboard instead of keeping it. The browser keeps only its current
 * platform's group list, refreshed by regroup, while its index, copied flag and retry counter
 * outlive each regroup.
 */
#include "CommunityEntriesViewModel.h"

#include <QClipboard>
#include <QGuiApplication>

#include "model/DashboardMembers.h"

using LauncherKit::GroupPlatform;
namespace Dashboard = Corvane::Dashboard;

namespace {

// A string_view need not end in a null byte, so its length is passed explicitly.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

GroupPlatformLook GroupPlatformLook::of(GroupPlatform platform)
{
    // Only QQ gets the "群号" label and the copy button; every other platform gets the "群标识" label,
    // no copy button and the other caption.
    const bool qq = platform == GroupPlatform::qq;
    return GroupPlatformLook{
        .title = qs(platform.title()),
        .symbol = qq ? QStringLiteral("bubble.left.fill") : QStringLiteral("bubble.left.and.bubble.right.fill"),
        .numberLabel = qq ? QStringLiteral("群号  ") : QStringLiteral("群标识  "),
        .copyButton = qq,
        .caption = qq ? QStringLiteral("使用 QQ 扫码加群") : QStringLiteral("使用微信扫码加群"),
        .imageResource = QStringLiteral("qrc:/Corvane/resources/images/") + qs(platform.image()) + QStringLiteral(".jpg"),
    };
}

// ---------------------------------------------------------------------------------------------
// Entries

CommunityEntriesViewModel::CommunityEntriesViewModel(QObject* parent) : QObject(parent)
{
    // Forwards the dashboard changes of whichever model attach() later receives as entriesChanged.
    modelSignals_.follow(&Corvane::LauncherModel::dashboardChanged, this, &CommunityEntriesViewModel::entriesChanged);
}

void CommunityEntriesViewModel::setModel(Corvane::LauncherModel* model)
{
    if (model_ == model)
        return;
    model_ = model;
    modelSignals_.attach(model);
    emit modelChanged();
    // Also emitted because the list is read from the new model's dashboard.
    emit entriesChanged();
}

QVariantList CommunityEntriesViewModel::entries(const LauncherKit::JSONObject& dashboard, bool compact)
{
    const LauncherKit::JSONObject home = Dashboard::homeContent(dashboard);
    QVariantList list;
    for (GroupPlatform platform : GroupPlatform::allCases()) {
        // For example, a platform with 0 groups gets no entry, and one with 3 groups gets the
        // countText "3 个群可加入".
        const auto count = platform.groups(home).size();
        if (count == 0)
            continue;
        const GroupPlatformLook look = GroupPlatformLook::of(platform);
        list.append(QVariantMap{
            {QStringLiteral("platform"), qs(platform.rawValue())},
            {QStringLiteral("title"), look.title},
            {QStringLiteral("symbol"), look.symbol},
            {QStringLiteral("count"), qint64(count)},
            {QStringLiteral("countText"), QString::number(count) + QStringLiteral(" 个群可加入")},
            {QStringLiteral("tooltip"), QStringLiteral("查看玩家") + look.title + QStringLiteral("二维码")},
            {QStringLiteral("compact"), compact},
        });
    }
    return list;
}

QVariantList CommunityEntriesViewModel::entries() const
{
    // Without a model, an empty dashboard is passed in.
    return entries(model_ ? model_->dashboard() : LauncherKit::JSONObject{}, compact_);
}

void CommunityEntriesViewModel::setCompact(bool compact)
{
    if (compact_ == compact)
        return;
    compact_ = compact;
    emit entriesChanged();
}

void CommunityEntriesViewModel::setSelection(const QString& platform)
{
    // A raw value that names no platform is stored as "". So setSelection("xyz") clears the
    // selection just as setSelection("") does.
    const QString value = GroupPlatform::fromRawValue(platform.toStdString()) ? platform : QString();
    if (selection_ == value)
        return;
    selection_ = value;
    emit selectionChanged();
}

// ---------------------------------------------------------------------------------------------
// Browser

GroupBrowserViewModel::GroupBrowserViewModel(QObject* parent) : QObject(parent)
{
    modelSignals_.follow(&Corvane::LauncherModel::dashboardChanged, this, &GroupBrowserViewModel::regroup);
    // With no model yet, this fills groups_ from an empty dashboard.
    regroup();
}

void GroupBrowserViewModel::setModel(Corvane::LauncherModel* model)
{
    if (model_ == model)
        return;
    model_ = model;
    modelSignals_.attach(model);
    emit modelChanged();
    regroup();
}

QString GroupBrowserViewModel::platform() const { return qs(platform_.rawValue()); }

// An unknown platform (the entries' selection cleared while the sheet closes) keeps the one shown.
void GroupBrowserViewModel::setPlatform(const QString& platform)
{
    const auto value = GroupPlatform::fromRawValue(platform.toStdString());
    // Unknown values leave platform_ as it is, instead of clearing it as the entries' selection
    // does.
    if (!value || *value == platform_)
        return;
    platform_ = *value;
    emit platformChanged();
    regroup();
}

QString GroupBrowserViewModel::heading() const
{
    return QStringLiteral("玩家") + look().title + QStringLiteral("交流");
}

// The groups follow the dashboard; the position, the copy state and the QR view stay.
void GroupBrowserViewModel::regroup()
{
    // index_ is left as it is. If the new list is shorter, current() becomes empty and every group
    // text reads "".
    groups_ = platform_.groups(Dashboard::homeContent(model_ ? model_->dashboard() : LauncherKit::JSONObject{}));
    emit groupsChanged();
    // Both signals are emitted because the names and the group at index_ may both have changed.
    emit groupChanged();
}

QStringList GroupBrowserViewModel::names() const
{
    QStringList list;
    for (const auto& group : groups_)
        list.append(QString::fromStdString(group.name));
    return list;
}

void GroupBrowserViewModel::setIndex(int index)
{
    if (index_ == index)
        return;
    index_ = index;
    emit indexChanged();
    emit groupChanged();
    // For a different group the old copy state no longer applies. Bumping retry gives the QR view
    // a new identity, so it loads this group's picture.
    setCopied(false);
    ++retry_;
    emit retryChanged();
}

std::optional<LauncherKit::CommunityGroup> GroupBrowserViewModel::current() const
{
    // A negative or past-the-end index gives no group; for example, index 2 with two groups.
    if (index_ < 0 || std::size_t(index_) >= groups_.size())
        return std::nullopt;
    return groups_[std::size_t(index_)];
}

QString GroupBrowserViewModel::groupName() const
{
    const auto group = current();
    return group ? QString::fromStdString(group->name) : QString();
}

QString GroupBrowserViewModel::groupNumber() const
{
    const auto group = current();
    return group ? QString::fromStdString(group->number) : QString();
}

QString GroupBrowserViewModel::groupDescription() const
{
    const auto group = current();
    return group ? QString::fromStdString(group->description) : QString();
}

// An address wins over the bundled picture.
QString GroupBrowserViewModel::picture() const
{
    const auto group = current();
    if (group && group->url)
        return QStringLiteral("remote");
    if (group && group->bundled)
        return QStringLiteral("bundled");
    return QStringLiteral("none");
}

QString GroupBrowserViewModel::pictureURL() const
{
    const auto group = current();
    return group && group->url ? QString::fromStdString(group->url->text()) : QString();
}

bool GroupBrowserViewModel::copyButton() const
{
    const auto group = current();
    // A group without a number shows no button even on QQ.
    return group && look().copyButton && !group->number.empty();
}

void GroupBrowserViewModel::setCopied(bool copied)
{
    if (copied_ == copied)
        return;
    copied_ = copied;
    emit copiedChanged();
}

void GroupBrowserViewModel::copyNumber()
{
    const auto group = current();
    // These are the same conditions as copyButton, so the invocable copies nothing the button
    // would not offer.
    if (!group || group->number.empty() || !look().copyButton)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        setCopied(false);
        return;
    }
    const QString number = QString::fromStdString(group->number);
    // The clipboard is cleared first and read back after writing. copied is true only when the
    // text read back equals the number, so a clipboard that refused or changed it reads as not
    // copied.
    clipboard->clear();
    clipboard->setText(number);
    setCopied(clipboard->text() == number);
}

void GroupBrowserViewModel::reloadPicture()
{
    // Only the identity changes; the group and the copy state stay.
    ++retry_;
    emit retryChanged();
}
