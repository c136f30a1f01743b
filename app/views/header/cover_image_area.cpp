/*
 * Draws the cover area of a note header and loads its picture. `setCoverId` starts a load that
 * asks the resolver again after growing waits until bytes arrive or the time limit passes, while a
 * retry by hand runs beside it as a coroutine that can also recover a missing resource. Both hand
 * their bytes to `showBytes`. `shows` derives what is painted from the load's flags, and
 * `rebuildButtons` remakes the hover buttons, so code that changes those flags calls it and then
 * repaints. Answers may arrive late, so they are checked against the widget's life and, for loads,
 * against the current load.
 */
#include "views/header/cover_image_area.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>

namespace zd {

namespace {

// After the first limit the area shows the failed box and offers a retry while attempts go on;
// after the second they stop. Both are checked only when an attempt comes back.
constexpr qint64 kSlowAfterMs = 3000;
constexpr qint64 kGiveUpAfterMs = 30000;
// The waits after the first six attempts; every later one waits 3 s.
constexpr qint64 kRetryDelaysMs[] = {120, 250, 500, 800, 1200, 2000};

void debugLine(const QString &line) { DiagnosticLog::instance().record(line); }

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

// The state of one load, shared by its pending answer and timer. Its address is its identity: a
// load that is no longer `m_load` is out of date.
struct CoverImageArea::Load {
    QString id;
    int attempt = 0;
    qint64 startMs = 0;
    // Stays in the timeout record when no attempt gave an error text.
    QString lastError = QStringLiteral("null_bytes");
    std::optional<Clock::TimerId> wait;
};

CoverImageArea::CoverImageArea(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("coverImageArea"));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_buttons = new QWidget(this);
    m_buttons->setObjectName(QStringLiteral("coverActions"));
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_buttons->hide();
}

CoverImageArea::~CoverImageArea() {
    *m_alive = false;
    // These timers belong to the clock, not to the widget, so they have to be cancelled by hand.
    if (m_removeTimer)
        clock().cancelTimer(*m_removeTimer);
    if (m_load && m_load->wait)
        clock().cancelTimer(*m_load->wait);
}

void CoverImageArea::setLook(QColor ink, QColor secondaryInk, bool fullWidth, QString fontFamily) {
    m_ink = ink;
    m_secondary = secondaryInk;
    m_fullWidth = fullWidth;
    m_fontFamily = std::move(fontFamily);
    update();
}

// An area without a cover is half as high as one with a cover.
int CoverImageArea::areaHeight() const {
    if (showsImage())
        return m_fullWidth ? 160 : 200;
    return m_fullWidth ? 80 : 100;
}

// A slow load already counts as failed although it may still succeed. A finished load without an
// image is failed too, whether it timed out or its bytes could not be decoded. An id for which no
// load was started, because no resolver is set, shows the placeholder.
CoverImageArea::Shows CoverImageArea::shows() const {
    if (!showsImage() || !m_load)
        return Shows::placeholder;
    if (!m_loadDone)
        return m_slow ? Shows::failed : Shows::loading;
    return m_image.isNull() ? Shows::failed : Shows::image;
}

// ---- loading

void CoverImageArea::setCoverId(const std::optional<QString> &id) {
    // The same id again keeps the running load or the shown picture. It also starts nothing after
    // a timeout; that is left to the retry.
    if (m_lastCoverId && *m_lastCoverId == id)
        return;
    m_lastCoverId = id;
    m_coverId = id;
    // A load for another id stops at its next step (it checks that it is still current).
    if (m_load && m_load->wait)
        clock().cancelTimer(*m_load->wait);
    m_load.reset();
    m_loadDone = false;
    m_image = QImage();
    if (id && !id->isEmpty() && m_callbacks.resolveResourceBytes)
        startLoad(*id);
    rebuildButtons();
    update();
}

// The pointer comparison matters when ids go A, B, A: the first load has the right id again but is
// no longer `m_load`, so its answer is dropped.
bool CoverImageArea::current(const std::shared_ptr<Load> &load) const {
    return *m_alive && m_load == load && m_coverId == std::optional<QString>(load->id);
}

void CoverImageArea::startLoad(const QString &id) {
    auto load = std::make_shared<Load>();
    load->id = id;
    load->startMs = clock().nowMs();
    // Set before the first attempt, since a resolver that answers within the call would otherwise
    // find its load not current.
    m_load = load;
    attempt(load);
}

void CoverImageArea::attempt(const std::shared_ptr<Load> &load) {
    ++load->attempt;
    // The answer can come after the widget is gone, so it is checked before any member is touched.
    // The lambda's own share keeps the load alive until then.
    std::weak_ptr<bool> alive = m_alive;
    QPointer<CoverImageArea> self(this);
    m_callbacks.resolveResourceBytes(load->id, [self, alive, load](std::optional<QByteArray> bytes, QString error) {
        if (alive.expired() || !self)
            return;
        self->attemptDone(load, std::move(bytes), error);
    });
}

void CoverImageArea::attemptDone(const std::shared_ptr<Load> &load, std::optional<QByteArray> bytes, const QString &error) {
    if (!error.isEmpty())
        load->lastError = error;
    // Counted from the start of the load, not of this attempt.
    const qint64 elapsed = clock().nowMs() - load->startMs;
    // Bytes that are not empty count as success even if an error text came with them; missing and
    // empty bytes both lead to another attempt.
    if (bytes && !bytes->isEmpty()) {
        if (!current(load))
            return;
        // Cleared before `showBytes` rebuilds the buttons, so the retry button goes away with the
        // success.
        m_slow = false;
        m_failed = false;
        if (load->attempt > 1)
            DiagnosticLog::instance().recordStorage(
                QStringLiteral("coverResolve"), QStringLiteral("ok_after_retry"), std::nullopt, std::nullopt,
                QStringLiteral("rid=%1 attempts=%2 elapsedMs=%3").arg(load->id).arg(load->attempt).arg(elapsed));
        showBytes(*bytes);
        return;
    }
    // An outdated load ends here: no further timer is started for it.
    if (!current(load))
        return;
    // Done once per load; the attempts go on behind the failed box.
    if (!m_slow && elapsed >= kSlowAfterMs) {
        m_slow = true;
        rebuildButtons();
        update();
    }
    if (elapsed >= kGiveUpAfterMs) {
        DiagnosticLog::instance().recordStorage(
            QStringLiteral("coverResolve"), QStringLiteral("timeout"), std::nullopt, std::nullopt,
            QStringLiteral("rid=%1 attempts=%2 elapsedMs=%3 last=%4").arg(load->id).arg(load->attempt).arg(elapsed).arg(load->lastError));
        m_failed = true;
        // Done with a null image is what `shows` reports as failed.
        m_loadDone = true;
        m_image = QImage();
        rebuildButtons();
        update();
        return;
    }
    const int k = load->attempt;
    // Attempt 1 is followed by 120 ms and attempt 6 by 2000 ms. If every answer came at once,
    // attempt 6 would end at 2870 ms and attempt 7 at 4870 ms, the first past the slow limit. With
    // 3 s steps from there, attempt 15 ends at 28870 ms and attempt 16, at 31870 ms, gives up.
    const qint64 delay = k <= 6 ? kRetryDelaysMs[k - 1] : 3000;
    QPointer<CoverImageArea> self(this);
    load->wait = clock().startTimer(delay, [self, load] {
        // The timer has fired, so its id is dropped first; `setCoverId` and the destructor cancel
        // whatever id they find here.
        load->wait.reset();
        if (!self || !self->current(load))
            return;
        self->attempt(load);
    });
}

void CoverImageArea::showBytes(const QByteArray &bytes) {
    m_image = QImage::fromData(bytes);
    // Set even when decoding fails: the bytes did arrive, so asking for them again on a timer is
    // over and the failed box shows.
    m_loadDone = true;
    if (m_image.isNull())
        debugLine(QStringLiteral("[NoteHeader] Cover bytes are no picture"));
    rebuildButtons();
    update();
}

// Only one retry runs at a time. The automatic load is not stopped; while it runs, clearing
// `m_slow` brings the loading arc back, whereas after a timeout the failed box stays until bytes
// arrive.
void CoverImageArea::retryCoverResolve() {
    if (!m_coverId || m_coverId->isEmpty() || !m_callbacks.resolveResourceBytes || m_retrying)
        return;
    m_retrying = true;
    m_slow = false;
    m_failed = false;
    rebuildButtons();
    update();
    runDetachedTask(runRetry(*m_coverId), QStringLiteral("[NoteHeader] Cover retry"));
}

// Reads the resource once more and, if that gives nothing, asks for a recovery. A recovered file
// is either imported as a new cover or, when repaired in place, read again under the same id. The
// id is taken by value because the coroutine outlives its caller's argument.
QCoro::Task<void> CoverImageArea::runRetry(QString id) {
    QPointer<CoverImageArea> self(this);
    // One read through the callback, awaited.
    auto readOnce = [self](QString rid) -> QCoro::Task<std::optional<QByteArray>> {
        // Turns the callback into a future that can be awaited. The promise is shared with the
        // callback, and the retry stays pending until that callback is called. Its error text is
        // dropped, so a failed read is seen as missing or empty bytes.
        auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
        QFuture<std::optional<QByteArray>> future = promise->future();
        promise->start();
        self->m_callbacks.resolveResourceBytes(rid, [promise](std::optional<QByteArray> bytes, QString) {
            promise->addResult(std::move(bytes));
            promise->finish();
        });
        std::optional<QByteArray> bytes = co_await future;
        co_return bytes;
    };
    // Each way out with a live widget passes through here; otherwise `m_retrying` would stay set
    // and block later retries.
    auto finish = [self] {
        if (!self)
            return;
        self->m_retrying = false;
        self->rebuildButtons();
        self->update();
    };
    try {
        QCoro::Task<std::optional<QByteArray>> reading = readOnce(id);
        std::optional<QByteArray> bytes = co_await reading;
        // The widget can be destroyed during any wait, so the pointer is tested again before the
        // members are used.
        if (!self) co_return;
        if (bytes && !bytes->isEmpty()) {
            self->showBytes(*bytes);
            finish();
            co_return;
        }
        // Both callbacks are required up front, because a recovery that is not in place can only
        // be used through an import.
        if (!self->m_callbacks.onRecoverMissingResource || !self->m_callbacks.onCoverImageImport) {
            finish();
            co_return;
        }
        QCoro::Task<AttachmentRecoveryResult> recovering = self->m_callbacks.onRecoverMissingResource(id);
        const AttachmentRecoveryResult result = co_await recovering;
        DiagnosticLog::instance().recordStorage(QStringLiteral("coverRecover"), attachmentRecoveryStatusName(result.status),
                                                std::nullopt, std::nullopt,
                                                QStringLiteral("rid=%1 candidates=%2").arg(id).arg(result.candidateCount));
        if (!self || result.status != AttachmentRecoveryStatus::recovered || !result.tempPath) {
            finish();
            co_return;
        }
        const QString path = *result.tempPath;
        // Here the recovered file lies outside the resource's own place. Its folder is removed
        // only after the import has finished, since the import is given that path.
        if (!result.inPlace) {
            QCoro::Task<std::optional<QString>> importing = self->m_callbacks.onCoverImageImport(CoverImageFromPath{path});
            (void)co_await importing;
            // Only the recovery's own staging folder goes, never the folder a path points into.
            removeRecoveryTempFolder(path);
            finish();
            co_return;
        }
        // The resource itself is readable again, so the staging folder is no longer needed. It
        // goes before the widget is tested, so that it is removed even when the widget is gone.
        removeRecoveryTempFolder(path);
        if (!self) co_return;
        QCoro::Task<std::optional<QByteArray>> rereading = readOnce(id);
        std::optional<QByteArray> again = co_await rereading;
        if (self && again && !again->isEmpty())
            self->showBytes(*again);
    } catch (const std::exception &e) {
        debugLine(QStringLiteral("[NoteHeader] Cover retry failed: ") + errorMessage(e));
    }
    finish();
}

// ---- the actions

void CoverImageArea::handleCoverImagePick() {
    if (m_callbacks.onCoverImagePick)
        m_callbacks.onCoverImagePick();
}

void CoverImageArea::handleCoverRemove() {
    // Removing takes two clicks: the first arms the button for 2 s, the second, while armed,
    // removes. The state is disarmed before the callback, so the old timer cannot fire afterwards.
    if (m_removeArmed) {
        disarmRemove();
        if (m_callbacks.onCoverImageRemove)
            m_callbacks.onCoverImageRemove();
        return;
    }
    m_removeArmed = true;
    rebuildButtons();
    QPointer<CoverImageArea> self(this);
    m_removeTimer = clock().startTimer(2000, [self] {
        if (!self)
            return;
        self->m_removeTimer.reset();
        self->m_removeArmed = false;
        self->rebuildButtons();
    });
}

void CoverImageArea::disarmRemove() {
    if (m_removeTimer)
        clock().cancelTimer(*m_removeTimer);
    m_removeTimer.reset();
    if (m_removeArmed) {
        m_removeArmed = false;
        rebuildButtons();
    }
}

void CoverImageArea::importSource(CoverImageSource source) {
    if (!m_callbacks.onCoverImageImport)
        return;
    // The lambda captures nothing on purpose of lifetime: its parameters are copied into the
    // coroutine and last until it ends, while captures would go with the local lambda object. With
    // its own copy of the callback, the import does not need the widget.
    auto run = [](std::function<QCoro::Task<std::optional<QString>>(CoverImageSource)> import, CoverImageSource s) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<QString>> importing = import(std::move(s));
            (void)co_await importing;
        } catch (const std::exception &e) {
            debugLine(QStringLiteral("[NoteHeader] Import cover image failed: ") + errorMessage(e));
        }
    };
    runDetachedTask(run(m_callbacks.onCoverImageImport, std::move(source)), QStringLiteral("[NoteHeader] Cover import"));
}

