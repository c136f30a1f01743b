/*
 * Turns a decoration into pixels. `PlaceholderSquare` flattens the stored extras and the live
 * preview into plain inputs and picks a look from them; `DecorationVisual` paints that look and
 * keeps what is costly to make, such as decoded images and the stamp picture. `DecorationPainter`
 * is the host's entry: it works out the rectangle, applies rotation and opacity, and hands over to
 * a visual it keeps per decoration, or to a cached picture for a sticky note. Images arrive later
 * than the first paint, so a visual's `changed` is passed on as `repaintNeeded`. The host has to
 * call `retainOnly` to let go of visuals of decorations that are gone.
 */
#include "views/decoration/decoration_visual.h"

#include "core/stickers/sticker_decorations.h"
#include "core/stickers/sticker_pack.h"
#include "export/image_pin.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/decoration/decoration_colors.h"
#include "views/decoration/decoration_image_source.h"
#include "views/decoration/decoration_paint_support.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/sticky_note_widget.h"
#include "views/decoration/tape_ribbon_painter.h"

#include <QFutureWatcher>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace zd {

namespace {

bool isUser(const QString &resourceId) { return resourceId.startsWith(QLatin1String("user-")); }

// A preview value that is set wins even when it is an empty string, so clearing a text shows at
// once; only an absent one falls back to the stored extra.
std::optional<QString> pick(const std::optional<QString> &preview, const DecorationExtras &extras, const char *key) {
    return preview ? preview : decorationExtraString(extras, key);
}

// Changes the painter's transform for good, so callers wrap it in save and restore. The angle is
// in radians, while `QPainter::rotate` takes degrees; an angle that is not finite counts as no
// rotation.
void rotateAbout(QPainter &painter, QPointF centre, double radians) {
    if (radians == 0 || !std::isfinite(radians))
        return;
    painter.translate(centre);
    painter.rotate(radians * 180 / M_PI);
    painter.translate(-centre);
}

} // namespace

QColor decorationKindColor(DecorationKind kind) {
    switch (kind) {
    case DecorationKind::sticker:
        return QColor(0xFFE63946);
    case DecorationKind::tape:
        return QColor(0xFFF4A261);
    case DecorationKind::stamp:
        return QColor(0xFF2A9D8F);
    case DecorationKind::stickyNote:
        return QColor(0xFFE9C46A);
    }
    // Reached only by a value outside the enumerators; it gets the sticker's colour.
    return QColor(0xFFE63946);
}

// ---- inputs ----

PlaceholderSquare PlaceholderSquare::fromDecoration(const Decoration &d, double effectiveScale,
                                                    const std::optional<QString> &paperColorHex, const QString &noteId,
                                                    const DecorationLivePreview &preview) {
    PlaceholderSquare p;
    p.kind = d.kind;
    p.locked = d.locked;
    p.resourceId = d.resourceId;
    p.scale = effectiveScale;
    p.paperColorHex = paperColorHex;
    p.tintColor = decorationExtraString(d.extras, "tint_color");
    p.outline = decorationStickerIsOutline(d.extras);
    p.render = pick(preview.render, d.extras, "render");
    p.tapeColor = decorationExtraString(d.extras, "tape_color");
    p.tapePattern = decorationExtraString(d.extras, "tape_pattern");
    p.text = pick(preview.text, d.extras, "text");
    p.stampShape = pick(preview.stampShape, d.extras, "stamp_shape");
    p.stampFont = pick(preview.stampFont, d.extras, "stamp_font");
    p.stampTextPos = pick(preview.stampTextPos, d.extras, "stamp_text_pos");
    p.stampInk = pick(preview.stampInk, d.extras, "stamp_ink");
    // The filter has two extra keys: `photo_filter` is asked first and `polaroid_filter` only when
    // that one is absent, with a live preview ahead of both.
    p.photoFilter = preview.photoFilter ? preview.photoFilter
                                        : decorationExtraString(d.extras, "photo_filter")
                                              ? decorationExtraString(d.extras, "photo_filter")
                                              : decorationExtraString(d.extras, "polaroid_filter");
    p.sha256 = decorationExtraString(d.extras, "sha256");
    p.noteId = noteId;
    return p;
}

