#include "RemotePicture.h"

#include "Launcher.h"
#include "PictureDecoding.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/HTTPSession.h>
#include <LauncherKit/URLSafety.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using Corvane::LauncherModel;

namespace RemotePictures {

namespace {

// A decode holds tens of megabytes for a moment, on the decoders' threads. glibc serves blocks
// below its mmap threshold from those threads' arenas, and the threshold rises to the largest
// block freed (up to 32 MiB): after the first pictures every later decode's blocks came from
// the arenas, and what was freed between blocks still in use stayed resident, more with each
// sign-in. A fixed threshold gives every block of picture size its own mapping, returned whole
// when freed; small blocks stay in the arenas as before.
void keepPictureBlocksApart()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
#endif
}

// What the arenas still hold free goes back to the system when a sign-in or sign-out lets the
// pictures of the last one go.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

std::optional<QByteArray> fetch(const LauncherKit::HTTPSession& http, const std::string& address, std::stop_token stop)
{
    std::string at = address;
    for (int hop = 0;; ++hop) {
        LauncherKit::HTTPRequest request;
        request.method = "GET";
        request.url = at;
        request.headers = {{"Accept", "image/png, image/jpeg, image/gif"}};
        // Collected here as it arrives, and never past the limit: the transfer stops there.
        QByteArray body;
        LauncherKit::HTTPTransferOptions transfer;
        transfer.maxBodyBytes = std::size_t(largestReply);
        transfer.sink = [&body](std::string_view piece) {
            body.append(piece.data(), qsizetype(piece.size()));
            return true;
        };
        LauncherKit::HTTPResponse response;
        try {
            response = http.perform(request, stop, transfer);
        } catch (const LauncherKit::HTTPTransportError&) {
            return std::nullopt;
        }
        if (isRedirect(response.status)) {
            // Each hop is held to the rule of the address itself.
            const std::optional<std::string> location = response.header("location");
            if (hop >= mostRedirects || !location)
                return std::nullopt;
            const QUrl next = QUrl(QString::fromStdString(at)).resolved(QUrl(QString::fromStdString(*location)));
            const auto checked = LauncherKit::URLSafety::httpsIfValid(next.toString(QUrl::FullyEncoded).toStdString());
            if (!checked)
                return std::nullopt;
            at = checked->text();
            continue;
        }
        if (response.status < 200 || response.status > 299 || body.isEmpty())
            return std::nullopt;
        return body;
    }
}

Store::Store(QQmlEngine* engine)
    : QObject(engine)
{
    decoders_.setMaxThreadCount(2);
    keepPictureBlocksApart();
    connect(Launcher::instance(), &Launcher::modelChanged, this, &Store::followModel);
    followModel();
}

void Store::followModel()
{
    disconnect(signIns_);
    LauncherModel* model = Launcher::instance()->model();
    if (!model)
        return;
    // A player who changed the picture at the platform sees it after the next sign-in; the
    // account task identifier changes at every sign-in and sign-out.
    signIns_ = connect(model, &LauncherModel::accountTaskIDChanged, this, [this, model] {
        if (model->signedIn())
            renew();
        else
            forgetUnshown();
    });
}

void Store::renew()
{
    // A load of the previous sign-in may bring the old picture: it ends here, unheard.
    stop_.request_stop();
    stop_ = std::stop_source();
    pictures_.clear();
    serials_.clear();
    emit renewed();
    decoders_.start(returnFreedMemory);
}

void Store::forgetUnshown()
{
    // A picture no item holds any more (a closed sheet's) is decoded afresh when shown again.
    for (auto at = pictures_.begin(); at != pictures_.end();) {
        if (at->state == State::ready && at->image.isDetached()) {
            serials_.remove(at.key());
            at = pictures_.erase(at);
        } else {
            ++at;
        }
    }
    decoders_.start(returnFreedMemory);
}

Store::~Store()
{
    stop_.request_stop();
    decoders_.waitForDone();
}

Store* Store::of(QQmlEngine* engine)
{
    if (!engine)
        return nullptr;
    if (auto* store = engine->findChild<Store*>(QString(), Qt::FindDirectChildrenOnly))
        return store;
    return new Store(engine);
}

QString Store::key(const QString& address, bool crop)
{
    return (crop ? QStringLiteral("cover ") : QStringLiteral("fit ")) + address;
}

const Store::Picture* Store::find(const QString& address, bool crop) const
{
    const auto found = pictures_.constFind(key(address, crop));
    return found == pictures_.constEnd() ? nullptr : &found.value();
}

const Store::Picture* Store::want(const QString& address, bool crop, QSize box, bool again)
{
    const QString k = key(address, crop);
    const auto found = pictures_.find(k);
    // A failed address stays failed: every item that shows it later keeps its stand-in rather
    // than asking a broken or hostile server again, until one asks expressly.
    if (found != pictures_.end() && (!again || found->state == State::loading)) {
        if (found->state == State::loading)
            found->box = found->box.expandedTo(box);
        return &found.value();
    }
    LauncherModel* model = Launcher::instance()->model();
    if (!model)
        return found == pictures_.end() ? nullptr : &found.value();
    Picture& picture = pictures_[k];
    picture = Picture{};
    picture.box = box;
    const quint64 serial = ++serial_;
    serials_[k] = serial;
    load(QPointer<Store>(this), model, address, crop, serial, stop_.get_token());
    return find(address, crop);
}

void Store::grow(const QString& address, bool crop, QSize box)
{
    const auto found = pictures_.find(key(address, crop));
    if (found != pictures_.end() && found->state == State::loading)
        found->box = found->box.expandedTo(box);
}

QCoro::Task<> Store::load(QPointer<Store> self, QPointer<LauncherModel> model, QString address, bool crop,
                          quint64 serial, std::stop_token stop)
{
    const QString k = key(address, crop);
    std::optional<QByteArray> bytes;
    try {
        auto call = [http = model->api().httpSession(), target = address.toStdString(), stop] {
            return fetch(*http, target, stop);
        };
        bytes = co_await LauncherModel::run(model->networkPool(), std::move(call));
    } catch (const LauncherKit::OperationCancelled&) {
        co_return;
    } catch (...) {
    }
    if (!self || self->serials_.value(k) != serial)
        co_return;
    QImage image;
    if (bytes) {
        // Decoded off the window's thread, for the largest box asked while it downloaded.
        auto call = [bytes = std::move(*bytes), box = self->pictures_.value(k).box, crop] {
            return decode(bytes, box, crop);
        };
        try {
            image = co_await LauncherModel::run(self->decoders_, std::move(call));
        } catch (...) {
        }
        if (!self || self->serials_.value(k) != serial)
            co_return;
    }
    Picture& picture = self->pictures_[k];
    picture.state = image.isNull() ? State::failed : State::ready;
    picture.image = std::move(image);
    emit self->settled(address, crop);
}

} // namespace RemotePictures

