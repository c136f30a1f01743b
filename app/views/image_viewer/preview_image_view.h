#pragma once
// The Markdown preview's view of one image element: an attachment of the note, shown as wide
// as its box (the alt text's width option, else 800, never wider than the preview), aligned
// left, centred or right, with its caption below; a placeholder while the bytes load and when
// they cannot be read. A tap opens the image full-window, where it can be turned.
#include "views/image_viewer/preview_image_options.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zd {

class ImageLightboxViewer;

class PreviewImageView : public QWidget {
    Q_OBJECT
public:
    // The note's attachment bytes; throws when they cannot be had (no vault open, a locked
    // note, a missing attachment). `action` names the caller for the storage log.
    using Resolver = std::function<QCoro::Task<QByteArray>(QString noteId, QString resourceName, QString action)>;

    // None for a source that is not an attachment: such images take no room in the preview.
    static PreviewImageView *build(const QString &src, const QString &alt, const QString &noteFileName,
                                   Resolver resolver, QColor textColor, qreal fontSize, QWidget *parent = nullptr);

    const PreviewImageOptions &options() const { return m_options; }
    QString resourceName() const { return m_resourceName; }
    QString noteId() const { return m_noteId; }
    // The width the surrounding layout offers; none while unbounded.
    void setAvailableWidth(std::optional<double> width);
    double boxWidth() const;
    bool loading() const { return m_loading; }
    bool loaded() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // Why the placeholder stays (empty while loading or once loaded).
    QString failure() const { return m_failure; }
    // What the placeholder says (a picture too large to show), empty when it says nothing.
    QString shownMessage() const { return m_message; }
    QLabel *captionLabel() const { return m_caption; }
    QWidget *imageArea() const { return m_area; }
    ImageLightboxViewer *viewer() const;

    // Decodes within the preview's limits at most `targetWidth` device pixels wide.
    struct Decoded {
        QImage image;
        QString failure;
        std::optional<QSize> refusedSize; // a picture beyond the limits
    };
    static Decoded decodeForWidth(const QByteArray &bytes, int targetWidth);

signals:
    void loadSettled();
    void viewerOpened();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PreviewImageView(PreviewImageOptions options, QString resourceName, QString noteId, Resolver resolver,
                     QColor textColor, qreal fontSize, QWidget *parent);
    void startLoad();
    QCoro::Task<void> load(std::weak_ptr<int> alive);
    QCoro::Task<void> openViewer(std::weak_ptr<int> alive);
    void relayout();

    PreviewImageOptions m_options;
    QString m_resourceName;
    QString m_noteId;
    Resolver m_resolver;
    QColor m_text;
    std::optional<double> m_available;
    QWidget *m_box = nullptr;
    QWidget *m_area = nullptr;
    QLabel *m_caption = nullptr;
    QImage m_image;
    QString m_failure;
    QString m_message;
    bool m_loading = false;
    QPointer<ImageLightboxViewer> m_viewer;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