// The order of the tests is the rule. A `render` of stamp or tape decides whatever the kind or
// resource is; then a user sticker is a polaroid or a plain image and never gets as far as the
// asset and icon tests. An icon also needs the icon font, and what is left over becomes the plain
// square.
PlaceholderSquare::Look PlaceholderSquare::look() const {
    if (render == QLatin1String("stamp"))
        return Look::stamp;
    if (render == QLatin1String("tape"))
        return Look::tape;
    if (kind == DecorationKind::sticker && isUser(resourceId))
        return render == QLatin1String("polaroid") ? Look::polaroid : Look::userImage;
    if (render == QLatin1String("asset") && kind == DecorationKind::sticker && assetPathForStickerResourceId(resourceId))
        return Look::asset;
    if (iconForResourceId(resourceId) && MaterialIcons::available())
        return Look::icon;
    return Look::plain;
}

QColor PlaceholderSquare::paperInk() const {
    return getHighContrastInkColor(colorOfHex(paperColorHex.value_or(QString())));
}

StampPainter PlaceholderSquare::stampPainter() const {
    StampPainter s;
    s.color = decorationColorFromHex(tintColor).value_or(paperInk());
    // A blank text counts as none and gives way to the default label of the resource, but a text
    // with content is passed on untrimmed. The glyph below is looked up only when there is no
    // label either.
    if (text && !text->trimmed().isEmpty())
        s.text = text;
    else
        s.text = stampDefaultLabel(resourceId);
    if (!s.text) {
        if (const std::optional<StickerGlyph> glyph = iconForResourceId(resourceId)) {
            s.iconCodePoint = glyph->codePoint;
            s.iconFontFamily = glyph->fontFamily;
        }
    }
    s.shape = stampShape;
    s.font = stampFont;
    s.textPos = stampTextPos;
    s.ink = stampInk;
    return s;
}

// ---- visual ----

