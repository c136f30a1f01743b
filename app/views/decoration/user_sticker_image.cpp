/*
 * Loads, decodes and paints a user's picture, and frames such a picture as a tilted polaroid card.
 * Loading starts on construction or when the identifying inputs change, and it ends in a state and
 * perhaps some bytes. Decoding is started from painting, because the size needed is known only
 * there; its result is stored and `changed` brings the host back to paint it. Two counters, one
 * for loads and one for decodes, let results that belong to earlier inputs be dropped. The card
 * owns a picture object, derives its inputs from the card's measurements and passes its `changed`
 * on.
 */
#include "views/decoration/user_sticker_image.h"

#include "export/image_pin.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_image_source.h"
#include "views/decoration/decoration_paint_support.h"
#include "views/decoration/decoration_sizes.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Largest side, in device pixels, a user image is decoded at.
constexpr int kMaxDecodeSide = 4096;

// 64 characters is the length of a SHA-256 digest in hex. Without such a value the vault is not
// asked for the image.
bool usableSha(const std::optional<QString> &sha) { return sha && sha->size() == 64; }

QSize decodeTargetFor(const QSizeF &deviceBox) {
    // Whole multiples of 32 pixels, so that small zoom steps reuse the picture.
    const auto up = [](double v) { return std::clamp(int(std::ceil(v / 32.0)) * 32, 32, kMaxDecodeSide); };
    // The sides are rounded separately: 100.5 by 20 becomes 128 by 32, and a side of 5000 is held
    // at 4096.
    return {up(deviceBox.width()), up(deviceBox.height())};
}

} // namespace