void CoverImageArea::handleCoverPaste() {
    if (!m_callbacks.onCoverImageImport || m_importing)
        return;
    m_importing = true;
    rebuildButtons();
    update();
    QClipboard *clipboard = QApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        debugLine(QStringLiteral("[NoteHeader] Clipboard not available"));
    else
        pasteFromMime(*mime);
    m_importing = false;
    rebuildButtons();
    update();
}

void CoverImageArea::pasteFromMime(const QMimeData &mime) {
    // Image data wins over a file address, a file address over text.
    for (const char *type : {"image/png", "image/jpeg"}) {
        // PNG is looked for before JPEG. The first format present decides: if its data is empty,
        // nothing is imported and neither addresses nor text are tried.
        if (!mime.hasFormat(QLatin1String(type)))
            continue;
        const QByteArray data = mime.data(QLatin1String(type));
        if (!data.isEmpty())
            importSource(CoverImageFromBytes{data});
        return;
    }
    if (mime.hasUrls()) {
        const QList<QUrl> urls = mime.urls();
        // Only the first address counts. One that is not a local image file falls through to the
        // text, where a web address can still match.
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            const QString path = urls.first().toLocalFile();
            if (isImagePath(path)) {
                importSource(CoverImageFromPath{path});
                return;
            }
        }
    }
    if (mime.hasText()) {
        const QString text = mime.text().trimmed();
        if (!text.isEmpty()) {
            if (isImageUrl(text)) {
                importSource(CoverImageFromUrl{text});
                return;
            }
            if (isImagePath(text)) {
                importSource(CoverImageFromPath{text});
                return;
            }
        }
    }
    debugLine(QStringLiteral("[NoteHeader] No image found in clipboard"));
}