DecorationVisual::DecorationVisual(PlaceholderSquare inputs, DecorationImageSource *source, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_source(source ? source : &DecorationImageSource::standard()),
      m_look(m_inputs.look()) {
    // `paint` uses `m_image` and `m_polaroid` without a null check, so the child that belongs to
    // `m_look` must exist before the first paint and after every change of inputs.
    syncState();
}

DecorationVisual::~DecorationVisual() = default;

void DecorationVisual::setInputs(PlaceholderSquare inputs) {
    // `DecorationPainter::paint` calls this on every paint; equal inputs must end here, or each
    // frame would set up the children again.
    if (inputs == m_inputs)
        return;
    // The decoded asset depends on the file and on the tint worked into its pixels, so these two
    // drop it. A new scale keeps it, and `paintAsset` decodes again only if more pixels are
    // needed.
    const bool newAsset = inputs.resourceId != m_inputs.resourceId || inputs.tintColor != m_inputs.tintColor;
    m_inputs = std::move(inputs);
    m_look = m_inputs.look();
    if (newAsset) {
        m_asset = QImage();
        m_assetTarget = QSize();
        m_assetFailed = false;
        m_assetPath.clear();
    }
    syncState();
}

// The photo belongs to the user image or, for a polaroid, to the card; the other looks have none
// and give null.
UserStickerImage *DecorationVisual::userImage() const {
    if (m_image)
        return m_image;
    return m_polaroid ? &m_polaroid->photo() : nullptr;
}

// Makes the children fit `m_look`: an existing child gets the new inputs and so keeps its state, a
// missing one is created and its `changed` passed on, and one the look no longer needs is
// released. Its pointer is cleared at once because `deleteLater` leaves the object alive until the
// event loop runs.
void DecorationVisual::syncState() {
    const double s = m_inputs.scale;
    if (m_look == PlaceholderSquare::Look::userImage) {
        UserStickerImageInputs in;
        in.resourceId = m_inputs.resourceId;
        // 36 is the side of the base box that `decorationBaseSizeForExport` gives a user sticker,
        // so the image asks for the size at which it is shown.
        in.size = 36 * s;
        in.fallbackColor = decorationKindColor(DecorationKind::sticker);
        in.sha256 = m_inputs.sha256;
        in.noteId = m_inputs.noteId;
        // A photo filter replaces the tint.
        if (!m_inputs.photoFilter || *m_inputs.photoFilter == QLatin1String("none"))
            in.tintColor = m_inputs.tintColor;
        else
            in.filter = m_inputs.photoFilter;
        if (m_image) {
            m_image->setInputs(in);
        } else {
            m_image = new UserStickerImage(in, m_source, this);
            connect(m_image, &UserStickerImage::changed, this, &DecorationVisual::changed);
        }
    } else if (m_image) {
        m_image->deleteLater();
        m_image = nullptr;
    }
    if (m_look == PlaceholderSquare::Look::polaroid) {
        PolaroidCardInputs in;
        in.resourceId = m_inputs.resourceId;
        in.paperColorHex = m_inputs.paperColorHex;
        in.scale = s;
        in.locked = m_inputs.locked;
        in.caption = m_inputs.text.value_or(QString()).trimmed();
        in.filter = m_inputs.photoFilter;
        in.sha256 = m_inputs.sha256;
        in.noteId = m_inputs.noteId;
        if (m_polaroid) {
            m_polaroid->setInputs(in);
        } else {
            m_polaroid = new PolaroidCard(in, m_source, this);
            connect(m_polaroid, &PolaroidCard::changed, this, &DecorationVisual::changed);
        }
    } else if (m_polaroid) {
        m_polaroid->deleteLater();
        m_polaroid = nullptr;
    }
}

// The ring lies 2 units, times the scale, outside the box. It uses the painter's current
// transform, so the ring around an icon tilts along with the glyph.
void DecorationVisual::paintLockRing(QPainter &painter, const QRectF &look, double radius, double alpha, double width) const {
    const double s = m_inputs.scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(m_inputs.paperInk(), alpha), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(look.adjusted(-2 * s, -2 * s, 2 * s, 2 * s), radius, radius);
    painter.restore();
}

void DecorationVisual::paintPlain(QPainter &painter, const QRectF &box) const {
    const double s = m_inputs.scale;
    // The square is 24 units wide while the usual base box is 36, so it fills only the top-left
    // part of the box. A lock shows as a thicker black border instead of a ring.
    const QRectF square(box.topLeft(), QSizeF(24 * s, 24 * s));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(decorationKindColor(m_inputs.kind));
    painter.setPen(m_inputs.locked ? QPen(Qt::black, 2) : QPen(QColor(0, 0, 0, 0x66), 1));
    painter.drawRoundedRect(square, 4 * s, 4 * s);
    painter.restore();
}

void DecorationVisual::paintIcon(QPainter &painter, const QRectF &box) {
    const std::optional<StickerGlyph> glyph = iconForResourceId(m_inputs.resourceId);
    if (!glyph) {
        paintPlain(painter, box);
        return;
    }
    const double s = m_inputs.scale;
    const QColor base = decorationColorFromHex(m_inputs.tintColor).value_or(m_inputs.paperInk());
    // White and black take over the base's alpha, so that the mixing changes the colour and leaves
    // a translucent tint as translucent as it was.
    const QColor light = lerpColor(base, QColor(255, 255, 255, base.alpha()), 0.2);
    const QColor dark = lerpColor(base, QColor(0, 0, 0, base.alpha()), 0.14);
    // Hollow glyphs from the outlined face, solid ones from the filled face.
    const OversampledFont f = oversampledFont(QFont(MaterialIcons::family(!m_inputs.outline)), 28 * s * 1.18);
    const QString text = MaterialIcons::text(glyph->codePoint);
    // The metrics are in the units of the oversampled font, so each length is multiplied by
    // `f.unit` before it is compared with the box. The nominal glyph size at scale 1 is 28 × 1.18
    // = 33.04 in a box of 36.
    const QFontMetricsF metrics(f.font);
    const double advance = metrics.horizontalAdvance(text) * f.unit;
    const double height = (metrics.ascent() + metrics.descent()) * f.unit;
    QPainterPath path;
    // The baseline sits at the ascent, which puts the top of the line at y = 0; `place` then
    // scales the path first and moves it afterwards, centring it by advance and line height rather
    // than by the glyph's own outline.
    path.addText(QPointF(0, metrics.ascent()), f.font, text);
    QTransform place;
    place.translate(box.center().x() - advance / 2, box.center().y() - height / 2);
    place.scale(f.unit, f.unit);
    path = place.map(path);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Rotating before the shadow is drawn turns shadow, gradient and lock ring together with the
    // glyph.
    rotateAbout(painter, box.center(), stickerVisualTilt(m_inputs.resourceId));
    paintDropShadow(painter, path, QColor(0, 0, 0, qRound(0.3 * 255)), QPointF(0.6 * s, 1.6 * s), 3 * s);
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, light);
    gradient.setColorAt(0.55, base);
    gradient.setColorAt(1, dark);
    painter.fillPath(path, gradient);
    if (m_inputs.locked)
        paintLockRing(painter, box, 6 * s, 0.45, 1.2);
    painter.restore();
}

