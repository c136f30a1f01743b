#pragma once
// The note header's cover area: the cover image of the note loaded with retries (the slow
// and failed states shown as the failed box), the placeholder without a cover, and the hover
// actions: paste from the clipboard, browse for a file, retry, change, and remove with a
// second press within 2 s. A paste takes image data first, then a file address, then text;
// a file address is only handed over when it names an image file.
#include "core/media/cover_image_source.h"
#include "services/attachments/attachment_recovery_service.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QPushButton;

namespace zd {

struct CoverCallbacks {
    // The bytes of a resource of the note: `done` gets them, or none with the error text.
    using BytesDone = std::function<void(std::optional<QByteArray> bytes, QString error)>;
    std::function<void(const QString &resourceId, BytesDone done)> resolveResourceBytes;
    std::function<void()> onCoverImagePick;
    std::function<void()> onCoverImageRemove;
    // Makes the source the note's cover; answers the new resource id or none.
    std::function<QCoro::Task<std::optional<QString>>(CoverImageSource source)> onCoverImageImport;
    std::function<QCoro::Task<AttachmentRecoveryResult>(QString resourceId)> onRecoverMissingResource;
};

class CoverImageArea : public QWidget {
    Q_OBJECT
public:
    explicit CoverImageArea(QWidget *parent = nullptr);
    ~CoverImageArea() override;

    void setCallbacks(CoverCallbacks callbacks) { m_callbacks = std::move(callbacks); }
    // The clock of the retries and the removal's confirmation (the system clock when none).
    void setClock(Clock *clock) { m_clock = clock; }
    void setLook(QColor ink, QColor secondaryInk, bool fullWidth, QString fontFamily);
    // The view model's cover id: a new id starts its load; the same id changes nothing.
    void setCoverId(const std::optional<QString> &id);
    void setHeaderHovered(bool hovered);
    // Without a cover the area shows only while the header's metadata does.
    void setMetadataShown(bool shown);
    // The height the area takes in its current form.
    int areaHeight() const;
    bool fullWidth() const { return m_fullWidth; }

    enum class Shows { placeholder, loading, image, failed };
    Shows shows() const;
    bool slow() const { return m_slow; }
    bool failed() const { return m_failed; }
    bool removeArmed() const { return m_removeArmed; }
    bool importing() const { return m_importing; }
    bool retrying() const { return m_retrying; }
    bool hovered() const { return m_hovered; }
    const QImage &image() const { return m_image; }
    // The action buttons shown now (hovered), by object name: "coverPaste", "coverBrowse",
    // "coverRetry", "coverChange", "coverRemove".
    QPushButton *actionButton(const QString &name) const;

    // ---- the actions
    void handleCoverPaste();
    void handleCoverRemove();
    void handleCoverImagePick();
    void retryCoverResolve();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Load;
    Clock &clock() const { return m_clock ? *m_clock : Clock::system(); }
    void startLoad(const QString &id);
    void attempt(const std::shared_ptr<Load> &load);
    void attemptDone(const std::shared_ptr<Load> &load, std::optional<QByteArray> bytes, const QString &error);
    bool current(const std::shared_ptr<Load> &load) const;
    void showBytes(const QByteArray &bytes);
    void importSource(CoverImageSource source);
    void pasteFromMime(const QMimeData &mime);
    QCoro::Task<void> runRetry(QString id);
    void disarmRemove();
    void rebuildButtons();
    QPushButton *makeButton(const QString &name, const QString &label, bool destructive, void (CoverImageArea::*action)());
    bool showsImage() const { return m_coverId && !m_coverId->isEmpty(); }

    CoverCallbacks m_callbacks;
    Clock *m_clock = nullptr;
    QColor m_ink = Qt::black;
    QColor m_secondary = Qt::gray;
    bool m_fullWidth = false;
    QString m_fontFamily;
    // The id the current load was started for (none before the first).
    std::optional<std::optional<QString>> m_lastCoverId;
    std::optional<QString> m_coverId;
    std::shared_ptr<Load> m_load;
    // The current load has ended: with an image, or without bytes.
    bool m_loadDone = false;
    QImage m_image;
    bool m_hovered = false;
    bool m_headerHovered = false;
    bool m_metadataShown = true;
    bool m_removeArmed = false;
    std::optional<Clock::TimerId> m_removeTimer;
    bool m_importing = false;
    bool m_slow = false;
    bool m_failed = false;
    bool m_retrying = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QWidget *m_buttons = nullptr;
};

} // namespace zd