// ---- the view

QPushButton *CoverImageArea::makeButton(const QString &name, const QString &label, bool destructive,
                                        void (CoverImageArea::*action)()) {
    auto *button = new QPushButton(label, m_buttons);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // Alpha runs from 0 to 255: a destructive button is red at about 75 % (191), the others white
    // at about 15 % (38).
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 12px; font-weight: 500; border-radius: 8px;"
                                         " padding: 8px 12px; background: %1; } QPushButton:disabled { color: #cccccc; }")
                              .arg(destructive ? QStringLiteral("rgba(255,0,0,191)") : QStringLiteral("rgba(255,255,255,38)")));
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    m_buttons->layout()->addWidget(button);
    return button;
}

void CoverImageArea::rebuildButtons() {
    auto *row = static_cast<QHBoxLayout *>(m_buttons->layout());
    // The old buttons are deleted later because one of them may be delivering the click that led
    // here. Deleting a layout item leaves its widget alone, and spacing items have no widget.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const bool show = m_hovered && !m_importing;
    if (show && !showsImage()) {
        makeButton(QStringLiteral("coverPaste"), S::current().header_cover_paste(), false, &CoverImageArea::handleCoverPaste);
        row->addSpacing(12);
        makeButton(QStringLiteral("coverBrowse"), S::current().header_cover_browse(), false, &CoverImageArea::handleCoverImagePick);
    } else if (show) {
        if (m_failed || m_slow) {
            QPushButton *retry =
                makeButton(QStringLiteral("coverRetry"), S::current().header_cover_retry(), false, &CoverImageArea::retryCoverResolve);
            // A retry clears both flags, so this button first disappears. It returns disabled when
            // the automatic load turns slow or fails while the retry still runs.
            retry->setEnabled(!m_retrying);
            row->addSpacing(16);
        }
        makeButton(QStringLiteral("coverChange"), S::current().header_cover_change(), false, &CoverImageArea::handleCoverImagePick);
        row->addSpacing(16);
        makeButton(QStringLiteral("coverRemove"),
                   m_removeArmed ? S::current().header_cover_confirm_remove() : S::current().header_cover_remove(), m_removeArmed,
                   &CoverImageArea::handleCoverRemove);
    }
    m_buttons->setVisible(show);
    if (show) {
        // The row must take its new size before it is centred: 200 px wide in a 600 px area, it
        // starts at x = 200.
        m_buttons->adjustSize();
        m_buttons->move((width() - m_buttons->width()) / 2, (height() - m_buttons->height()) / 2);
        m_buttons->raise();
    }
    update();
}

