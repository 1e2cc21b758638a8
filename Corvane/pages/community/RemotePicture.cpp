/*
 * Runs the picture item's load cycle. Each setter that changes what to fetch calls scheduleLoad,
 * which, once componentComplete has run, folds the changes into one queued load. load cancels the
 * previous fetch through stop_, bumps serial_ and clears the shown image. If the address passes
 * URLSafety and a model is set, load starts run, which fetches and decodes on the model's network
 * pool and keeps the image only if its serial is still current. paint then fits or fills the item
 * with that image, centred and clipped to a frame that may have rounded corners.
 */
#include "RemotePicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <LauncherKit/Cancellation.h>
#include <LauncherKit/LauncherError.h>
#include <LauncherKit/URLSafety.h>

using Corvane::LauncherModel;

RemotePicture::RemotePicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

RemotePicture::~RemotePicture()
{
    // Stops any fetch in flight. run also checks its QPointer, so a reply arriving after
    // destruction touches nothing.
    stop_.request_stop();
}

void RemotePicture::setModel(LauncherModel* model)
{
    if (model_ == model)
        return;
    model_ = model;
    emit modelChanged();
    scheduleLoad();
}

void RemotePicture::setSource(const QString& source)
{
    if (source_ == source)
        return;
    source_ = source;
    emit sourceChanged();
    scheduleLoad();
}

void RemotePicture::setGeneration(int generation)
{
    if (generation_ == generation)
        return;
    generation_ = generation;
    emit generationChanged();
    scheduleLoad();
}

void RemotePicture::setCrop(bool crop)
{
    if (crop_ == crop)
        return;
    crop_ = crop;
    emit cropChanged();
    // Only the drawing changes, so this repaints without fetching again.
    update();
}

void RemotePicture::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(cornerRadius_, radius))
        return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

void RemotePicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Loads asked for before this point are dropped by scheduleLoad. This call makes the first
    // load, with all initial properties set.
    completed_ = true;
    scheduleLoad();
}

// Source, generation and model often change together: one load for all of them.
void RemotePicture::scheduleLoad()
{
    // With loadPending_, setting source, generation and model in one turn queues a single load,
    // which reads the latest values when it runs.
    if (!completed_ || loadPending_)
        return;
    loadPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        loadPending_ = false;
        load();
    }, Qt::QueuedConnection);
}

void RemotePicture::setStatus(Status status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void RemotePicture::load()
{
    // The old fetch is cancelled first. A fresh stop_source follows because a stopped one cannot
    // be reused, and the new serial lets run discard a late result from an older load.
    stop_.request_stop();
    stop_ = std::stop_source();
    const quint64 serial = ++serial_;
    // Cleared at once, so an old picture never shows under a new address.
    image_ = QImage();
    update();
    const auto url = LauncherKit::URLSafety::httpsIfValid(source_.trimmed().toStdString());
    // Null rather than Error, since nothing was requested.
    if (!url || !model_) {
        setStatus(Status::Null);
        return;
    }
    setStatus(Status::Loading);
    run(QPointer<RemotePicture>(this), model_, url->text(), serial, stop_.get_token());
}

QCoro::Task<> RemotePicture::run(QPointer<RemotePicture> self, QPointer<LauncherModel> model, std::string address,
                                 quint64 serial, std::stop_token stop)
{
    QImage image;
    bool failed = false;
    try {
        // The lambda holds its own copies of the address and the token, so the worker needs
        // nothing from this coroutine's frame.
        auto call = [http = model->api().httpSession(), address, stop] { return fetch(*http, address, stop); };
        image = co_await LauncherModel::run(model->networkPool(), std::move(call));
    } catch (const LauncherKit::OperationCancelled&) {
        // Cancellation comes from a newer load or from destruction, and each of these now owns the
        // status, so none is set here.
        co_return;
    } catch (...) {
        failed = true;
    }
    // A newer load (or the item's end) replaced this one.
    if (!self || self->serial_ != serial)
        co_return;
    if (failed || image.isNull()) {
        self->setStatus(Status::Error);
        co_return;
    }
    self->image_ = std::move(image);
    self->setStatus(Status::Ready);
    self->update();
}

QImage RemotePicture::fetch(const LauncherKit::HTTPSession& http, const std::string& address, std::stop_token stop)
{
    LauncherKit::HTTPRequest request;
    request.method = "GET";
    request.url = LauncherKit::URLSafety::https(address).text();
    request.headers = {{"Accept", "image/*"}};
    LauncherKit::HTTPTransferOptions transfer;
    transfer.maxBodyBytes = maximumBytes;
    const LauncherKit::HTTPResponse response = http.perform(request, stop, transfer);
    // Any status outside 200–299 fails with that status; a body that does not decode fails with 0.
    if (response.status < 200 || response.status > 299)
        throw LauncherKit::LauncherError("图片加载失败。", "", static_cast<int>(response.status));
    QImage image = decode(QByteArray::fromStdString(response.body));
    if (image.isNull())
        throw LauncherKit::LauncherError("图片加载失败。", "", 0);
    return image;
}

QImage RemotePicture::decode(const QByteArray& bytes)
{
    // QBuffer needs a non-const byte array, so the bytes are copied.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // The size declared in the header is checked before any pixel is decoded. For example,
    // 6000×5000 = 30 000 000 is refused, while 4000×3000 = 12 000 000 passes. The product is taken
    // in 64 bits so that large sides cannot overflow.
    if (!declared.isValid() || qint64(declared.width()) * declared.height() > refusedPixels)
        return {};
    if (declared.width() > maximumSide || declared.height() > maximumSide)
        reader.setScaledSize(declared.scaled(maximumSide, maximumSide, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

void RemotePicture::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF frame(0, 0, width(), height());
    // Take a 200×100 image in a 100×100 item. With crop it scales to 200×100 and the target starts
    // at x = −50, so the clip cuts both sides; without crop it scales to 100×50 at y = 25.
    const QSizeF scaled = QSizeF(image_.size()).scaled(frame.size(), crop_ ? Qt::KeepAspectRatioByExpanding
                                                                           : Qt::KeepAspectRatio);
    const QRectF target((frame.width() - scaled.width()) / 2, (frame.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (cornerRadius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(frame, cornerRadius_, cornerRadius_);
        painter->setClipPath(clip);
    } else {
        painter->setClipRect(frame);
    }
    painter->drawImage(target, image_);
}
