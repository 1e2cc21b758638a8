#pragma once
// The version history: one card per release as the model holds them, newest first. A card's
// open state belongs to its position for as long as the page keeps it: a refresh updates the
// cards in place, so open and closed cards stay as the player left them.
#include <vector>

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/VersionRecord.h>

#include "PageViewModel.h"

class VersionCards : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { VersionRole = Qt::UserRole + 1, TitleRole, TimeRole, NotesRole, LatestRole, ExpandedRole, ToggleNameRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the model's list: existing positions are updated, new ones added at the end (the
    // first card of an empty page starts open), surplus ones removed.
    void update(const std::vector<LauncherKit::VersionRecord>& records);
    void toggle(int row);
    bool expanded(int row) const { return cards_.at(static_cast<std::size_t>(row)).expanded; }

private:
    struct Card {
        LauncherKit::VersionRecord record;
        bool expanded = false;
    };
    std::vector<Card> cards_;
};

class VersionsViewModel : public PageViewModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* cards READ cardsModel CONSTANT)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)

public:
    // What the page shows under its header; the error wins over held versions.
    enum Content { Error, Cards, Empty };
    Q_ENUM(Content)

    explicit VersionsViewModel(QObject* parent = nullptr);

    VersionCards& cards() { return cards_; }
    QObject* cardsModel() { return &cards_; }
    Content content() const;
    QString errorText() const;

    // "刷新记录": another refresh even while one runs.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(int row) { cards_.toggle(row); }

signals:
    void contentChanged();

private:
    void syncCards();
    QCoro::Task<> refreshVersions();

    VersionCards cards_;
};