// Buttons waiting for deletion are still children with the same name, so only one that the layout
// holds is returned. While the row is not visible the answer is null.
QPushButton *CoverImageArea::actionButton(const QString &name) const {
    if (!m_buttons->isVisible())
        return nullptr;
    for (QPushButton *b : m_buttons->findChildren<QPushButton *>(name, Qt::FindDirectChildrenOnly))
        if (m_buttons->layout()->indexOf(b) >= 0)
            return b;
    return nullptr;
}

void CoverImageArea::setHeaderHovered(bool hovered) {
    if (m_headerHovered == hovered)
        return;
    m_headerHovered = hovered;
    update();
}

void CoverImageArea::setMetadataShown(bool shown) {
    m_metadataShown = shown;
    // Without a cover the area shows, and takes the pointer, only with the metadata.
    setAttribute(Qt::WA_TransparentForMouseEvents, !showsImage() && !shown);
    update();
}

void CoverImageArea::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    rebuildButtons();
}

void CoverImageArea::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    // Leaving withdraws an armed removal. This is done here rather than through `disarmRemove`, so
    // the buttons are rebuilt once, after all the flags are set.
    if (m_removeTimer)
        clock().cancelTimer(*m_removeTimer);
    m_removeTimer.reset();
    m_hovered = false;
    m_removeArmed = false;
    rebuildButtons();
}

void CoverImageArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A tap on the failed box retries; elsewhere on the content it picks a file (where no
    // button lies above it).
    if (shows() == Shows::failed)
        retryCoverResolve();
    else
        handleCoverImagePick();
    event->accept();
}

void CoverImageArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Only the position changes; the row's size does not depend on the area.
    if (m_buttons->isVisible())
        m_buttons->move((width() - m_buttons->width()) / 2, (height() - m_buttons->height()) / 2);
}

void CoverImageArea::paintEvent(QPaintEvent *) {
    const bool visible = showsImage() || m_metadataShown;
    if (!visible)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = m_fullWidth ? 0 : 8;
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    const Shows now = shows();
    if (now == Shows::placeholder) {
        const bool emphasised = m_headerHovered || m_hovered;
        p.fillPath(clip, alpha(m_secondary, emphasised ? 0.05 : 0.02));
        p.setPen(QPen(alpha(m_secondary, emphasised ? 0.2 : 0.08), 1.5));
        p.drawPath(clip);
        if (!m_hovered) {
            // The opacity multiplies the pen's alpha: at rest the text has 0.5 × 0.4 = 0.2, with
            // the header hovered 1.0 × 0.7. Under the pointer itself the text gives way to the
            // buttons.
            p.setOpacity(m_headerHovered ? 1.0 : 0.5);
            QFont font = this->font();
            if (!m_fontFamily.isEmpty())
                font.setFamily(m_fontFamily);
            font.setPixelSize(13);
            font.setWeight(emphasised ? QFont::Medium : QFont::Normal);
            p.setFont(font);
            p.setPen(alpha(m_secondary, emphasised ? 0.7 : 0.4));
            p.drawText(box, Qt::AlignCenter, QStringLiteral("\u2795  ") + S::current().header_cover_add());
        }
    } else if (now == Shows::loading) {
        p.fillPath(clip, alpha(m_ink, 0.05));
        p.setPen(QPen(alpha(m_ink, 0.3), 2));
        // Angles are in sixteenths of a degree, so this is three quarters of a circle 24 px
        // across, centred in the box.
        p.drawArc(QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), 0, 270 * 16);
    } else if (now == Shows::failed) {
        p.fillPath(clip, alpha(m_ink, 0.05));
        p.setPen(QPen(alpha(m_ink, 0.1), 1));
        p.drawPath(clip);
        QFont font = this->font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(alpha(m_ink, 0.55));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("\u21bb  ") + S::current().header_cover_failed());
    } else {
        p.setClipPath(clip);
        // Fills the box and lets the rest be clipped: a 400 × 400 picture in a 600 × 200 box grows
        // to 600 × 600 and starts 200 px above it.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height());
        p.drawImage(target, m_image);
    }
    // Darkens the area by 40 % (102 of 255) so the white buttons stand out. Without a cover it is
    // left out during an import, which lays its own 30 % layer below.
    if (m_hovered && (showsImage() || !m_importing))
        p.fillPath(clip, QColor(0, 0, 0, 102));
    if (m_importing) {
        p.fillPath(clip, QColor(0, 0, 0, 77));
        p.setPen(QPen(Qt::white, 2));
        p.drawArc(QRectF(box.center() - QPointF(12, 12), QSizeF(24, 24)), 0, 270 * 16);
    }
}

} // namespace zd
