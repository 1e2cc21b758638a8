#pragma once
// A picture from the web platform (a group's QR code, a map's thumbnail), fetched by the
// launcher's own HTTPS session: https addresses that pass URLSafety only, no cookies, no cache,
// no redirects, at most `maximumBytes` of body, decoded within `maximumPixels` on a worker thread.
// An address that is refused requests nothing and reads as `Null`.
#include <stop_token>

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <LauncherKit/HTTPSession.h>

#include "model/LauncherModel.h"

class RemotePicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Corvane::LauncherModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // A new value loads the same address again.
    Q_PROPERTY(int generation READ generation WRITE setGeneration NOTIFY generationChanged)
    // Fill the item and cut the overflow (true), or fit inside it (false); aspect kept either way.
    Q_PROPERTY(bool crop READ crop WRITE setCrop NOTIFY cropChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY statusChanged)

public:
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    static constexpr std::size_t maximumBytes = 4 * 1024 * 1024;
    // The largest picture decoded, per side; larger ones are scaled down while decoding.
    static constexpr int maximumSide = 1024;
    // Pictures that declare more pixels than this are refused before decoding.
    static constexpr qint64 refusedPixels = 24'000'000;

    explicit RemotePicture(QQuickItem* parent = nullptr);
    ~RemotePicture() override;

    Corvane::LauncherModel* model() const { return model_; }
    void setModel(Corvane::LauncherModel* model);
    const QString& source() const { return source_; }
    void setSource(const QString& source);
    int generation() const { return generation_; }
    void setGeneration(int generation);
    bool crop() const { return crop_; }
    void setCrop(bool crop);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    Status status() const { return status_; }
    QSize imageSize() const { return image_.size(); }
    const QImage& image() const { return image_; }

    void paint(QPainter* painter) override;
    void componentComplete() override;

    // Fetches and decodes one picture; throws LauncherError, HTTPTransportError or
    // OperationCancelled. Blocking: run it on a worker thread.
    static QImage fetch(const LauncherKit::HTTPSession& http, const std::string& address, std::stop_token stop);
    // Decodes picture bytes within the size limits; a null image when they are not a picture.
    static QImage decode(const QByteArray& bytes);

signals:
    void modelChanged();
    void sourceChanged();
    void generationChanged();
    void cropChanged();
    void cornerRadiusChanged();
    void statusChanged();

private:
    void scheduleLoad();
    void load();
    void setStatus(Status status);
    static QCoro::Task<> run(QPointer<RemotePicture> self, QPointer<Corvane::LauncherModel> model,
                             std::string address, quint64 serial, std::stop_token stop);

    QPointer<Corvane::LauncherModel> model_;
    QString source_;
    int generation_ = 0;
    bool crop_ = false;
    qreal cornerRadius_ = 0;
    Status status_ = Status::Null;
    QImage image_;
    std::stop_source stop_;
    quint64 serial_ = 0;
    bool loadPending_ = false;
    bool completed_ = false;
};
