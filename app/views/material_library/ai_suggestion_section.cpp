/*
 * Shows a one-row strip with four faces: an offer to suggest, a wait, the suggested tiles, or a
 * failure with retry. Each status change goes through setStatus(), which throws the row away,
 * builds a new one and then emits statusChanged. runSuggest() asks the suggester and uses a serial
 * number to drop answers overtaken by a newer request or a dismissal. A tapped tile passes its
 * sticker to onPick and leaves the strip as it is.
 */
#include "views/material_library/ai_suggestion_section.h"

#include "ui/common/busy_spinner.h"
#include "core/clipboard/editor_colors.h"
#include "core/stickers/sticker_decorations.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/stickers/sticker_tile.h"
#include "utils/lifetime.h"
#include "views/decoration/decoration_export_visual.h"
#include "views/material_library/library_controls.h"
#include "views/material_library/library_glyphs.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Resource ids that begin with this get a plain coloured square instead of a rendered preview.
const QString kStickyNotePrefix = QStringLiteral("sticky-note-");

// A 30 × 30 preview on a faint rounded ground; its reason shows after a 300 ms rest.
class SuggestionTile : public QWidget {
public:
    // A tile gets either a picture or a sticky colour; the colour wins in painting if it is set.
    SuggestionTile(QPixmap picture, std::optional<QColor> stickyColor, QColor ink, QString reason,
                   std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_picture(std::move(picture)), m_sticky(std::move(stickyColor)), m_ink(std::move(ink)),
          m_reason(std::move(reason)), m_onTap(std::move(onTap)), m_timer(new QTimer(this)) {
        setObjectName(QStringLiteral("aiSuggestionTile"));
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        // Reason and kind are also published as dynamic properties, so they can be read through a
        // plain QWidget pointer without knowing this local class.
        setProperty("reason", m_reason);
        setProperty("stickyPreview", m_sticky.has_value());
        m_timer->setSingleShot(true);
        m_timer->setInterval(300);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // The pointer is checked again when the timer fires. The tip is placed at the middle
            // of the tile's lower edge, x 15 of 30.
            if (underMouse())
                QToolTip::showText(mapToGlobal(QPoint(15, 30)), m_reason, this);
        });
    }
    bool isStickyPreview() const { return m_sticky.has_value(); }

protected:
    // Swallows Qt's own tooltip request, which follows a different delay, and leaves the timer as
    // the one source of the tip.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QWidget::event(event);
    }
    void enterEvent(QEnterEvent *) override { m_timer->start(); }
    // Leaving before the 300 ms are over stops the timer, so sweeping across the tiles shows no
    // tips.
    void leaveEvent(QEvent *) override { m_timer->stop(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_ink, 0.05));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        if (m_sticky) {
            // The sticky-note preview: a plain square of the note's colour.
            const QRectF square(5, 5, 20, 20);
            // A faint shadow, black at about 10 % (26 of 255), shifted by one pixel and drawn
            // before the square so that it lies beneath.
            p.setBrush(QColor(0, 0, 0, 26));
            p.drawRoundedRect(square.translated(1, 1), 3, 3);
            p.setBrush(*m_sticky);
            p.setPen(QPen(colorWithOpacity(m_ink, 0.18), 1));
            p.drawRoundedRect(square, 3, 3);
            return;
        }
        if (!m_picture.isNull()) {
            // Dividing by the pixel ratio turns the pixmap's size into widget units, while the
            // source rectangle below stays in pixels. A 26 × 13 picture at ratio 1 is centred at
            // (2, 8.5) in the 30 × 30 tile.
            const QSizeF size = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
            QRectF target(QPointF(0, 0), size);
            target.moveCenter(QRectF(rect()).center());
            p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
        }
    }

private:
    QPixmap m_picture;
    std::optional<QColor> m_sticky;
    QColor m_ink;
    QString m_reason;
    std::function<void()> m_onTap;
    QTimer *m_timer;
};