void DecorationVisual::paintAsset(QPainter &painter, const QRectF &box) {
    // The file is looked up once and a failure is remembered, so a missing file is not searched
    // for on every paint; a new resource or tint in `setInputs` allows another try.
    if (m_assetPath.isEmpty() && !m_assetFailed) {
        m_assetPath = resolvePackagedStickerFile(assetPathForStickerResourceId(m_inputs.resourceId).value_or(QString()));
        if (m_assetPath.isEmpty())
            m_assetFailed = true;
    }
    if (!m_assetFailed && !m_assetPending) {
        // The square root of the determinant is the linear zoom, whatever the rotation: a painter
        // scaled by 2 has determinant 4 and gives 2, so a box of 72 is decoded at 144 pixels. The
        // target is capped at 4096 a side.
        const double ds = std::sqrt(std::abs(painter.deviceTransform().determinant()));
        const QSize target = (box.size() * (std::isfinite(ds) && ds > 0 ? ds : 1.0)).toSize().boundedTo(QSize(4096, 4096));
        if (m_asset.isNull()) {
            // Drawn off screen in a single frame (a thumbnail): the picture is pinned already.
            const QImage pinned = ImagePin::held(m_inputs.resourceId);
            if (!pinned.isNull()) {
                // Fitted and tinted here on the calling thread, so the picture is there in this
                // very paint. Recording the target keeps the test below from starting a decode of
                // the same size.
                m_asset = DecorationImageDecoding::fitImage(pinned, target);
                if (const std::optional<ColorMatrix> matrix = stickerHueShiftMatrix(m_inputs.tintColor))
                    m_asset = applyColorMatrixTo(m_asset, *matrix);
                m_assetTarget = target;
            }
        }
        // Only a larger target decodes again; a smaller one scales the picture already held. Until
        // the larger one arrives, the old picture goes on being drawn below.
        if (m_asset.isNull() || target.width() > m_assetTarget.width() || target.height() > m_assetTarget.height()) {
            m_assetPending = true;
            const QString path = m_assetPath;
            const std::optional<ColorMatrix> matrix = stickerHueShiftMatrix(m_inputs.tintColor);
            // The visual owns the watcher and is also the context of the connection, so the
            // handler cannot run after the visual is destroyed.
            auto *watcher = new QFutureWatcher<QImage>(this);
            connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, target, path] {
                watcher->deleteLater();
                m_assetPending = false;
                if (path != m_assetPath)
                    return;
                QImage image = watcher->result();
                if (image.isNull()) {
                    // Stops further decodes. A smaller picture decoded earlier is not cleared and
                    // stays on show.
                    m_assetFailed = true;
                    qWarning().noquote() << QStringLiteral("[DecorationVisual] packaged image not decodable: ") + path;
                } else {
                    m_asset = std::move(image);
                    // Keeps the size asked for, not the size of the image: a picture that comes
                    // out smaller than the target would otherwise be decoded again on every paint.
                    m_assetTarget = target;
                }
                emit changed();
            });
            // The worker gets copies of path, target and matrix and never touches the visual,
            // which lives on another thread and may be gone before the decode ends.
            watcher->setFuture(QtConcurrent::run([path, target, matrix] {
                QImage image = DecorationImageDecoding::decodeFileFitted(path, target);
                if (!image.isNull() && matrix)
                    image = applyColorMatrixTo(image, *matrix);
                return image;
            }));
        }
    }
    if (!m_asset.isNull()) {
        // The picture keeps its own aspect and is centred: 200 × 100 in a box of 72 × 72 is shown
        // at 72 × 36.
        const QSizeF shown = QSizeF(m_asset.size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), m_asset);
        painter.restore();
    }
    if (m_inputs.locked)
        paintLockRing(painter, box, 6 * m_inputs.scale);
}