// A null source means the standard one. The pointer is not owned, so a source passed in has to
// outlive this object and the reads it has started.
UserStickerImage::UserStickerImage(UserStickerImageInputs inputs, DecorationImageSource *source, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_source(source ? source : &DecorationImageSource::standard()) {
    // Bytes the library holds in memory are shown in the first frame, unless the note may
    // be locked.
    if (!m_source->isNoteNpLockedSyncOrConservative(m_inputs.noteId)) {
        if (std::optional<QByteArray> cached = m_source->cachedBytes(m_inputs.resourceId)) {
            m_bytes = std::move(cached);
            m_state = UserStickerLoadState::loaded;
            // No `changed` is needed on this path, as nothing can be connected while the
            // constructor runs.
            return;
        }
    }
    startLoad();
}

UserStickerImage::~UserStickerImage() = default;

void UserStickerImage::setInputs(UserStickerImageInputs inputs) {
    // Compared before `m_inputs` is replaced below. A new filter or tint needs no reload, because
    // paint notices that the effect differs from the one in the picture and decodes the same bytes
    // again.
    const bool reload = inputs.resourceId != m_inputs.resourceId || inputs.sha256 != m_inputs.sha256 ||
                        inputs.noteId != m_inputs.noteId;
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    if (reload) {
        m_bytes.reset();
        m_state = UserStickerLoadState::loading;
        m_picture = QImage();
        m_pictureFromPin = false;
        m_pictureTarget = QSize();
        m_decodeFailed = false;
        // Disowns a decode still running on the old bytes. Its handler will then return early
        // without clearing `m_decoding`, so the flag is cleared here; otherwise the new image
        // could not be decoded.
        ++m_decodeGeneration;
        m_decoding = false;
        startLoad();
    }
    emit changed();
}

void UserStickerImage::startLoad() {
    // An earlier load still waiting sees that its number is no longer the latest and stops at its
    // next check.
    ++m_loadGeneration;
    runDetachedTask(load(m_loadGeneration), QStringLiteral("[UserStickerImage] load"));
}

QCoro::Task<void> UserStickerImage::load(quint64 generation) {
    // The object may be deleted or given new inputs during any of the waits below. The weak
    // pointer shows the first, the generation the second, and the local copies keep this run on
    // the inputs it began with.
    QPointer<UserStickerImage> self(this);
    DecorationImageSource *source = m_source;
    const QString noteId = m_inputs.noteId;
    const QString resourceId = m_inputs.resourceId;
    const std::optional<QString> sha = m_inputs.sha256;
    // Has to be asked after each wait and before a member is touched; `settle` relies on it and
    // does not check `self` again.
    const auto current = [&self, generation] { return self && self->m_loadGeneration == generation; };
    const auto settle = [&self](UserStickerLoadState state, std::optional<QByteArray> bytes) {
        self->m_state = state;
        self->m_bytes = std::move(bytes);
        emit self->changed();
    };

    // The lock is settled first, so nothing is read for a locked note.
    const bool locked = co_await source->isNoteNpLocked(noteId);
    if (!current())
        co_return;
    if (locked) {
        settle(UserStickerLoadState::npLocked, std::nullopt);
        co_return;
    }
    std::optional<QByteArray> bytes;
    // A failed read is logged and then handled like an absent image, so the vault still gets its
    // turn.
    try {
        bytes = co_await source->readBytes(resourceId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[UserStickerImage] library read failed for ") + resourceId +
                                    QStringLiteral(": ") + errorMessage(e);
    }
    if (!current())
        co_return;
    if (bytes) {
        settle(UserStickerLoadState::loaded, std::move(bytes));
        co_return;
    }
    if (usableSha(sha) && !noteId.isEmpty()) {
        try {
            bytes = co_await source->readDecorationBlob(*sha);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[UserStickerImage] vault image read failed for ") + resourceId +
                                        QStringLiteral(": ") + errorMessage(e);
        }
        if (!current())
            co_return;
        if (bytes) {
            // An image that came through the vault is filed into this machine's library.
            runDetachedTask(source->addPng(*bytes), QStringLiteral("[UserStickerImage] backfill"));
            // Must stay after the backfill call, which reads the same `bytes` that are moved away
            // here.
            settle(UserStickerLoadState::loaded, std::move(bytes));
            co_return;
        }
    }
    // A known digest means the image may still arrive, so the state is waiting. With none there is
    // nothing to wait for.
    settle(sha && !sha->isEmpty() ? UserStickerLoadState::waitingForSync : UserStickerLoadState::permanentlyMissing,
           std::nullopt);
}

std::optional<ColorMatrix> UserStickerImage::effect() const {
    // The filter name "none" counts as no filter and lets the tint through. With another name the
    // filter's answer is final, even if it gives no matrix.
    if (m_inputs.filter && *m_inputs.filter != QLatin1String("none"))
        return polaroidColorFilter(m_inputs.filter);
    return stickerHueShiftMatrix(m_inputs.tintColor);
}

QString UserStickerImage::accessibilityLabel() const {
    switch (m_state) {
    case UserStickerLoadState::waitingForSync:
        return QStringLiteral("Decoration placeholder, waiting for sync");
    case UserStickerLoadState::permanentlyMissing:
        return QStringLiteral("Failed to load decoration image");
    case UserStickerLoadState::npLocked:
        return QStringLiteral("Decoration hidden \u2014 note is locked");
    // Bytes that arrived but could not be decoded are announced with the same words as a missing
    // image.
    default:
        return m_decodeFailed ? QStringLiteral("Failed to load decoration image") : QString();
    }
}

void UserStickerImage::requestDecode(const QSize &target) {
    // One decode runs at a time, and a request made meanwhile is dropped, not queued. Nothing is
    // lost: finishing emits `changed`, and the next paint compares sizes and effects again.
    if (!m_bytes || m_decoding)
        return;
    m_decoding = true;
    m_pendingTarget = target;
    const quint64 generation = ++m_decodeGeneration;
    // The worker gets its own copies and does not touch this object, so it can finish even after
    // the object is gone. The byte array is implicitly shared, which keeps the copy cheap.
    const QByteArray bytes = *m_bytes;
    const std::optional<ColorMatrix> matrix = effect();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation, target, matrix] {
        watcher->deleteLater();
        // The inputs changed after this decode began. `m_decoding` may already belong to a newer
        // decode and is left alone.
        if (generation != m_decodeGeneration)
            return;
        m_decoding = false;
        QImage image = watcher->result();
        // On failure an older picture stays in place and can still be shown.
        if (image.isNull()) {
            m_decodeFailed = true;
        } else {
            m_decodeFailed = false;
            m_picture = std::move(image);
            m_pictureFromPin = false;
            m_pictureTarget = target;
            // Stores the effect taken when the decode was requested, not the present one, so a
            // filter changed in the meantime is still seen as a difference by paint.
            m_pictureEffect = matrix;
        }
        emit changed();
    });
    // Set after the connection is made, so that the finished signal of a very quick decode is not
    // missed.
    watcher->setFuture(QtConcurrent::run([bytes, target, matrix] {
        QImage image = DecorationImageDecoding::decodeFitted(bytes, target);
        if (!image.isNull() && matrix)
            image = applyColorMatrixTo(image, *matrix);
        return image;
    }));
}

