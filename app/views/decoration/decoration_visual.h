#pragma once
// Every decoration look in one place. `PlaceholderSquare` holds what a look is chosen and
// drawn from (copied from the decoration, with the host's live previews laid over it) and
// picks the look: stamp, tape strip, polaroid card, user image, packaged image, icon sticker
// or plain square. `DecorationVisual` draws one decoration's look and keeps the loading state
// of user images. `DecorationPainter` is what hosts use: it keeps a visual per decoration id
// and paints any decoration, sticky notes included, at its place with the shared geometry
// (base box anchored at its top-left, scaled about its centre, rotated, faded).
#include "core/decorations/decoration.h"
#include "views/decoration/stamp_painter.h"
#include "views/decoration/user_sticker_image.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <memory>
#include <optional>

class QPainter;

namespace zd {

class DecorationImageSource;
struct StickyNoteLook;

// Values a host shows while the user is still choosing them (stamp panel, polaroid panel,
// caption field); each replaces the decoration's own extra while set.
struct DecorationLivePreview {
    std::optional<QString> render;
    std::optional<QString> text;
    std::optional<QString> stampShape;
    std::optional<QString> stampFont;
    std::optional<QString> stampTextPos;
    std::optional<QString> stampInk;
    std::optional<QString> photoFilter;
    bool operator==(const DecorationLivePreview &) const = default;
};

struct PlaceholderSquare {
    enum class Look { stamp, tape, polaroid, userImage, asset, icon, plain };

    DecorationKind kind = DecorationKind::sticker;
    bool locked = false;
    QString resourceId;
    // Effective scale s: transform scale × the host's scale.
    double scale = 1;
    std::optional<QString> paperColorHex;
    std::optional<QString> tintColor;
    bool outline = false;
    std::optional<QString> render;
    std::optional<QString> tapeColor;
    std::optional<QString> tapePattern;
    std::optional<QString> text;
    std::optional<QString> stampShape;
    std::optional<QString> stampFont;
    std::optional<QString> stampTextPos;
    std::optional<QString> stampInk;
    std::optional<QString> photoFilter;
    std::optional<QString> sha256;
    QString noteId;

    static PlaceholderSquare fromDecoration(const Decoration &decoration, double effectiveScale,
                                            const std::optional<QString> &paperColorHex, const QString &noteId,
                                            const DecorationLivePreview &preview = {});

    // The look, first match: render "stamp", render "tape", a "user-" sticker with render
    // "polaroid", a "user-" sticker, a packaged image (render "asset" with an asset path), an
    // icon sticker, else the plain square.
    Look look() const;
    // The high-contrast ink of the paper: lock rings, untinted stamps and icons.
    QColor paperInk() const;
    // The stamp painter of a stamp look.
    StampPainter stampPainter() const;
    bool operator==(const PlaceholderSquare &) const = default;
};

QColor decorationKindColor(DecorationKind kind);

class DecorationVisual : public QObject {
    Q_OBJECT
public:
    explicit DecorationVisual(PlaceholderSquare inputs, DecorationImageSource *source = nullptr, QObject *parent = nullptr);
    ~DecorationVisual() override;

    void setInputs(PlaceholderSquare inputs);
    const PlaceholderSquare &inputs() const { return m_inputs; }
    PlaceholderSquare::Look look() const { return m_look; }

    // Paints the look into `box`, the unrotated visual (base box × s). Lock rings, shadows
    // and tilts may reach a little past it; the plain square fills its top-left 24 × s.
    void paint(QPainter &painter, const QRectF &box);

    // The user image of a user-image look (or the polaroid's photo); null otherwise.
    UserStickerImage *userImage() const;
    PolaroidCard *polaroid() const { return m_polaroid; }

signals:
    // A load or decode finished: paint again.
    void changed();

private:
    void syncState();
    void paintIcon(QPainter &painter, const QRectF &box);
    void paintPlain(QPainter &painter, const QRectF &box) const;
    void paintAsset(QPainter &painter, const QRectF &box);
    void paintLockRing(QPainter &painter, const QRectF &look, double radius, double alpha = 0.4, double width = 1.5) const;

    PlaceholderSquare m_inputs;
    DecorationImageSource *m_source;
    PlaceholderSquare::Look m_look;
    UserStickerImage *m_image = nullptr;
    PolaroidCard *m_polaroid = nullptr;
    // Packaged image: decoded at display size off the interface thread.
    QImage m_asset;
    QSize m_assetTarget;
    QString m_assetPath;
    bool m_assetPending = false;
    bool m_assetFailed = false;
    // The stamp as last painted: a stamp paints again only when an input or its size on
    // the device changes.
    QImage m_stampPicture;
    std::optional<StampPainter> m_stampPainted;
    QSize m_stampDeviceSize;
};

// One host's painter of decorations: a visual per decoration id, reused across paints.
class DecorationPainter : public QObject {
    Q_OBJECT
public:
    explicit DecorationPainter(DecorationImageSource *source = nullptr, QObject *parent = nullptr);
    ~DecorationPainter() override;

    // The page the decorations lie on: its paper colour and the note whose vault holds
    // their images (empty when none).
    void setPage(std::optional<QString> paperColorHex, QString noteId);

    // Paints the decoration whose base box is anchored (top-left) at `anchorTopLeft`, at
    // effective scale transform scale × `hostScale` (the editor's font scale, a canvas zoom,
    // an export font scale), rotated about the visual's centre and faded by its opacity.
    // Unusable numbers (not finite, out of range) paint nothing.
    void paint(QPainter &painter, const Decoration &decoration, QPointF anchorTopLeft, double hostScale,
               const DecorationLivePreview &preview = {});
    // The unrotated visual rectangle the same call paints into.
    static QRectF visualRect(const Decoration &decoration, QPointF anchorTopLeft, double hostScale);

    // Forgets the visuals of decorations not in `ids`.
    void retainOnly(const QSet<QString> &ids);
    DecorationVisual *visualFor(const QString &decorationId) const { return m_visuals.value(decorationId); }

signals:
    void repaintNeeded();

private:
    void paintStickyNoteCached(QPainter &painter, const QString &id, const StickyNoteLook &look, const QRectF &rect);

    DecorationImageSource *m_source;
    std::optional<QString> m_paperColorHex;
    QString m_noteId;
    QHash<QString, DecorationVisual *> m_visuals;
    // Sticky notes as last painted, with their shadows, at the device resolution: turned or
    // faded notes are drawn from the picture instead of setting their text again.
    struct StickyPicture {
        std::shared_ptr<const void> look;
        QSize deviceSize;
        QImage image;
    };
    QHash<QString, StickyPicture> m_stickyPictures;
};

} // namespace zd
