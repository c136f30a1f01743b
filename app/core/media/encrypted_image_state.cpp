/*
 * Drives one encrypted image of a note from its reference to a decoded picture, and works out its
 * size, messages and resize drag. A read sequence starts at attempt 0 and repeats after growing
 * delays until bytes arrive or the attempts run out; it may then ask for a recovery. Accepted
 * bytes are measured from their header and decoded on a worker. Replies and timers can arrive
 * late, so each checks that the object is alive and mounted, and those of a read also check the
 * reference and sequence number. Remembered heights are shared by all instances.
 */
#include "core/media/encrypted_image_state.h"

#include "l10n/app_localizations.h"
#include "core/media/attachment_refs.h"

#include <QCoreApplication>
#include <QFuture>

#include <cmath>
#include <vector>

namespace zd {

namespace {

// Reference → height, in insertion order; at most 64 entries.
std::vector<std::pair<QString, double>> &heights() {
    // A vector rather than a hash, because the order of insertion decides which entry is dropped.
    static std::vector<std::pair<QString, double>> map;
    return map;
}

// Indexed by the attempt that just failed: 120 ms after attempt 0, 300 after 1, 600 after 2. It
// needs an entry for each attempt below kLastAttempt.
constexpr qint64 kRetryDelayMs[] = {120, 300, 600};

} // namespace

EncryptedImageWidgetState::EncryptedImageWidgetState(Params params, Clock &clock)
    : m_params(std::move(params)), m_clock(clock) {}

EncryptedImageWidgetState::~EncryptedImageWidgetState() { dispose(); }

void EncryptedImageWidgetState::start() {
    // Must be set before the read, since loadImage does nothing while unmounted.
    m_mounted = true;
    loadImage(0);
}

// New callbacks take effect without a new read; a pending retry uses whatever loader is set when
// it fires. Only a changed reference starts again from attempt 0.
void EncryptedImageWidgetState::updateParams(Params params) {
    const bool urlChanged = params.url != m_params.url;
    m_params = std::move(params);
    if (urlChanged)
        loadImage(0);
}

void EncryptedImageWidgetState::dispose() {
    m_mounted = false;
    if (m_retryTimer)
        m_clock.cancelTimer(m_retryTimer);
    m_retryTimer = 0;
    m_bytes.reset();
    m_picture = QImage();
}

void EncryptedImageWidgetState::changed() {
    if (m_mounted && onChanged)
        onChanged();
}

void EncryptedImageWidgetState::loadImage(int attempt) {
    const QString reference = m_params.url;
    if (!isAttachmentReference(reference) || !m_mounted)
        return;
    // A new sequence number makes replies to earlier reads stale, even for the same reference.
    // Bytes already held are kept while the new read runs.
    if (attempt == 0) {
        ++m_sequence;
        if (m_retryTimer)
            m_clock.cancelTimer(m_retryTimer);
        m_retryTimer = 0;
        m_loading = true;
        m_error.reset();
        changed();
    }
    // A missing loader is treated like a failed attempt, because updateParams may supply one
    // before the retry fires.
    if (!m_params.loadBytes) {
        scheduleRetry(attempt, reference);
        return;
    }
    ++m_readCount;
    const int sequence = m_sequence;
    std::weak_ptr<int> alive = m_alive;
    m_params.loadBytes(reference, [this, alive, reference, attempt, sequence](std::optional<QByteArray> bytes,
                                                                              std::optional<QString> error) {
        // The alive test has to stay first: the others read members, which are gone once the
        // object is destroyed.
        if (alive.expired() || !m_mounted || m_params.url != reference || sequence != m_sequence)
            return;
        if (error) {
            // An error is stored only on the last attempt; earlier ones lead to a retry and stay
            // hidden behind the loading state.
            if (attempt >= kLastAttempt) {
                m_error = *error;
                m_loading = false;
                finishSequence();
                return;
            }
            scheduleRetry(attempt, reference);
            return;
        }
        if (!bytes || bytes->isEmpty()) {
            if (attempt >= kLastAttempt) {
                m_bytes.reset();
                m_loading = false;
                finishSequence();
                return;
            }
            scheduleRetry(attempt, reference);
            return;
        }
        acceptBytes(reference, std::move(*bytes));
    });
}

void EncryptedImageWidgetState::scheduleRetry(int attempt, const QString &reference) {
    // The reply handler tests for the last attempt itself, so this branch ends a sequence that had
    // no loader.
    if (attempt >= kLastAttempt) {
        m_loading = false;
        finishSequence();
        return;
    }
    const int sequence = m_sequence;
    std::weak_ptr<int> alive = m_alive;
    m_retryTimer = m_clock.startTimer(kRetryDelayMs[attempt], [this, alive, reference, attempt, sequence] {
        if (alive.expired())
            return;
        m_retryTimer = 0;
        if (!m_mounted || m_params.url != reference || sequence != m_sequence)
            return;
        loadImage(attempt + 1);
    });
}

void EncryptedImageWidgetState::finishSequence() {
    // The flag is cleared before anything else runs, so one request leads to one recovery at most;
    // the read that follows a failed recovery ends here without asking again.
    const bool recover = m_recoverAfterSequence;
    m_recoverAfterSequence = false;
    changed();
    if (recover && !m_bytes && m_params.onRecoverMissing) {
        std::weak_ptr<int> alive = m_alive;
        m_params.onRecoverMissing([this, alive](QString message) {
            if (alive.expired() || !m_mounted)
                return;
            if (m_bytes) {
                tellNotice(message);
                return;
            }
            if (!message.isEmpty())
                m_noticeAfterSequence = message;
            // A recovery that pointed the image at a new attachment started its read already;
            // that read tells the notice when it ends.
            if (m_loading)
                return;
            // Read once more: a recovery that landed the bytes in place shows them now.
            loadImage(0);
            // For such a reference loadImage returns at once and no sequence will end to deliver
            // the message, so it is told here.
            if (!isAttachmentReference(m_params.url))
                tellNotice(m_noticeAfterSequence.value_or(QString()));
        });
        return;
    }
    if (m_noticeAfterSequence) {
        // A copy is needed: tellNotice takes a reference and resets the stored message before
        // using its argument.
        const QString message = *m_noticeAfterSequence;
        tellNotice(message);
    }
}

void EncryptedImageWidgetState::tellNotice(const QString &message) {
    m_noticeAfterSequence.reset();
    if (!message.isEmpty() && m_mounted && m_params.onNotice)
        m_params.onNotice(message);
}

void EncryptedImageWidgetState::replacedWith(const QString &reference) {
    if (!m_mounted)
        return;
    if (m_params.url != reference) {
        // The rebuilt view brings the new reference and reads it; until then the old bytes go.
        m_bytes.reset();
        m_picture = QImage();
        // Marked as loading so that an answer from a running recovery leaves the read to the new
        // reference instead of reading the old one again.
        m_loading = true;
        changed();
        return;
    }
    // The same reference: a fresh read, which answers the stored bytes again.
    m_bytes.reset();
    m_picture = QImage();
    loadImage(0);
}

void EncryptedImageWidgetState::acceptBytes(const QString &reference, QByteArray bytes) {
    // The size comes from the header alone; a header beyond the decoding limits counts as
    // bytes that do not decode, so no pixel buffer is ever sized by outside input.
    const ImageDecodeLimits limits;
    std::optional<QSize> size = readImageHeaderSize(bytes);
    m_refusal = Refusal::none;
    m_claimedSize.reset();
    // The product is taken in 64 bits because two int sides can overflow: 50000 x 50000 is
    // 2,500,000,000, beyond the int range.
    if (size && (size->width() > limits.maxSide || size->height() > limits.maxSide ||
                 qint64(size->width()) * size->height() > limits.maxPixels)) {
        qWarning("[EncryptedImage] %s: header claims %d x %d pixels; not decoded", qPrintable(m_params.nodeId),
                 size->width(), size->height());
        m_refusal = Refusal::tooLarge;
        m_claimedSize = size;
        size.reset();
    }
    m_intrinsicWidth = size ? std::optional<double>(size->width()) : std::nullopt;
    m_intrinsicHeight = size ? std::optional<double>(size->height()) : std::nullopt;
    // A readable header counts for more than the name, so a picture without an extension is still
    // drawn. With no usable size, a reference ending in ".pdf" is not drawable, while one ending
    // in ".png" is a refused picture.
    m_notDrawable = !size && !attachmentUrlIsRenderableImage(reference);
    // A picture by its name whose header does not read is damaged or of an unknown kind.
    if (!size && !m_notDrawable && m_refusal == Refusal::none)
        m_refusal = Refusal::undecodable;
    if (!size)
        m_picture = QImage();
    // Bytes are kept even when the picture is refused, so display() reports the refusal rather
    // than a failed load.
    m_bytes = bytes;
    m_loading = false;
    m_recoverAfterSequence = false;
    changed();
    if (m_noticeAfterSequence) {
        const QString message = *m_noticeAfterSequence;
        tellNotice(message);
    }
    if (!size)
        return;
    // The picture is decoded on a worker; the previous one stays until the new one is ready.
    std::weak_ptr<int> alive = m_alive;
    const int sequence = m_sequence;
    decodeImageBytesAsync(std::move(bytes), limits)
        .then(QCoreApplication::instance(), [this, alive, reference, sequence](DecodedImage decoded) {
            if (alive.expired() || !m_mounted || m_params.url != reference || sequence != m_sequence)
                return;
            if (!decoded.ok()) {
                qWarning("[EncryptedImage] %s: %s", qPrintable(m_params.nodeId), qPrintable(decoded.error));
                m_refusal = decoded.status == DecodedImage::Status::tooLarge ? Refusal::tooLarge : Refusal::undecodable;
                m_picture = QImage();
                changed();
                return;
            }
            m_picture = std::move(decoded.image);
            changed();
        });
}

void EncryptedImageWidgetState::retryThenRecover() {
    if (!m_mounted)
        return;
    // Set before the read because a loader may answer within the call. If the reference is no
    // attachment, no sequence runs to consume the flag, so it is cleared again below.
    m_recoverAfterSequence = true;
    loadImage(0);
    if (!isAttachmentReference(m_params.url))
        m_recoverAfterSequence = false;
}

// The order matters: loading hides the previous outcome, and an error hides older bytes that are
// still held. The image state is reported once the header is accepted, so m_picture may still be
// null while the worker decodes.
EncryptedImageWidgetState::Display EncryptedImageWidgetState::display() const {
    if (!isAttachmentReference(m_params.url))
        return Display::unencrypted;
    if (m_loading)
        return Display::loading;
    if (m_error || !m_bytes)
        return Display::failed;
    if (m_notDrawable)
        return Display::notDrawable;
    if (m_refusal != Refusal::none)
        return Display::refused;
    return Display::image;
}

QString EncryptedImageWidgetState::loadFailedText(const QString &localeName) {
    const QString language = localeName.left(2);
    // Only the first two letters count: "de_AT" selects "de", and "fr_FR" falls back to "en".
    const bool offered = language == QLatin1String("zh") || language == QLatin1String("de");
    return lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")))->core_media_load_failed_tap_to_retry();
}

QString EncryptedImageWidgetState::message(const QString &localeName) const {
    switch (display()) {
    case Display::unencrypted:
        return QStringLiteral("⚠️ 未加密: ") + m_params.url;
    case Display::failed:
        return loadFailedText(localeName);
    case Display::notDrawable:
        return attachmentNameFromUrl(m_params.url);
    case Display::refused: {
        const QString language = localeName.left(2);
        const bool offered = language == QLatin1String("zh") || language == QLatin1String("de");
        const auto texts = lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")));
        // The claimed size is known only when the header check refused the picture; a refusal by
        // the decoder has none and gets the text without numbers.
        if (m_refusal == Refusal::tooLarge && m_claimedSize)
            return texts->core_media_image_too_large(m_claimedSize->width(), m_claimedSize->height());
        if (m_refusal == Refusal::tooLarge)
            return texts->core_media_image_too_large_unsized();
        return texts->core_media_image_undecodable();
    }
    default:
        return {};
    }
}

std::optional<QSizeF> EncryptedImageWidgetState::intrinsicSize() const {
    if (!m_intrinsicWidth || !m_intrinsicHeight)
        return std::nullopt;
    return QSizeF(*m_intrinsicWidth, *m_intrinsicHeight);
}

void EncryptedImageWidgetState::setHovering(bool hovering) {
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    changed();
}

QSizeF EncryptedImageWidgetState::displaySize(double available) const {
    // A width that is zero, negative, infinite or not a number means that the space sets no limit.
    if (!std::isfinite(available) || available <= 0)
        available = std::numeric_limits<double>::infinity();
    // The width of a running drag takes precedence over the stored one.
    const std::optional<double> requested = m_dragWidth ? m_dragWidth : m_params.width;
    const auto intrinsic = intrinsicSize();
    if (!intrinsic || intrinsic->height() <= 0 || intrinsic->width() <= 0) {
        const double w = std::min(requested.value_or(kPlaceholderWidth), available);
        return {w, requested ? w * kPlaceholderHeight / kPlaceholderWidth : kPlaceholderHeight};
    }
    const double aspect = intrinsic->width() / intrinsic->height();
    auto capHeight = [&](double w, double h) -> QSizeF {
        if (h <= kMaxDisplayHeight)
            return {w, h};
        // Reached only from the natural size, when the width at full display height would still
        // exceed the space; the height then follows from the width, below the cap. A requested
        // width is already limited to the space.
        if (kMaxDisplayHeight * aspect > available)
            return {available, available / aspect};
        return {kMaxDisplayHeight * aspect, kMaxDisplayHeight};
    };
    if (requested) {
        // With 400 requested, 300 available and an aspect of 2, the width becomes 300 and the
        // height 150, before the height cap is applied.
        const double w = std::min(*requested, available);
        return capHeight(w, w / aspect);
    }
    if (intrinsic->width() > available && intrinsic->height() <= kMaxDisplayHeight)
        return {available, available / aspect};
    return capHeight(intrinsic->width(), intrinsic->height());
}

QSizeF EncryptedImageWidgetState::placeholderSize() const {
    // Uses the height last remembered for this reference, so the box can keep it while the picture
    // loads.
    return {m_params.width.value_or(kPlaceholderWidth), rememberedHeight(m_params.url).value_or(kPlaceholderHeight)};
}

void EncryptedImageWidgetState::onResizePointerDown(QPointF global, Qt::MouseButtons buttons,
                                                    std::optional<double> currentBoxWidth) {
    // An exact comparison: a press with another button held as well does not start a drag.
    if (buttons != Qt::LeftButton)
        return;
    m_resizeStartX = global.x();
    m_resizeStartWidth = currentBoxWidth.value_or(m_params.width.value_or(kPlaceholderWidth));
    m_dragWidth = m_resizeStartWidth;
    changed();
}

void EncryptedImageWidgetState::onResizePointerMove(QPointF global) {
    if (!m_resizeStartX || !m_resizeStartWidth)
        return;
    // Measured from the press rather than from the last move, so overshoot past a limit does not
    // add up. A press at x 100 on a width of 300 gives 350 at x 150, within the limits.
    const double w = std::clamp(*m_resizeStartWidth + (global.x() - *m_resizeStartX), kMinResizeWidth, kMaxResizeWidth);
    if (m_mounted && m_dragWidth != w) {
        m_dragWidth = w;
        changed();
    }
}

void EncryptedImageWidgetState::onResizePointerUp() {
    if (!m_resizeStartX)
        return;
    m_resizeStartX.reset();
    m_resizeStartWidth.reset();
    // The width is handed over before the drag width is dropped, so a view that stores it at once
    // does not fall back to the old width in between.
    if (m_dragWidth && m_params.onSetMetadata)
        m_params.onSetMetadata(QStringLiteral("width"), QVariant(*m_dragWidth));
    if (m_mounted) {
        m_dragWidth.reset();
        changed();
    }
}

void EncryptedImageWidgetState::rememberHeight(const QString &url, double height) {
    // Written as a negation so that a NaN, for which every comparison is false, is rejected as
    // well.
    if (!(height > 0) || !std::isfinite(height))
        return;
    auto &map = heights();
    for (auto &entry : map)
        if (entry.first == url) {
            entry.second = height;
            return;
        }
    // When full, the entry inserted first is dropped. Updating a known reference keeps its place,
    // so it does not delay its removal.
    if (int(map.size()) >= kMaxRememberedHeights)
        map.erase(map.begin());
    map.emplace_back(url, height);
}

std::optional<double> EncryptedImageWidgetState::rememberedHeight(const QString &url) {
    for (const auto &entry : heights())
        if (entry.first == url)
            return entry.second;
    return std::nullopt;
}

int EncryptedImageWidgetState::rememberedHeightCount() { return int(heights().size()); }
void EncryptedImageWidgetState::clearRememberedHeights() { heights().clear(); }

} // namespace zd