void DecorationVisual::paint(QPainter &painter, const QRectF &box) {
    const double s = m_inputs.scale;
    if (!usableScale(s) || !usableRect(box))
        return;
    switch (m_look) {
    case PlaceholderSquare::Look::stamp: {
        const StampPainter stamp = m_inputs.stampPainter();
        double ds = std::sqrt(std::abs(painter.deviceTransform().determinant()));
        if (!std::isfinite(ds) || ds <= 0)
            ds = 1;
        const QSize device = (box.size() * ds).toSize();
        // The stamp is drawn again only when its painter asks for it or the size in device pixels
        // changes; moving it on the page reuses the picture.
        if (m_stampPicture.isNull() || !m_stampPainted || stamp.shouldRepaint(*m_stampPainted) ||
            device != m_stampDeviceSize) {
            QImage picture(device.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image is moved into the cache; an
                // image must not be moved while it is being painted on.
                QPainter p(&picture);
                // Scales by the rounded pixel size over the box, not by `ds`, so that the drawing
                // fills the picture exactly: 36.4 units on 36 pixels give a factor of about 0.989.
                p.scale(double(picture.width()) / box.width(), double(picture.height()) / box.height());
                stamp.paint(p, box.size());
            }
            m_stampPicture = std::move(picture);
            m_stampPainted = stamp;
            // The size before it was raised to 1 × 1 is stored, because that is what the test
            // above compares; a box rounding to 0 pixels would otherwise be redrawn each time.
            m_stampDeviceSize = device;
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, m_stampPicture);
        painter.restore();
        if (m_inputs.locked)
            paintLockRing(painter, box, 6 * s);
        break;
    }
    case PlaceholderSquare::Look::tape: {
        TapeRibbonPainter tape;
        // The tint comes before the tape's own colour, and the fixed yellow is used when neither
        // gives a colour.
        tape.color = decorationColorFromHex(m_inputs.tintColor)
                         .value_or(decorationColorFromHex(m_inputs.tapeColor).value_or(QColor(0xFFFFE082)));
        tape.pattern = m_inputs.tapePattern.value_or(QStringLiteral("solid"));
        painter.save();
        painter.translate(box.topLeft());
        tape.paint(painter, box.size());
        painter.restore();
        if (m_inputs.locked)
            paintLockRing(painter, box, 4 * s);
        break;
    }
    case PlaceholderSquare::Look::polaroid:
        // Only the corner is passed on; scale and lock state reached the card through `syncState`,
        // so no ring is drawn here.
        m_polaroid->paint(painter, box.topLeft());
        break;
    case PlaceholderSquare::Look::userImage:
        m_image->paint(painter, box);
        if (m_inputs.locked)
            paintLockRing(painter, box, 6 * s);
        break;
    case PlaceholderSquare::Look::asset:
        paintAsset(painter, box);
        break;
    case PlaceholderSquare::Look::icon:
        paintIcon(painter, box);
        break;
    case PlaceholderSquare::Look::plain:
        paintPlain(painter, box);
        break;
    }
}

// ---- host painter ----

DecorationPainter::DecorationPainter(DecorationImageSource *source, QObject *parent)
    : QObject(parent), m_source(source ? source : &DecorationImageSource::standard()) {}

DecorationPainter::~DecorationPainter() = default;

// Paper colour and note id go into the inputs on each paint, so the new values show from the next
// paint on; this call asks for no repaint itself.
void DecorationPainter::setPage(std::optional<QString> paperColorHex, QString noteId) {
    m_paperColorHex = std::move(paperColorHex);
    m_noteId = std::move(noteId);
}

// The box before rotation. An empty rectangle stands for a scale, position or size that cannot be
// drawn, and `paint` then draws nothing.
QRectF DecorationPainter::visualRect(const Decoration &decoration, QPointF anchorTopLeft, double hostScale) {
    const double s = decoration.transform.scale() * hostScale;
    if (!usableScale(s) || !std::isfinite(anchorTopLeft.x()) || !std::isfinite(anchorTopLeft.y()))
        return {};
    const QRectF rect = decorationVisualRect(anchorTopLeft, decorationBaseSizeForExport(decoration), s);
    return usableRect(rect) ? rect : QRectF();
}

