#pragma once
// The state of one image block's view: reads the attachment's plain bytes through the pane's
// reader (in memory only, never a file), retries an absent or failing read three times, learns
// the pixel size from the header, decodes the picture on a worker, sizes the block and runs
// the resize drag. The view paints what `display()` says and calls the pointer steps.
#include "core/media/image_decode.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedImageWidgetState {
public:
    // Answers the bytes (none or empty when there are none) or an error text, now or later.
    using LoadDone = std::function<void(std::optional<QByteArray> bytes, std::optional<QString> error)>;
    using LoadBytes = std::function<void(const QString &reference, LoadDone done)>;

    struct Params {
        QString nodeId;
        QString url;
        std::optional<double> width;
        QString align = QStringLiteral("left");
        LoadBytes loadBytes;
        std::function<void(const QString &key, const QVariant &value)> onSetMetadata;
        // Looks for the missing attachment elsewhere in the vault; `done` gets the message to
        // tell the user (empty for none) once the search (and a landing) ended.
        std::function<void(std::function<void(QString message)> done)> onRecoverMissing;
        // Tells the user the outcome of a recovery, beside the image.
        std::function<void(const QString &message)> onNotice;
        std::function<void(const QString &reference, const QString &name)> onOpenAttachment;
    };

    // `refused`: bytes that were read but are not shown (a picture too large to decode, or
    // data that does not decode); the bytes stay for "Save As..." and the message says why.
    enum class Display { unencrypted, loading, failed, notDrawable, refused, image };

    static constexpr double kMaxDisplayHeight = 800;
    static constexpr double kMinResizeWidth = 50;
    static constexpr double kMaxResizeWidth = 2000;
    static constexpr double kPlaceholderWidth = 200;
    static constexpr double kPlaceholderHeight = 150;
    static constexpr int kMaxRememberedHeights = 64;
    static constexpr int kLastAttempt = 3;

    explicit EncryptedImageWidgetState(Params params, Clock &clock = Clock::system());
    ~EncryptedImageWidgetState();
    EncryptedImageWidgetState(const EncryptedImageWidgetState &) = delete;
    EncryptedImageWidgetState &operator=(const EncryptedImageWidgetState &) = delete;

    // Lifecycle: mounted and first read; a new configuration (reads again when the reference
    // changed); gone (later results are dropped, the bytes released).
    void start();
    void updateParams(Params params);
    void dispose();
    bool mounted() const { return m_mounted; }
    const Params &params() const { return m_params; }

    void loadImage(int attempt = 0);
    // The tap on the failure box: a fresh read sequence, then the recovery of a missing
    // attachment when the pane supplies one and the read failed again.
    void retryThenRecover();
    // The image was pointed at `reference` by a replacement: its old bytes are dropped and a
    // read starts, also when the reference stayed the same (identical bytes reuse the note's
    // attachment, and no changed reference would start one).
    void replacedWith(const QString &reference);

    Display display() const;
    // The failure and warning texts in the given locale ("en", "zh", "de"; others English).
    QString message(const QString &localeName = QStringLiteral("en")) const;
    static QString loadFailedText(const QString &localeName);

    // ---- state the view reads
    const std::optional<QByteArray> &bytes() const { return m_bytes; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<QSizeF> intrinsicSize() const;
    bool notDrawable() const { return m_notDrawable; }
    // Why read bytes are not shown (see Display::refused).
    enum class Refusal { none, tooLarge, undecodable };
    Refusal refusal() const { return m_refusal; }
    const QImage &picture() const { return m_picture; }
    const std::optional<double> &dragWidth() const { return m_dragWidth; }
    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);
    // Reads handed to the pane's reader since the view was made.
    int readCount() const { return m_readCount; }

    // The size the loaded image is shown at within the width the row offers.
    QSizeF displaySize(double availableWidth) const;
    // The placeholder box while the bytes are read.
    QSizeF placeholderSize() const;

    // ---- resize drag (global positions)
    void onResizePointerDown(QPointF globalPosition, Qt::MouseButtons buttons, std::optional<double> currentBoxWidth);
    void onResizePointerMove(QPointF globalPosition);
    void onResizePointerUp();
    bool resizing() const { return m_resizeStartX.has_value(); }

    // ---- heights last laid out, by reference, shared by every image view of the process
    static void rememberHeight(const QString &url, double height);
    static std::optional<double> rememberedHeight(const QString &url);
    static int rememberedHeightCount();
    static void clearRememberedHeights();

    // Told after every change the view must show.
    std::function<void()> onChanged;

private:
    void changed();
    void scheduleRetry(int attempt, const QString &reference);
    void acceptBytes(const QString &reference, QByteArray bytes);
    void finishSequence();
    void tellNotice(const QString &message);

    Params m_params;
    Clock &m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_mounted = false;
    std::optional<QByteArray> m_bytes;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<double> m_intrinsicWidth;
    std::optional<double> m_intrinsicHeight;
    bool m_notDrawable = false;
    QImage m_picture;
    std::optional<double> m_dragWidth;
    bool m_hovering = false;
    std::optional<double> m_resizeStartX;
    std::optional<double> m_resizeStartWidth;
    int m_readCount = 0;
    Clock::TimerId m_retryTimer = 0;
    int m_sequence = 0;
    bool m_recoverAfterSequence = false;
    // A recovery's message, told once the read after it ended.
    std::optional<QString> m_noticeAfterSequence;
    Refusal m_refusal = Refusal::none;
    std::optional<QSize> m_claimedSize;
};

} // namespace zd