void UserStickerImage::paintFallback(QPainter &painter, const QRectF &box) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, withAlpha(m_inputs.fallbackColor, 0.85));
    std::optional<char32_t> icon;
    switch (m_state) {
    case UserStickerLoadState::waitingForSync:
        icon = 0xE2C0;
        break;
    case UserStickerLoadState::permanentlyMissing:
        icon = 0xE2C1;
        break;
    case UserStickerLoadState::npLocked:
        icon = 0xE899;
        break;
    // A loaded image that could not be decoded comes here and gets the coloured square without an
    // icon.
    default:
        break;
    }
    if (icon && MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(12));
        painter.setPen(QColor(255, 255, 255, qRound(0.85 * 255)));
        // The icon sits in the bottom right corner, 4 from both edges: in a box of 36 by 36 it
        // covers 20 to 32 each way.
        const QRectF iconBox(box.right() - 4 - 12, box.bottom() - 4 - 12, 12, 12);
        painter.drawText(iconBox, Qt::AlignCenter, MaterialIcons::text(*icon));
    }
    painter.restore();
}

void UserStickerImage::adoptPinnedPicture(const QSize &target) {
    // Drawn off screen in a single frame (a thumbnail): the picture is pinned already.
    const QImage pinned = ImagePin::held(m_inputs.resourceId);
    // The lock is asked about again because the state may still be `loading`, before the load has
    // had its own answer.
    if (pinned.isNull() || m_source->isNoteNpLockedSyncOrConservative(m_inputs.noteId))
        return;
    const std::optional<ColorMatrix> matrix = effect();
    m_picture = DecorationImageDecoding::fitImage(pinned, target);
    if (matrix)
        m_picture = applyColorMatrixTo(m_picture, *matrix);
    m_pictureTarget = target;
    m_pictureEffect = matrix;
    // Lets paint show this picture in the waiting and missing states, where the placeholder would
    // otherwise appear.
    m_pictureFromPin = true;
}