// The icon font has to be set, because these code points have no glyph in an ordinary text font.
QLabel *glyph(char32_t code, int px, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(code), parent);
    l->setFont(MaterialIcons::font(px));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QLabel *text(const QString &t, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(t, parent);
    QFont f = l->font();
    f.setPixelSize(12);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Renders the sticker off screen through the export visual and shrinks the image. Without a
// visual, or with an empty one, it returns a null pixmap and the tile shows just its ground. The
// visual is deleted on return.
QPixmap previewOf(const StickerSpec &spec, const QString &paperColorHex) {
    const std::unique_ptr<DecorationExportVisual> visual =
        buildDecorationVisualForExport(previewDecoration(spec), paperColorHex);
    if (!visual || visual->size().isEmpty())
        return {};
    visual->setAttribute(Qt::WA_DontShowOnScreen);
    const QPixmap full = visual->grab();
    // The longer side becomes 26 and the proportions stay, so 100 × 50 turns into 26 × 13.
    return full.scaled(QSize(26, 26), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

AiSuggestionSection::AiSuggestionSection(AiSuggestionInputs inputs, DecorationSuggester &suggester, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_suggester(suggester) {
    setObjectName(QStringLiteral("aiSuggestionSection"));
    // Worked out before rebuild(), which colours the row with it. The outer layout made next stays
    // for good; later just the content widget inside it is exchanged.
    m_ink = getHighContrastInkColor(colorFromHex(m_inputs.paperColorHex));
    m_root = new QHBoxLayout(this);
    m_root->setContentsMargins(16, 4, 16, 8);
    rebuild();
}

// Tells a waiting runSuggest() that the section is gone. The request itself isn't cancelled here;
// its answer is dropped when it arrives.
AiSuggestionSection::~AiSuggestionSection() { *m_alive = false; }

QString AiSuggestionSection::interfaceLanguageCode() {
    // The canonical code of the interface locale: QLocale reads deprecated codes ("iw") as current ones.
    const QLocale locale(S::current().localeName);
    const QString bcp = locale.bcp47Name();
    // Keeps the language and drops script and region, so "pt-PT" becomes "pt".
    return bcp.section(u'-', 0, 0);
}

// The row is rebuilt before the signal, so listeners already find the new content. Fill or clear
// m_suggestions before calling this, as the rebuild reads it.
void AiSuggestionSection::setStatus(AiSuggestStatus status) {
    m_status = status;
    rebuild();
    emit statusChanged();
}

// Can be called while an earlier request is still waiting. The new serial makes the older one
// stale: request 1 returns, finds 2 in the member and leaves without showing its answer.
QCoro::Task<void> AiSuggestionSection::runSuggest() {
    const std::weak_ptr<bool> alive = m_alive;
    const int serial = ++m_serial;
    m_suggestions.clear();
    setStatus(AiSuggestStatus::loading);
    // What the call needs is copied or referenced in the coroutine's frame first, so the wait
    // doesn't depend on the section still being there. Missing note values become empty strings.
    DecorationSuggester &suggester = m_suggester;
    const QString language = interfaceLanguageCode();
    const QString content = m_inputs.noteContent.value_or(QString());
    const NoteKind kind = migrateKind(m_inputs.noteKind.value_or(QString()));
    const QString title = m_inputs.noteTitle.value_or(QString());
    QList<DecorationSuggestion> found;
    // The handler just records the failure. The status may be changed only after the checks below,
    // since the section can also be gone when an exception arrives.
    bool failed = false;
    try {
        found = co_await suggester.suggest(language, kCount, content, kind, title);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AiSuggestionSection] suggest failed: ") + errorMessage(e);
        failed = true;
    }
    if (!stillAlive(alive) || serial != m_serial)
        co_return;
    // An answer without suggestions is treated like a failure, so the user gets the retry button
    // instead of an empty row.
    if (failed || found.isEmpty()) {
        setStatus(AiSuggestStatus::error);
        co_return;
    }
    m_suggestions = found;
    setStatus(AiSuggestStatus::results);
}

// Raising the serial makes a request still under way stale, so its answer can't reopen the strip
// after the user has dismissed it.
void AiSuggestionSection::dismiss() {
    ++m_serial;
    m_suggestions.clear();
    setStatus(AiSuggestStatus::idle);
}

// A click rebuilds the row and so discards this very button; rebuild() deletes the old row later
// to allow for that.
QWidget *AiSuggestionSection::dismissButton(QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("aiSuggestionDismiss"));
    b->setAutoRaise(true);
    b->setFont(MaterialIcons::font(16));
    b->setText(MaterialIcons::text(library_glyphs::kClose));
    b->setToolTip(S::current().ai_suggestion_dismiss());
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::clicked, this, [this] { dismiss(); });
    return b;
}

// The preview uses the sticker style in force now, while the tap applies the style of that later
// moment, so the two can differ if the style changes in between.
QWidget *AiSuggestionSection::buildTile(const DecorationSuggestion &suggestion, QWidget *parent) {
    const bool sticky = suggestion.resourceId.startsWith(kStickyNotePrefix);
    QPixmap picture;
    std::optional<QColor> stickyColor;
    if (sticky)
        stickyColor = colorFromHex(stickyNoteColorForResourceId(suggestion.resourceId));
    else
        picture = previewOf(styledStickerSpec(suggestion.spec, StickerStyleScope::of(this)), m_inputs.paperColorHex);
    // Copied for the tap handler, because the suggestion passed in belongs to a list that is
    // cleared by the next request or a dismissal.
    const StickerSpec spec = suggestion.spec;
    return new SuggestionTile(picture, stickyColor, m_ink, suggestion.reason, [this, spec] {
        // The style in force at the tap; the suggestions stay.
        if (m_inputs.onPick)
            m_inputs.onPick(styledStickerSpec(spec, StickerStyleScope::of(this)));
    }, parent);
}

// Replaces the whole row for the current status. The new widgets are children of m_content, so
// dropping that one widget removes the row with its connections.
void AiSuggestionSection::rebuild() {
    // The test covers the first call, from the constructor, when there is no row to remove yet.
    if (m_content) {
        m_root->removeWidget(m_content);
        m_content->hide();
        // Detached at once, so a search by object name under the section finds the new row and not
        // the one waiting for deletion.
        m_content->setParent(nullptr);
        // Deletion waits for the event loop, because the rebuild is often started by a click on a
        // button inside this row, and that button is still handling its signal.
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QColor secondary = colorWithOpacity(m_ink, 0.6);
    switch (m_status) {
    case AiSuggestStatus::idle: {
        auto *pick = new QToolButton(m_content);
        pick->setObjectName(QStringLiteral("aiSuggestionPick"));
        pick->setAutoRaise(true);
        pick->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        pick->setText(S::current().ai_suggestion_pick());
        pick->setToolTip(S::current().ai_suggestion_pick_tooltip());
        pick->setCursor(Qt::PointingHandCursor);
        // The symbol is painted into a pixmap so that the button can keep its normal font for the
        // label beside it.
        QPixmap icon(16, 16);
        icon.fill(Qt::transparent);
        {
            QPainter p(&icon);
            p.setFont(MaterialIcons::font(16));
            p.setPen(m_ink);
            p.drawText(icon.rect(), Qt::AlignCenter, MaterialIcons::text(library_glyphs::kAiPick));
        }
        // The painter's block has closed by now; painting must have ended before the pixmap is
        // used as an icon.
        pick->setIcon(QIcon(icon));
        connect(pick, &QToolButton::clicked, this,
                [this] { runDetachedTask(runSuggest(), QStringLiteral("[AiSuggestionSection] suggest")); });
        row->addWidget(pick);
        row->addStretch(1);
        break;
    }
    case AiSuggestStatus::loading: {
        row->addWidget(new BusySpinner(14, secondary, m_content));
        QLabel *l = text(S::current().ai_suggestion_loading(), secondary, m_content);
        l->setObjectName(QStringLiteral("aiSuggestionLoading"));
        row->addWidget(l);
        row->addStretch(1);
        break;
    }
    case AiSuggestStatus::results: {
        row->addWidget(glyph(library_glyphs::kAiPick, 16, m_ink, m_content), 0, Qt::AlignTop);
        auto *tiles = new QWidget(m_content);
        tiles->setObjectName(QStringLiteral("aiSuggestionTiles"));
        FlowLayout::Style style;
        style.itemGap = 6;
        style.lineGap = 6;
        style.holdHostHeight = true;
        auto *flow = new FlowLayout(style, tiles);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const DecorationSuggestion &s : m_suggestions) {
            // Stickers drawn from images have no glyph and are left out.
            if (!s.spec.icon)
                continue;
            flow->addWidget(buildTile(s, tiles));
        }
        // The stretch gives the tiles the free width and pushes the dismiss button to the far end.
        // Both ends are aligned to the top, so they stay beside the first line when the tiles
        // wrap.
        row->addWidget(tiles, 1);
        row->addWidget(dismissButton(m_content), 0, Qt::AlignTop);
        break;
    }
    case AiSuggestStatus::error: {
        row->addWidget(glyph(library_glyphs::kFailed, 16, secondary, m_content));
        QLabel *l = text(S::current().ai_suggestion_failed(), secondary, m_content);
        l->setObjectName(QStringLiteral("aiSuggestionFailed"));
        row->addWidget(l);
        auto *retry = new QToolButton(m_content);
        retry->setObjectName(QStringLiteral("aiSuggestionRetry"));
        retry->setAutoRaise(true);
        retry->setText(S::current().ai_suggestion_retry());
        retry->setCursor(Qt::PointingHandCursor);
        // The same path as the first request. Its switch to loading replaces this row, retry
        // button included, before the answer comes.
        connect(retry, &QToolButton::clicked, this,
                [this] { runDetachedTask(runSuggest(), QStringLiteral("[AiSuggestionSection] suggest")); });
        row->addWidget(retry);
        row->addStretch(1);
        row->addWidget(dismissButton(m_content));
        break;
    }
    }
    m_root->addWidget(m_content, 1);
}

} // namespace zd
