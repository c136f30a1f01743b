#pragma once
// The dialog that asks whether to make one inserted picture smaller: the original size, the
// size at the chosen quality (worked out in the background each time the slider is let go),
// "Remember my choice", and the two ways out, "Keep Original" and "Compress".
#include "services/images/image_compression_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace zd {

struct ImageCompressionDialogResult {
    QByteArray bytes;
    bool remember = false;
    bool compressed = false;
    int quality = 80;
};

// What works out a preview: the service unless a test gives another.
using ImageCompressor = std::function<QCoro::Task<CompressionResult>(QByteArray bytes, int maxDimension, int quality)>;

// A small read-only card: a label, a value and, on the compressed side, the savings.
class SizeCard : public QWidget {
public:
    SizeCard(const QString &label, bool uncompressedSide, QWidget *parent);
    void setValue(const QString &value, const QString &savings = QString());
    QString value() const;
    QString savings() const;

private:
    QLabel *m_value;
    QLabel *m_savings;
};

class ImageCompressionDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewLimit = 2048;
    static constexpr int kMaxWidth = 360;
    static constexpr int kCompactBelow = 600;
    static constexpr int kCornerRadius = 16;

    ImageCompressionDialog(QByteArray bytes, const QString &fileName, int quality, QWidget *parent,
                           ImageCompressor compressor = {});

    // "512 B", "1.5 KB", "2.25 MB".
    static QString formatSize(qint64 bytes);
    // The percentage the preview saves, without sign: "0" for an empty input.
    static QString savingsPercent(qint64 inputLength, std::optional<qint64> previewSize);

    int quality() const { return m_quality; }
    bool remember() const { return m_remember; }
    bool computing() const { return m_computing; }
    const std::optional<CompressionResult> &preview() const { return m_preview; }
    // Starts a preview at the current quality; only the latest one started is applied.
    void updatePreview();
    // Sizes the dialog for a window: on narrow windows it fills the window with square
    // corners, else it floats at most 360 wide with rounded ones; the content scrolls beyond
    // the window's height less 200 (150 to 600).
    void fitTo(QSize window, bool compact);
    bool compact() const { return m_compact; }
    int contentMaxHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

signals:
    void previewApplied();

private:
    void refresh();
    void close(bool compressed);

    QByteArray m_bytes;
    ImageCompressor m_compressor;
    int m_quality;
    bool m_remember = false;
    bool m_computing = false;
    std::optional<CompressionResult> m_preview;
    // Numbers the previews started; a preview's result applies only while it is the latest.
    int m_previewSerial = 0;
    SizeCard *m_original = nullptr;
    SizeCard *m_compressed = nullptr;
    QLabel *m_qualityValue = nullptr;
    QSlider *m_slider = nullptr;
    QCheckBox *m_rememberBox = nullptr;
    QPushButton *m_keep = nullptr;
    QPushButton *m_compress = nullptr;
    QWidget *m_scroll = nullptr;
    bool m_compact = false;
};

// Shows the dialog over `context` (a tap outside does not close it); none when it was closed
// without one of its two buttons.
QCoro::Task<std::optional<ImageCompressionDialogResult>> showImageCompressionDialog(QWidget *context, int quality,
                                                                                    QString fileName, QByteArray bytes,
                                                                                    ImageCompressor compressor = {});

} // namespace zd