using RemotePictures::Store;

RemotePicture::RemotePicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RemotePicture::setSource(const QString& source)
{
    if (source_ == source)
        return;
    source_ = source;
    emit sourceChanged();
    scheduleFollow(false);
}

void RemotePicture::setGeneration(int generation)
{
    if (generation_ == generation)
        return;
    generation_ = generation;
    emit generationChanged();
    scheduleFollow(true);
}

void RemotePicture::setCrop(bool crop)
{
    if (crop_ == crop)
        return;
    crop_ = crop;
    emit cropChanged();
    scheduleFollow(false);
}

void RemotePicture::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(cornerRadius_, radius))
        return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

void RemotePicture::setLargestSize(const QSizeF& size)
{
    if (largestSize_ == size)
        return;
    largestSize_ = size;
    emit largestSizeChanged();
    if (store_ && awaiting())
        store_->grow(address_, crop_, box());
}

void RemotePicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The first generation an item is given loads nothing afresh.
    again_ = false;
    follow(false);
}

// Source, generation and crop often change together: one request for all of them.
void RemotePicture::scheduleFollow(bool again)
{
    again_ = again_ || again;
    if (!isComponentComplete() || followPending_)
        return;
    followPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        followPending_ = false;
        const bool again = std::exchange(again_, false);
        follow(again);
    }, Qt::QueuedConnection);
}