void UserStickerImage::paint(QPainter &painter, const QRectF &box) {
    if (!usableRect(box))
        return;
    // The root of the determinant is the painter's scale, and rotation does not alter it. A box of
    // 36 drawn at scale 2 needs 72 pixels, which rounds up to a target of 96. A degenerate
    // transform counts as scale 1.
    const double ds = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const QSize target = decodeTargetFor(box.size() * (std::isfinite(ds) && ds > 0 ? ds : 1.0));
    if (m_picture.isNull() && m_state != UserStickerLoadState::npLocked)
        adoptPinnedPicture(target);
    // A pinned picture is this machine's own copy: it stands in for one that is not loaded.
    if (m_state == UserStickerLoadState::npLocked ||
        ((m_state == UserStickerLoadState::waitingForSync || m_state == UserStickerLoadState::permanentlyMissing) &&
         !m_pictureFromPin)) {
        paintFallback(painter, box);
        return;
    }
    if (!m_bytes && m_picture.isNull())
        return; // still loading: an empty box
    // A picture is decoded again when it is too small or far too large. One made for a width of
    // 192 is replaced at 224, kept down to 64, and replaced at 32, since 32 * 3 is less than 192.
    const bool stale = m_picture.isNull() || m_pictureEffect != effect() ||
                       target.width() > m_pictureTarget.width() || target.height() > m_pictureTarget.height() ||
                       target.width() * 3 < m_pictureTarget.width();
    // A size that has just failed is not tried again. Otherwise the failure's `changed` would
    // cause a paint, the paint a new decode, and so on without end.
    if (stale && !(m_decodeFailed && m_pendingTarget == target))
        requestDecode(target);
    if (m_decodeFailed && m_picture.isNull()) {
        paintFallback(painter, box);
        return;
    }
    if (m_picture.isNull())
        return;
    // Fitted by the longer side and centred: a 200 by 100 picture in a box of 36 by 36 is drawn 36
    // by 18, starting 9 below the top.
    const QSizeF shown = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF at(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(at, m_picture);
    painter.restore();
}

// ---- polaroid ----

PolaroidCard::PolaroidCard(PolaroidCardInputs inputs, DecorationImageSource *source, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_source(source ? source : &DecorationImageSource::standard()) {
    m_photo = new UserStickerImage(photoInputs(), m_source, this);
    connect(m_photo, &UserStickerImage::changed, this, &PolaroidCard::changed);
    runDetachedTask(ensureAspect(m_inputs.resourceId), QStringLiteral("[PolaroidCard] aspect"));
}

PolaroidCard::~PolaroidCard() = default;

void PolaroidCard::setInputs(PolaroidCardInputs inputs) {
    if (inputs == m_inputs)
        return;
    const bool newId = inputs.resourceId != m_inputs.resourceId;
    m_inputs = std::move(inputs);
    // The photo decides for itself whether to load again. The `changed` emitted at the end is
    // still needed, as the caption, the lock and the paper colour are not among the photo's
    // inputs.
    m_photo->setInputs(photoInputs());
    if (newId)
        runDetachedTask(ensureAspect(m_inputs.resourceId), QStringLiteral("[PolaroidCard] aspect"));
    emit changed();
}

QSizeF PolaroidCard::cardSize() const { return polaroidCardSize(m_inputs.resourceId, 96 * m_inputs.scale); }

UserStickerImageInputs PolaroidCard::photoInputs() const {
    const QSizeF card = cardSize();
    const double w = card.width();
    // Narrow borders at the top and sides, a wide one at the bottom. For a card 96 wide they are
    // 4.32 and 21.12, leaving a photo 87.36 wide. paint repeats these factors, so the two places
    // have to change together.
    const double e = 0.045 * w, f = 0.22 * w;
    UserStickerImageInputs in;
    in.resourceId = m_inputs.resourceId;
    in.size = w - 2 * e;
    in.fallbackColor = QColor(0xFFE63946);
    in.boxSize = QSizeF(w - 2 * e, card.height() - e - f);
    in.filter = m_inputs.filter;
    in.sha256 = m_inputs.sha256;
    in.noteId = m_inputs.noteId;
    return in;
}

// The id is taken by value because the coroutine goes on after the caller's string may have
// changed.
QCoro::Task<void> PolaroidCard::ensureAspect(QString resourceId) {
    if (kPolaroidAspectCache().contains(resourceId))
        co_return;
    // Copied before the first wait, since the card may be deleted or given another photo while the
    // bytes are read.
    QPointer<PolaroidCard> self(this);
    DecorationImageSource *source = m_source;
    const std::optional<QString> sha = m_inputs.sha256;
    const QString noteId = m_inputs.noteId;
    try {
        std::optional<QByteArray> bytes = co_await source->readBytes(resourceId);
        if (!bytes && usableSha(sha) && !noteId.isEmpty())
            bytes = co_await source->readDecorationBlob(*sha);
        if (!bytes)
            co_return;
        const QByteArray data = *bytes;
        const auto probe = [data] { return DecorationImageDecoding::aspectOf(data); };
        // The probe runs on a worker thread with its own copy of the bytes, away from the
        // interface thread.
        const std::optional<double> aspect = co_await QtConcurrent::run(probe);
        if (!aspect || !rememberPolaroidAspect(resourceId, *aspect))
            co_return;
        // The aspect is remembered by id even if the card has gone or moved on to another photo;
        // just the refresh is skipped then.
        if (self && self->m_inputs.resourceId == resourceId) {
            self->m_photo->setInputs(self->photoInputs());
            emit self->changed();
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PolaroidCard] aspect probe failed for ") + resourceId + QStringLiteral(": ") +
                                    errorMessage(e);
    }
}

void PolaroidCard::paint(QPainter &painter, QPointF topLeft) {
    const double s = m_inputs.scale;
    if (!usableScale(s))
        return;
    const QSizeF card = cardSize();
    const QRectF rect(topLeft, card);
    if (!usableRect(rect))
        return;
    const double w = card.width();
    const double e = 0.045 * w, f = 0.22 * w;
    // Keep the photo's box in step with the aspect cache (another card may have filled it).
    if (m_photo->inputs().boxSize != photoInputs().boxSize)
        m_photo->setInputs(photoInputs());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    // Moves the origin to the card's centre so that it tilts in place. The tilt is in radians,
    // while the painter takes degrees.
    painter.translate(centre);
    painter.rotate(stickerVisualTilt(m_inputs.resourceId) * 180 / M_PI);
    painter.translate(-centre);
    QPainterPath shape;
    shape.addRoundedRect(rect, 2 * s, 2 * s);
    paintDropShadow(painter, shape, QColor(0, 0, 0, qRound(0.22 * 255)), QPointF(0.5 * s, 2.2 * s), 5 * s);
    painter.fillPath(shape, QColor(0xFFFCFCFA));
    m_photo->paint(painter, QRectF(rect.left() + e, rect.top() + e, w - 2 * e, card.height() - e - f));
    if (!m_inputs.caption.isEmpty()) {
        QFont font(QStringLiteral("serif"));
        font.setStyleHint(QFont::Serif);
        font.setItalic(true);
        const OversampledFont of = oversampledFont(font, 0.42 * f);
        const QRectF band(rect.left() + e, rect.bottom() - f, w - 2 * e, f);
        painter.save();
        painter.translate(band.topLeft());
        painter.scale(of.unit, of.unit);
        painter.setFont(of.font);
        painter.setPen(withAlpha(QColor(0xFF3A352F), 0.85));
        // The font is larger than needed and the painter is scaled down by `unit`, so the band is
        // divided by `unit` to cover the same area. Shortening the caption has to measure with
        // this same large font and width.
        const QRectF scaledBand(0, 0, band.width() / of.unit, band.height() / of.unit);
        const QString text = QFontMetricsF(of.font).elidedText(m_inputs.caption, Qt::ElideRight, scaledBand.width());
        painter.drawText(scaledBand, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.restore();
    }
    if (m_inputs.locked) {
        const QColor ink = getHighContrastInkColor(colorOfHex(m_inputs.paperColorHex.value_or(QString())));
        painter.setPen(QPen(withAlpha(ink, 0.4), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Drawn before the painter is restored, so the frame tilts with the card, 2 * s outside
        // its edge.
        painter.drawRoundedRect(rect.adjusted(-2 * s, -2 * s, 2 * s, 2 * s), 6 * s, 6 * s);
    }
    painter.restore();
}

} // namespace zd
