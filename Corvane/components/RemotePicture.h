#pragma once
// Every picture the window shows from the platform (avatars, group QR codes, map thumbnails)
// comes through here: one loader per window, with one set of limits (PictureDecoding.h).
//
// An address is fetched by the model's HTTPS session (https addresses that pass URLSafety only,
// at each of at most three redirects; no cookies, no cache; the download stops at 8 MiB) and
// decoded on a worker thread, once per sign-in for the whole window, into the largest size any
// item asks for it. A sign-in starts the store afresh, so a picture changed at the platform under
// the same address is drawn anew; within one sign-in what failed stays failed unless an item asks
// to load it again.
#include <optional>
#include <stop_token>
#include <string>

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace LauncherKit {
class HTTPSession;
}
namespace Corvane {
class LauncherModel;
}
class QQmlEngine;

namespace RemotePictures {

// Fetches the picture bytes at `address` (an https address that passed URLSafety), following at
// most `mostRedirects` redirects to addresses that pass it too, reading at most `largestReply`
// bytes. Nullopt when there is no picture there. Throws OperationCancelled. Blocking.
std::optional<QByteArray> fetch(const LauncherKit::HTTPSession& http, const std::string& address, std::stop_token stop);

// The pictures of one window's engine, by address and the way they are kept (cropped to cover
// or fitted).
class Store final : public QObject {
    Q_OBJECT

public:
    enum class State { loading, ready, failed };
    struct Picture {
        State state = State::loading;
        QImage image;
        QSize box; // the largest box (device pixels) asked for while it loaded
    };

    // The store of `engine`'s pictures, made on first use.
    static Store* of(QQmlEngine* engine);
    ~Store() override;

    // The picture of `address` kept as `crop` says, for a box of `box` device pixels; its load
    // starts when there is none yet. `again` forgets a failed or finished picture and loads it
    // afresh. Null while the launcher has no model to load with.
    const Picture* want(const QString& address, bool crop, QSize box, bool again = false);
    // A picture still loading is decoded for `box` too.
    void grow(const QString& address, bool crop, QSize box);
    const Picture* find(const QString& address, bool crop) const;

signals:
    void settled(const QString& address, bool crop);
    // Every picture and failure was forgotten: items that show an address ask for it again.
    void renewed();

private:
    explicit Store(QQmlEngine* engine);
    void followModel();
    // Forgets every picture and failure and drops the loads still running.
    void renew();
    // Forgets the pictures no item shows (at a sign-out).
    void forgetUnshown();
    static QString key(const QString& address, bool crop);
    static QCoro::Task<> load(QPointer<Store> self, QPointer<Corvane::LauncherModel> model, QString address,
                              bool crop, quint64 serial, std::stop_token stop);

    QHash<QString, Picture> pictures_;
    QHash<QString, quint64> serials_;
    quint64 serial_ = 0;
    std::stop_source stop_;
    QMetaObject::Connection signIns_;
    // Decoding is bounded in memory by the limits, and in number by this pool.
    QThreadPool decoders_;
};

} // namespace RemotePictures

// A remote picture drawn in the item: scaled to cover it and cut at its rounded edge (`crop`),
// or fitted inside it, aspect kept either way. Nothing is drawn until it has arrived.
class RemotePicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Any address; only an https address that passes URLSafety is requested.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // A new value loads the address again, even when it failed or arrived before.
    Q_PROPERTY(int generation READ generation WRITE setGeneration NOTIFY generationChanged)
    Q_PROPERTY(bool crop READ crop WRITE setCrop NOTIFY cropChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    // The largest size (points) at which the window draws pictures of this use: every item of an
    // address shares one decode at the largest asked. Empty: the item's own size.
    Q_PROPERTY(QSizeF largestSize READ largestSize WRITE setLargestSize NOTIFY largestSizeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY statusChanged)

public:
    enum class Status { Null, Ready, Loading, Error };
    Q_ENUM(Status)

    explicit RemotePicture(QQuickItem* parent = nullptr);

    const QString& source() const { return source_; }
    void setSource(const QString& source);
    int generation() const { return generation_; }
    void setGeneration(int generation);
    bool crop() const { return crop_; }
    void setCrop(bool crop);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    QSizeF largestSize() const { return largestSize_; }
    void setLargestSize(const QSizeF& size);
    Status status() const { return status_; }
    QSize imageSize() const { return image_.size(); }
    const QImage& image() const { return image_; }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void generationChanged();
    void cropChanged();
    void cornerRadiusChanged();
    void largestSizeChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void scheduleFollow(bool again);
    void follow(bool again);
    void followRenewal();
    void take();
    // The store is still to answer for this item's address.
    bool awaiting() const { return status_ == Status::Loading || refreshing_; }
    void setStatus(Status status);
    // The box this item asks for, in device pixels.
    QSize box() const;

    QString source_;
    QString address_; // the checked address asked for; empty for none
    int generation_ = 0;
    bool crop_ = false;
    qreal cornerRadius_ = 0;
    QSizeF largestSize_;
    Status status_ = Status::Null;
    QImage image_;
    QPointer<RemotePictures::Store> store_;
    bool followPending_ = false;
    bool again_ = false;
    bool waitingForSize_ = false;
    // The picture shown stays until the one asked for again after a sign-in has settled.
    bool refreshing_ = false;
};