void RemotePicture::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

QSize RemotePicture::box() const
{
    QSizeF size(width(), height());
    if (!largestSize_.isEmpty())
        size = size.expandedTo(largestSize_);
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    return QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
}

void RemotePicture::follow(bool again)
{
    image_ = QImage();
    update();
    waitingForSize_ = false;
    refreshing_ = false;
    const auto checked = LauncherKit::URLSafety::httpsIfValid(source_.toStdString());
    address_ = checked ? QString::fromStdString(checked->text()) : QString();
    if (address_.isEmpty()) {
        // Nothing is requested for any other address.
        setStatus(Status::Null);
        emit statusChanged(); // the image's size went too
        return;
    }
    if (!store_) {
        store_ = Store::of(qmlEngine(this));
        if (store_) {
            connect(store_, &Store::settled, this, [this](const QString& address, bool crop) {
                if (address == address_ && crop == crop_ && awaiting())
                    take();
            });
            connect(store_, &Store::renewed, this, &RemotePicture::followRenewal);
        }
    }
    const QSize wanted = box();
    if (wanted.isEmpty()) {
        // Asked for once laid out, at the size it is drawn at.
        waitingForSize_ = true;
        again_ = again_ || again;
        setStatus(Status::Loading);
        return;
    }
    if (!store_ || !store_->want(address_, crop_, wanted, again)) {
        setStatus(Status::Error);
        return;
    }
    take();
}

// Asks the renewed store for the address again. What is shown stays until the new picture
// arrives, so the same picture fetched anew never flashes to the stand-in.
void RemotePicture::followRenewal()
{
    if (address_.isEmpty() || waitingForSize_ || !store_)
        return;
    const Store::Picture* picture = store_->want(address_, crop_, box());
    if (!picture)
        return;
    refreshing_ = status_ == Status::Ready && picture->state == Store::State::loading;
    if (!refreshing_)
        take();
}

void RemotePicture::take()
{
    const Store::Picture* picture = store_ ? store_->find(address_, crop_) : nullptr;
    if (!picture || picture->state == Store::State::loading) {
        if (!refreshing_)
            setStatus(Status::Loading);
        return;
    }
    refreshing_ = false;
    if (picture->state == Store::State::failed) {
        image_ = QImage();
        update();
        setStatus(Status::Error);
        emit statusChanged(); // the image's size went too
        return;
    }
    image_ = picture->image;
    setImplicitSize(image_.width(), image_.height());
    update();
    setStatus(Status::Ready);
    emit statusChanged(); // the image's size, also when a reload ends as it was
}

void RemotePicture::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    if (waitingForSize_ && !box().isEmpty())
        follow(std::exchange(again_, false));
    else if (store_ && awaiting())
        store_->grow(address_, crop_, box());
}

void RemotePicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && store_ && awaiting())
        store_->grow(address_, crop_, box());
}

void RemotePicture::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF frame(0, 0, width(), height());
    const qreal scale = crop_ ? std::max(frame.width() / image_.width(), frame.height() / image_.height())
                              : std::min(frame.width() / image_.width(), frame.height() / image_.height());
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target((frame.width() - drawn.width()) / 2, (frame.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    // The picture as the brush of the rounded shape, so its edge is smoothed like a tile's.
    QBrush brush(image_);
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y()).scale(scale, scale));
    QPainterPath shape;
    const QRectF area = frame.intersected(target);
    const qreal r = std::min({cornerRadius_, area.width() / 2, area.height() / 2});
    shape.addRoundedRect(area, r, r);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawPath(shape);
}
