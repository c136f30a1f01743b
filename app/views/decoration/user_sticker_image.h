#pragma once
// The user's own image on a decoration: its bytes come from the material library's memory
// cache at once, else from the library, else from the vault's decoration image (which is
// then filed into this machine's library), and it shows a placeholder square while the note
// is locked, while the image waits for sync or when it is gone for good. Bytes are decoded
// off the interface thread at the size the image is shown at; the previous picture stays on
// screen while a new one decodes. `changed` asks the host to paint again.
#include "views/decoration/decoration_color_matrix.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace zd {

class DecorationImageSource;

enum class UserStickerLoadState { loading, loaded, waitingForSync, permanentlyMissing, npLocked };

struct UserStickerImageInputs {
    QString resourceId;
    // Side of the square box; `boxSize` replaces the square when present.
    double size = 36;
    QColor fallbackColor = QColor(0xFFE63946);
    std::optional<QSizeF> boxSize;
    std::optional<QString> tintColor;
    // A photo filter; when set it replaces the tint.
    std::optional<QString> filter;
    std::optional<QString> sha256;
    QString noteId;

    QSizeF box() const { return boxSize ? *boxSize : QSizeF(size, size); }
    bool operator==(const UserStickerImageInputs &) const = default;
};

class UserStickerImage : public QObject {
    Q_OBJECT
public:
    UserStickerImage(UserStickerImageInputs inputs, DecorationImageSource *source = nullptr, QObject *parent = nullptr);
    ~UserStickerImage() override;

    // A new resource id, SHA-256 or note id loads again; other changes only redraw.
    void setInputs(UserStickerImageInputs inputs);
    const UserStickerImageInputs &inputs() const { return m_inputs; }

    UserStickerLoadState loadState() const { return m_state; }
    const std::optional<QByteArray> &bytes() const { return m_bytes; }
    bool decodeFailed() const { return m_decodeFailed; }
    // The picture last decoded (null while none is).
    const QImage &picture() const { return m_picture; }
    // What a screen reader says for the placeholder; empty while loading or loaded.
    QString accessibilityLabel() const;

    // Paints into `box` (painter coordinates): the image fitted inside, the placeholder
    // square, or nothing while loading.
    void paint(QPainter &painter, const QRectF &box);

    // The matrix the picture is drawn through: the filter's, else the tint's hue shift.
    std::optional<ColorMatrix> effect() const;

signals:
    void changed();

private:
    void startLoad();
    QCoro::Task<void> load(quint64 generation);
    void requestDecode(const QSize &target);
    void adoptPinnedPicture(const QSize &target);
    void paintFallback(QPainter &painter, const QRectF &box) const;

    UserStickerImageInputs m_inputs;
    DecorationImageSource *m_source;
    UserStickerLoadState m_state = UserStickerLoadState::loading;
    std::optional<QByteArray> m_bytes;
    quint64 m_loadGeneration = 0;
    quint64 m_decodeGeneration = 0;
    QImage m_picture;
    QSize m_pictureTarget;
    std::optional<ColorMatrix> m_pictureEffect;
    QSize m_pendingTarget;
    bool m_decoding = false;
    bool m_decodeFailed = false;
    bool m_pictureFromPin = false;
};

struct PolaroidCardInputs {
    QString resourceId;
    std::optional<QString> paperColorHex;
    double scale = 1;
    bool locked = false;
    QString caption;
    std::optional<QString> filter;
    std::optional<QString> sha256;
    QString noteId;
    bool operator==(const PolaroidCardInputs &) const = default;
};

// A polaroid card of the user's photo: white card, photo at its own aspect (probed once
// per resource id and cached), caption in the wide bottom border, a small stable tilt.
class PolaroidCard : public QObject {
    Q_OBJECT
public:
    PolaroidCard(PolaroidCardInputs inputs, DecorationImageSource *source = nullptr, QObject *parent = nullptr);
    ~PolaroidCard() override;
    void setInputs(PolaroidCardInputs inputs);
    const PolaroidCardInputs &inputs() const { return m_inputs; }
    UserStickerImage &photo() { return *m_photo; }

    // The unrotated card size (96 × scale wide).
    QSizeF cardSize() const;
    // Paints the card with its unrotated top-left at `topLeft`.
    void paint(QPainter &painter, QPointF topLeft);

signals:
    void changed();

private:
    UserStickerImageInputs photoInputs() const;
    QCoro::Task<void> ensureAspect(QString resourceId);

    PolaroidCardInputs m_inputs;
    DecorationImageSource *m_source;
    UserStickerImage *m_photo;
};

} // namespace zd