void DecorationPainter::paint(QPainter &painter, const Decoration &decoration, QPointF anchorTopLeft, double hostScale,
                              const DecorationLivePreview &preview) {
    const QRectF rect = visualRect(decoration, anchorTopLeft, hostScale);
    if (rect.isEmpty())
        return;
    const double s = decoration.transform.scale() * hostScale;
    painter.save();
    rotateAbout(painter, rect.center(), decoration.transform.rotation());
    // Multiplied into the opacity the host has set: 0.5 on a painter already at 0.5 gives 0.25.
    if (decoration.transform.opacity() < 1)
        painter.setOpacity(painter.opacity() * decoration.transform.opacity());
    if (decoration.kind == DecorationKind::stickyNote) {
        StickyNoteLook look = StickyNoteLook::fromDecoration(decoration, hostScale);
        if (preview.text)
            look.text = preview.text;
        paintStickyNoteCached(painter, decoration.id, look, rect);
    } else {
        PlaceholderSquare inputs = PlaceholderSquare::fromDecoration(decoration, s, m_paperColorHex, m_noteId, preview);
        // The NUL keeps the two parts apart, so that `visualFor` and `retainOnly` can cut the id
        // out of the key again. A new resource under the same id gets a visual of its own.
        const QString key = decoration.id + QChar(0) + decoration.resourceId;
        DecorationVisual *visual = m_visuals.value(key);
        if (!visual) {
            visual = new DecorationVisual(std::move(inputs), m_source, this);
            connect(visual, &DecorationVisual::changed, this, &DecorationPainter::repaintNeeded);
            m_visuals.insert(key, visual);
        } else {
            visual->setInputs(std::move(inputs));
        }
        visual->paint(painter, rect);
    }
    painter.restore();
}

void DecorationPainter::paintStickyNoteCached(QPainter &painter, const QString &id, const StickyNoteLook &look,
                                              const QRectF &rect) {
    // Room for the shadow (offset 2, blur radius 8) around the note.
    const double margin = 18 * look.scale;
    double ds = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (!std::isfinite(ds) || ds <= 0)
        ds = 1;
    // The picture covers the note plus its margin: at scale 1 a note of 168 × 100 needs 204 × 136.
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    const QSize device = (area.size() * ds).toSize();
    // A very tall note (a pasted book) is drawn directly, its visible lines only.
    if (qint64(device.width()) * device.height() > 4096LL * 4096 || device.isEmpty()) {
        // The limit is 16,777,216 pixels, or 64 MiB at four bytes each; the product is taken in 64
        // bits so that a huge note cannot overflow it. A picture kept from a smaller size is of no
        // more use and is freed.
        m_stickyPictures.remove(id);
        paintStickyNote(painter, look, rect.topLeft());
        return;
    }
    StickyPicture &picture = m_stickyPictures[id];
    // `look` is stored without its type; the cast holds because the assignment below puts nothing
    // but a `StickyNoteLook` there. A new entry has a null image and is drawn right away.
    const auto *cachedLook = static_cast<const StickyNoteLook *>(picture.look.get());
    if (picture.image.isNull() || !cachedLook || !(*cachedLook == look) || picture.deviceSize != device) {
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(double(device.width()) / area.width(), double(device.height()) / area.height());
            // Starting at (margin, margin) leaves room for the shadow on all sides, so drawing the
            // picture over `area` puts the note itself exactly on `rect`.
            paintStickyNote(p, look, QPointF(margin, margin));
        }
        picture.image = std::move(image);
        picture.look = std::make_shared<const StickyNoteLook>(look);
        picture.deviceSize = device;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, picture.image);
    painter.restore();
}

// Searches all keys, since the resource id in them is not known here. Sticky notes have no visual,
// so their ids give null, as do decorations not painted yet.
DecorationVisual *DecorationPainter::visualFor(const QString &decorationId) const {
    for (auto it = m_visuals.cbegin(); it != m_visuals.cend(); ++it)
        if (it.key().section(QChar(0), 0, 0) == decorationId)
            return it.value();
    return nullptr;
}

// Drops the cached pictures and visuals of decorations whose id is not in the set. `erase` returns
// the next iterator, so the loops step forward only when an entry stays.
void DecorationPainter::retainOnly(const QSet<QString> &ids) {
    for (auto it = m_stickyPictures.begin(); it != m_stickyPictures.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_stickyPictures.erase(it);
    for (auto it = m_visuals.begin(); it != m_visuals.end();) {
        if (ids.contains(it.key().section(QChar(0), 0, 0))) {
            ++it;
        } else {
            // The visual stays alive until the event loop runs again, so this can be called from a
            // slot of one of its own signals.
            it.value()->deleteLater();
            it = m_visuals.erase(it);
        }
    }
}

} // namespace zd
