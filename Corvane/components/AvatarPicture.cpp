#include "AvatarPicture.h"

#include "DisplayRules.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {

// An avatar is a small square: a reply larger than this, or a picture of more pixels than this
// (declared or decoded), is not a picture for it.
constexpr qint64 largestPicture = 8 * 1024 * 1024;
constexpr qint64 mostPixels = 24'000'000;
// A picture may sit behind a redirect or two (a CDN), never behind a chain.
constexpr int mostRedirects = 3;

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// How much `picture` is scaled to cover `box` with its aspect kept.
qreal coverScale(const QSize& picture, const QSize& box)
{
    return std::max(qreal(box.width()) / picture.width(), qreal(box.height()) / picture.height());
}

// The canvas a GIF's frames are drawn on, from its logical screen descriptor. Qt reports the
// first frame's size, yet decodes onto the whole canvas, so the canvas is what is capped.
QSize gifCanvas(const QByteArray& bytes)
{
    if (bytes.size() < 10 || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")))
        return {};
    const auto byte = [&](int at) { return int(static_cast<unsigned char>(bytes[at])); };
    return QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

// The part of the picture that covers `box` (centred, aspect kept), never more pixels than
// `box`; null when the bytes are no picture or hold more pixels than an avatar may take.
QImage coveringPicture(QByteArray bytes, const QSize& box)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && pixels(declared) > mostPixels)
        return {};
    if (const QSize canvas = gifCanvas(bytes); canvas.isValid() && pixels(canvas) > mostPixels)
        return {};
    // A decoder that scales while it decodes (JPEG) never holds the whole picture. Others are
    // not asked to: what a format declares need not be what it decodes (a GIF declares its
    // first frame and draws it on a canvas of any size), so only the decoded size is trusted.
    if (!declared.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const qreal scale = coverScale(declared, box);
        if (scale < 1)
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(declared.width() * scale))),
                                       std::max(1, int(std::ceil(declared.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull() || pixels(image.size()) > mostPixels)
        return {};

    // Keep only what the square shows, at no more than the square's own pixels.
    const qreal scale = coverScale(image.size(), box);
    const QSize shown(std::clamp(int(std::lround(box.width() / scale)), 1, image.width()),
                      std::clamp(int(std::lround(box.height() / scale)), 1, image.height()));
    image = image.copy(QRect(QPoint((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown));
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(image.size().scaled(box, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

AvatarPictureStore::AvatarPictureStore(QObject* engine, QNetworkAccessManager* network)
    : QObject(engine)
    , network_(network)
{
}

AvatarPictureStore* AvatarPictureStore::of(QObject* engine, QNetworkAccessManager* network)
{
    if (!engine)
        return nullptr;
    if (auto* store = engine->findChild<AvatarPictureStore*>(QString(), Qt::FindDirectChildrenOnly))
        return store;
    return new AvatarPictureStore(engine, network);
}

const AvatarPictureStore::Picture* AvatarPictureStore::find(const QUrl& address) const
{
    const auto found = pictures_.constFind(address);
    return found == pictures_.constEnd() ? nullptr : &found.value();
}

const AvatarPictureStore::Picture* AvatarPictureStore::want(const QUrl& address)
{
    // A failed address stays failed: every avatar that shows it later keeps its initial
    // rather than asking a broken or hostile server again.
    if (const Picture* known = find(address))
        return known;
    if (!network_)
        return nullptr;
    pictures_[address] = Picture{};
    fetch(address, address, 0);
    return &pictures_[address];
}

void AvatarPictureStore::fetch(const QUrl& address, const QUrl& from, int hops)
{
    QNetworkRequest request(from);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirects are followed here, one hop at a time, so each is counted and checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > largestPicture)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, address, reply, hops] { finish(address, reply, hops); });
}

void AvatarPictureStore::finish(const QUrl& address, QNetworkReply* reply, int hops)
{
    reply->deleteLater();
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (reply->error() == QNetworkReply::NoError && target.isValid()) {
        // Each hop is held to the rule of the address itself: a picture comes only from an
        // https address that passes the platform-address check.
        const QUrl next = reply->url().resolved(target.toUrl());
        if (hops < mostRedirects && network_ && !DisplayRules::safeImageUrl(next.toString(QUrl::FullyEncoded)).isEmpty()) {
            fetch(address, next, hops + 1);
            return;
        }
    }
    Picture& picture = pictures_[address];
    QByteArray bytes = reply->error() == QNetworkReply::NoError && !target.isValid() ? reply->readAll() : QByteArray();
    // The progress check may hear of the last bytes only once the whole reply is in.
    if (bytes.size() > largestPicture)
        bytes.clear();
    picture.state = bytes.isEmpty() ? State::failed : State::ready;
    picture.bytes = bytes;
    emit settled(address);
}

AvatarPicture::AvatarPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AvatarPicture::setSource(const QUrl& source)
{
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    if (isComponentComplete())
        follow();
}

void AvatarPicture::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void AvatarPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    follow();
}

void AvatarPicture::follow()
{
    bytes_.clear();
    image_ = QImage();
    decodedFor_ = QSize();
    update();
    if (source_.isEmpty()) {
        setStatus(Null);
        return;
    }
    if (!store_) {
        QQmlEngine* engine = qmlEngine(this);
        store_ = AvatarPictureStore::of(engine, engine ? engine->networkAccessManager() : nullptr);
        if (store_)
            connect(store_, &AvatarPictureStore::settled, this, [this](const QUrl& address) {
                if (address == source_)
                    take(address);
            });
    }
    const AvatarPictureStore::Picture* picture = store_ ? store_->want(source_) : nullptr;
    if (!picture) {
        setStatus(Error);
        return;
    }
    take(source_);
}

void AvatarPicture::take(const QUrl& address)
{
    const AvatarPictureStore::Picture* picture = store_->find(address);
    if (!picture || picture->state == AvatarPictureStore::State::loading) {
        setStatus(Loading);
        return;
    }
    if (picture->state == AvatarPictureStore::State::failed) {
        setStatus(Error);
        return;
    }
    bytes_ = picture->bytes;
    decodedFor_ = QSize();
    decode();
}

void AvatarPicture::setStatus(Status status)
{
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged();
}

void AvatarPicture::decode()
{
    if (bytes_.isEmpty())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    const QSize needed(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (needed.isEmpty() || needed == decodedFor_)
        return;
    decodedFor_ = needed;

    image_ = coveringPicture(bytes_, needed);
    if (image_.isNull()) {
        bytes_.clear();
        setStatus(Error);
    } else {
        setImplicitSize(image_.width(), image_.height());
        setStatus(Ready);
    }
    update();
}

void AvatarPicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        decode();
}

void AvatarPicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        decode();
}

void AvatarPicture::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    const qreal scale = std::max(box.width() / image_.width(), box.height() / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QPointF corner((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2);

    // The picture as the brush of the rounded square, so its edge is smoothed like the tile's.
    QBrush brush(image_);
    brush.setTransform(QTransform::fromTranslate(corner.x(), corner.y()).scale(scale, scale));
    QPainterPath square;
    const qreal r = std::min({radius_, box.width() / 2, box.height() / 2});
    square.addRoundedRect(box, r, r);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(square);
}
