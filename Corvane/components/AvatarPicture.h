#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkAccessManager;
class QNetworkReply;

// The pictures that avatars show, one download per address for the whole engine. Every avatar
// that shows an address asks here and hears when its picture arrives (or fails), whenever the
// avatar was made and whether or not it was shown then.
class AvatarPictureStore final : public QObject {
    Q_OBJECT

public:
    enum class State { loading, ready, failed };
    struct Picture {
        State state = State::loading;
        QByteArray bytes; // as sent: each avatar decodes it at its own size
    };

    // The store of the engine's avatars, made on first use.
    static AvatarPictureStore* of(QObject* engine, QNetworkAccessManager* network);

    // The picture of `address`, starting its download when there is none yet; an address that
    // failed once is not asked for again. Null while no network is at hand.
    const Picture* want(const QUrl& address);
    // The picture of `address` as it stands, without asking for it again.
    const Picture* find(const QUrl& address) const;

signals:
    // The download of `address` ended; want() tells how.
    void settled(const QUrl& address);

private:
    AvatarPictureStore(QObject* engine, QNetworkAccessManager* network);
    // Asks for the picture of `address` at `from`, `hops` redirects after the address itself.
    void fetch(const QUrl& address, const QUrl& from, int hops);
    void finish(const QUrl& address, QNetworkReply* reply, int hops);

    QPointer<QNetworkAccessManager> network_;
    QHash<QUrl, Picture> pictures_;
};

// The picture layer of a player's avatar: the picture at `source`, scaled to cover the item
// with its aspect kept and clipped to a rounded square. Nothing is drawn until it has arrived.
class AvatarPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // An address that already passed the https check; empty for none.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)

    explicit AvatarPicture(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    Status status() const { return status_; }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void follow();
    void take(const QUrl& address);
    void setStatus(Status status);
    // Decodes the picture no larger than the item needs in device pixels.
    void decode();

    QUrl source_;
    qreal radius_ = 0;
    Status status_ = Null;
    QPointer<AvatarPictureStore> store_;
    QByteArray bytes_;
    QImage image_;
    QSize decodedFor_;
};
