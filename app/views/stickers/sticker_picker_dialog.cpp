/*
 * Shows the sticker panel in a dialog and hands back the one sticker picked, or none if the dialog
 * closes without a pick. A shell widget watches the window it sits in and switches between two
 * forms: a narrow window is filled edge to edge, a wider one gets a framed panel with margins.
 * Crossing that width builds a new panel, while other resizes only refresh the size hint. The pick
 * reaches the caller through shared state that is filled before the dialog is popped, and the
 * coroutines at the end wrap that callback.
 */
#include "views/stickers/sticker_picker_dialog.h"

#include "core/stickers/sticker_decorations.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <QEvent>
#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace zd {

StickerPickerShell::StickerPickerShell(StickerPickerInputs inputs, StickerPick onPick, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("sticker-picker"));
    m_paper = colorOfHex(m_inputs.paperColorHex);
    m_ink = getHighContrastInkColor(m_paper);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because build() needs the layout in place and passes m_ink and m_paper to the
    // frame.
    follow();
}

QSize StickerPickerShell::windowSize() const {
    // The window the dialog covers, not the frame around the panel (which follows the panel).
    if (m_watched)
        return m_watched->size();
    return QSize(kMaxWidth + 2 * kMargin, kMaxHeight + 2 * kMargin);
}

// The margins are taken off before the caps apply and added back afterwards, since the layout
// insets the panel by them. Once the window is shorter than ten margins, 80% of its height no
// longer leaves room for both, so the third term wins and the hint equals the window height.
QSize StickerPickerShell::sizeHint() const {
    const QSize window = windowSize();
    if (m_narrow)
        return window;
    const int width = std::min(kMaxWidth, window.width() - 2 * kMargin) + 2 * kMargin;
    const int height = std::min({int(window.height() * 0.8), kMaxHeight, window.height() - 2 * kMargin}) + 2 * kMargin;
    return {std::max(0, width), std::max(0, height)};
}

bool StickerPickerShell::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        follow();
    return QWidget::event(event);
}

bool StickerPickerShell::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_watched && event->type() == QEvent::Resize)
        follow();
    return QWidget::eventFilter(watched, event);
}

void StickerPickerShell::follow() {
    // Without a parent, window() would return the shell itself, which would then take its size
    // from itself.
    QWidget *shown = parentWidget() ? window() : nullptr;
    if (shown != m_watched) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = shown;
        if (m_watched)
            m_watched->installEventFilter(this);
    }
    const bool narrow = windowSize().width() < kNarrowBelow;
    // Staying on the same side of the limit keeps the existing panel, with its chosen tab and
    // scroll position. m_built lets the first call through even when m_narrow already matches.
    if (m_built && narrow == m_narrow) {
        updateGeometry();
        return;
    }
    m_narrow = narrow;
    build();
    updateGeometry();
}

void StickerPickerShell::build() {
    m_built = true;
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        // Deletion is deferred because this can run inside a resize or reparent event that is
        // still being delivered.
        m_body->deleteLater();
    }
    StickerPanelInputs p;
    p.paperColorHex = m_inputs.paperColorHex;
    // Copied rather than moved, like the other inputs, because a later width change builds again
    // from them.
    p.onPick = m_onPick;
    p.favoritePackIds = m_inputs.favoritePackIds;
    p.noteTitle = m_inputs.noteTitle;
    p.noteContent = m_inputs.noteContent;
    p.noteKind = m_inputs.noteKind;
    p.onOpenVaultCenter = m_inputs.onOpenVaultCenter;
    p.sections = m_inputs.sections;
    p.services = m_inputs.services;
    p.showGrabber = m_narrow;
    p.showBottomFade = m_narrow;
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    m_panel = new StickerPanel(std::move(p));
    if (m_narrow) {
        layout->setContentsMargins(0, 0, 0, 0);
        m_body = m_panel;
    } else {
        layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        FrostedPanelOptions options;
        options.borderRadius = 12;
        m_body = FrostedPanel::level(FrostStyle::dialog, m_panel, m_ink, m_paper, options, this);
    }
    layout->addWidget(m_body);
    m_body->show();
    update();
}

void StickerPickerShell::paintEvent(QPaintEvent *) {
    // A narrow window is covered whole in the paper colour, without rounded corners.
    if (!m_narrow)
        return;
    QPainter p(this);
    p.fillRect(rect(), m_paper);
}

DialogRoute *openStickerPicker(QWidget *context, StickerPickerInputs inputs,
                               std::function<void(std::optional<StickerSpec>)> done) {
    auto chosen = std::make_shared<std::optional<StickerSpec>>();
    DialogBuilder builder = [inputs = std::move(inputs), chosen](QWidget *parent) -> QWidget * {
        // The callback has to exist before the shell it closes, so it holds a shared slot that is
        // filled once the shell is constructed.
        auto shown = std::make_shared<QPointer<QWidget>>();
        // The panel reports the pick; the dialog closes with it.
        auto onPick = [shown, chosen](const StickerSpec &spec) {
            // Only the first pick counts; a second tap while the dialog is closing changes
            // nothing.
            if (!*shown || chosen->has_value())
                return;
            *chosen = spec;
            DialogRoute::pop(*shown, QVariant(true));
        };
        auto *shell = new StickerPickerShell(inputs, std::move(onPick), parent);
        *shown = shell;
        return shell;
    };
    // The popped value only tells that a pick closed the dialog; the sticker itself travels in
    // `chosen`. A close without a value yields nullopt.
    return openMovableDialog(context, std::move(builder), MovableDialogOptions{},
                             [done = std::move(done), chosen](std::optional<QVariant> value) {
                                 if (!done)
                                     return;
                                 done(value && chosen->has_value() ? *chosen : std::nullopt);
                             });
}

QCoro::Task<std::optional<StickerSpec>> showStickerPickerDialog(QWidget *context, StickerPickerInputs inputs) {
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<std::optional<StickerSpec>>>();
    QFuture<std::optional<StickerSpec>> future = promise->future();
    // Started before opening, as the callback may run before openStickerPicker returns; the result
    // then waits in the future.
    promise->start();
    openStickerPicker(context, std::move(inputs), [promise](std::optional<StickerSpec> spec) {
        promise->addResult(std::move(spec));
        promise->finish();
    });
    // A picker that could not open has answered already.
    co_return co_await future;
}

QCoro::Task<std::optional<Decoration>> pickDecorationFromStickerPanel(QWidget *context, QString paperColorHex,
                                                                      StickerServices services) {
    // With no sections or note set, this picker shows neither the library tab nor the AI
    // suggestions.
    StickerPickerInputs inputs;
    inputs.paperColorHex = std::move(paperColorHex);
    inputs.services = services;
    const std::optional<StickerSpec> spec = co_await showStickerPickerDialog(context, std::move(inputs));
    if (!spec)
        co_return std::nullopt;
    co_return buildDecorationFromSpec(*spec);
}

} // namespace zd
