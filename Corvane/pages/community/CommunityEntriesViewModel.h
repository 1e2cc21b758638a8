#pragma once
// The player-group entries and the group browser. Neither keeps group data: the groups of a
// platform are worked out afresh from the dashboard's "homeContent" whenever it changes.
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/CommunityGroup.h>

#include "ModelSignals.h"
#include "model/LauncherModel.h"

// What the entries and the browser show of a platform.
struct GroupPlatformLook {
    QString title;         // "QQ 群"
    QString symbol;        // the platform's symbol
    QString numberLabel;   // the words before the number, two spaces included
    bool copyButton;       // the number can be copied with a button
    QString caption;       // the scan caption
    QString imageResource; // the bundled QR picture of the built-in group

    static GroupPlatformLook of(LauncherKit::GroupPlatform platform);
};

class CommunityEntriesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)
    // One entry per platform with groups, in platform order: platform, title, symbol, count,
    // countText, tooltip, compact.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    // The compact form (each entry carries it, for its delegate).
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY entriesChanged)
    // The platform whose browser is open ("" while none is).
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    explicit CommunityEntriesViewModel(QObject* parent = nullptr);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);
    QVariantList entries() const;
    bool compact() const { return compact_; }
    void setCompact(bool compact);
    const QString& selection() const { return selection_; }
    void setSelection(const QString& platform);

    static QVariantList entries(const LauncherKit::JSONObject& dashboard, bool compact = false);

signals:
    void modelChanged();
    void entriesChanged();
    void selectionChanged();

private:
    QPointer<Corvane::LauncherModel> model_;
    ModelSignals modelSignals_;
    QString selection_;
    bool compact_ = false;
};

class GroupBrowserViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString platform READ platform WRITE setPlatform NOTIFY platformChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY platformChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY platformChanged)
    Q_PROPERTY(QString numberLabel READ numberLabel NOTIFY platformChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY platformChanged)
    // Names of the groups, in order (the picker's entries).
    Q_PROPERTY(QStringList names READ names NOTIFY groupsChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool hasGroup READ hasGroup NOTIFY groupChanged)
    // The group at `index` (empty texts without one).
    Q_PROPERTY(QString groupName READ groupName NOTIFY groupChanged)
    Q_PROPERTY(QString groupNumber READ groupNumber NOTIFY groupChanged)
    Q_PROPERTY(QString groupDescription READ groupDescription NOTIFY groupChanged)
    // Where its QR code comes from: "remote" (pictureURL), "bundled" (imageResource) or "none".
    Q_PROPERTY(QString picture READ picture NOTIFY groupChanged)
    Q_PROPERTY(QString pictureURL READ pictureURL NOTIFY groupChanged)
    Q_PROPERTY(QString imageResource READ imageResource NOTIFY platformChanged)
    Q_PROPERTY(bool copyButton READ copyButton NOTIFY groupChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // The QR view's identity: a new value loads its picture again.
    Q_PROPERTY(int retry READ retry NOTIFY retryChanged)

public:
    explicit GroupBrowserViewModel(QObject* parent = nullptr);

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);
    QString platform() const;
    void setPlatform(const QString& platform);
    QString heading() const;
    QString symbol() const { return look().symbol; }
    QString numberLabel() const { return look().numberLabel; }
    QString caption() const { return look().caption; }
    QStringList names() const;
    int index() const { return index_; }
    void setIndex(int index);
    bool hasGroup() const { return current().has_value(); }
    std::optional<LauncherKit::CommunityGroup> current() const;
    QString groupName() const;
    QString groupNumber() const;
    QString groupDescription() const;
    QString picture() const;
    QString pictureURL() const;
    QString imageResource() const { return look().imageResource; }
    bool copyButton() const;
    bool copied() const { return copied_; }
    int retry() const { return retry_; }
    const std::vector<LauncherKit::CommunityGroup>& groups() const { return groups_; }

    // Copies the group's number to the clipboard; `copied` tells whether it arrived there.
    Q_INVOKABLE void copyNumber();
    // "重新加载": the QR view starts afresh.
    Q_INVOKABLE void reloadPicture();

signals:
    void modelChanged();
    void platformChanged();
    void groupsChanged();
    void indexChanged();
    void groupChanged();
    void copiedChanged();
    void retryChanged();

private:
    GroupPlatformLook look() const { return GroupPlatformLook::of(platform_); }
    void regroup();
    void setCopied(bool copied);

    QPointer<Corvane::LauncherModel> model_;
    ModelSignals modelSignals_;
    LauncherKit::GroupPlatform platform_ = LauncherKit::GroupPlatform::qq;
    std::vector<LauncherKit::CommunityGroup> groups_;
    int index_ = 0;
    bool copied_ = false;
    int retry_ = 0;
};
