/*
 * Runs the sticker form through three states: prompting, loading and error. The widgets are built
 * once, and refresh() shows or hides them from the status and the last result. run() checks the
 * input, starts the generator with a cancel token and, after the wait, makes sure the dialog still
 * exists, is open and has no newer run before it touches anything. A successful run closes the
 * dialog; close() first passes the last result to onClose and then pops the route, which lets
 * showAiStickerDialog() return that result.
 */
#include "views/material_library/ai_sticker_dialog.h"

#include "ui/common/busy_spinner.h"
#include "core/clipboard/editor_colors.h"
#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/lifetime.h"
#include "views/material_library/library_controls.h"
#include "views/material_library/library_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {


// The colour goes in through the palette, so the label needs no style sheet. Callers that show an
// icon replace the font afterwards.
QLabel *inkLabel(const QString &text, int px, const QColor &color, QWidget *parent, bool bold = false) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The colour is written with its alpha, since plain name() would drop it and show the dimmed
// secondary ink at full strength. An alpha of 60 % gives a value starting with #99.
QPushButton *textButton(const QString &text, const QColor &color, const QString &name, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 12px; background: transparent; }")
                         .arg(color.name(QColor::HexArgb)));
    return b;
}

} // namespace

// Codes are compared exactly, case included. One that isn't listed gets the general server text at
// the end, and so does the "server_error" that refresh() uses when a result has no code.
QString mapImageStickerErrorToText(const QString &code) {
    const AppLocalizations &s = S::current();
    if (code == QLatin1String("prompt_empty"))
        return s.ai_sticker_error_prompt_empty();
    if (code == QLatin1String("prompt_too_long"))
        return s.ai_sticker_error_prompt_too_long();
    if (code == QLatin1String("no_provider"))
        return s.ai_sticker_error_no_provider();
    if (code == QLatin1String("not_cloud"))
        return s.ai_sticker_error_not_cloud();
    if (code == QLatin1String("invalid_key"))
        return s.ai_sticker_error_invalid_key();
    if (code == QLatin1String("unverified"))
        return s.ai_sticker_error_unverified();
    if (code == QLatin1String("endpoint_unsupported"))
        return s.ai_sticker_error_endpoint_unsupported();
    if (code == QLatin1String("quota"))
        return s.ai_sticker_error_quota();
    if (code == QLatin1String("network"))
        return s.ai_sticker_error_network();
    if (code == QLatin1String("cancelled"))
        return s.ai_sticker_error_cancelled();
    return s.ai_sticker_error_server();
}

// --- count chips ---

CountChip::CountChip(int count, bool selected, QColor ink, QColor secondary, QColor outline, std::function<void()> onTap,
                     QWidget *parent)
    : QWidget(parent), m_count(count), m_selected(selected), m_ink(std::move(ink)), m_secondary(std::move(secondary)),
      m_outline(std::move(outline)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("aiStickerCount%1").arg(count));
    setFixedSize(76, 50);
    setCursor(Qt::PointingHandCursor);
}

// Any count without a hint gives an empty string, so its chip shows the number alone.
QString CountChip::timeHint(int count) {
    switch (count) {
    case 4:
        return S::current().ai_sticker_time_hint_4();
    case 7:
        return S::current().ai_sticker_time_hint_7();
    case 10:
        return S::current().ai_sticker_time_hint_10();
    default:
        return QString();
    }
}

// Changes the look and doesn't call the tap callback. The dialog can therefore set the chips from
// inside that callback without a loop.
void CountChip::setSelected(bool selected) {
    m_selected = selected;
    update();
}

// A tap counts on release and within the chip, so the user can press, drag off and let go without
// choosing.
void CountChip::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void CountChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = m_selected ? 1.4 : 1.0;
    // The pen is centred on the outline, so the rectangle moves in by half the stroke to keep the
    // border from being cut off. Selected, 1.4 gives an inset of 0.7 and a 74.6 × 48.6 rectangle
    // in the 76 × 50 chip.
    const QRectF r = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setBrush(m_selected ? colorWithOpacity(m_ink, 0.08) : QColor(Qt::transparent));
    p.setPen(QPen(m_selected ? colorWithOpacity(m_ink, 0.5) : m_outline, stroke));
    p.drawRoundedRect(r, 10, 10);
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(m_ink);
    // The number takes the rows from 4 to 28 and the hint those from 27 to 45, both inside the
    // fixed height of 50.
    p.drawText(QRectF(0, 4, width(), 24), Qt::AlignCenter, QString::number(m_count));
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    p.setFont(f);
    p.setPen(m_secondary);
    p.drawText(QRectF(0, 27, width(), 18), Qt::AlignCenter, timeHint(m_count));
}

// --- dialog ---

AiStickerDialog::AiStickerDialog(QString paperColorHex, ImageStickerGenerator &generator, QWidget *parent)
    : QWidget(parent), m_paperColorHex(std::move(paperColorHex)), m_generator(generator) {
    // The loading row, the form and the error row are created here once and later just shown or
    // hidden, so the prompt text survives a failed or cancelled run.
    setObjectName(QStringLiteral("aiStickerDialog"));
    const QColor paper = colorFromHex(m_paperColorHex);
    // The ink comes first because the secondary and outline colours are derived from it, and the
    // widgets below take these colours as they are built.
    m_ink = getHighContrastInkColor(paper);
    m_secondary = colorWithOpacity(m_ink, 0.6);
    m_outline = colorWithOpacity(m_ink, 0.12);
    const AppLocalizations &s = S::current();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel *icon = inkLabel(MaterialIcons::text(library_glyphs::kBrush), 20, m_ink, this);
    icon->setFont(MaterialIcons::font(20));
    titleRow->addWidget(icon);
    QLabel *title = inkLabel(s.ai_sticker_title(), 16, m_ink, this, true);
    title->setObjectName(QStringLiteral("aiStickerTitle"));
    titleRow->addWidget(title, 1);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("aiStickerClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFont(MaterialIcons::font(18));
    m_closeButton->setText(MaterialIcons::text(library_glyphs::kClose));
    connect(m_closeButton, &QToolButton::clicked, this, [this] { close(); });
    titleRow->addWidget(m_closeButton);
    column->addLayout(titleRow);

    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("aiStickerLoading"));
    auto *loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 8, 0, 8);
    loadingRow->setSpacing(10);
    loadingRow->addWidget(new BusySpinner(16, m_ink, m_loading));
    QLabel *loadingText = inkLabel(s.ai_sticker_loading(), 13, m_ink, m_loading);
    loadingText->setObjectName(QStringLiteral("aiStickerLoadingText"));
    loadingText->setWordWrap(true);
    loadingRow->addWidget(loadingText, 1);
    QPushButton *cancelRun = textButton(s.ai_sticker_cancel(), m_ink, QStringLiteral("aiStickerCancelRun"), m_loading);
    // Stops the run and keeps the dialog open, unlike the cancel button in the form, which closes
    // it.
    connect(cancelRun, &QPushButton::clicked, this, [this] { cancelInFlight(); });
    loadingRow->addWidget(cancelRun);
    column->addWidget(m_loading);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("aiStickerForm"));
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_field = new QPlainTextEdit(m_form);
    m_field->setObjectName(QStringLiteral("aiStickerPrompt"));
    m_field->setPlaceholderText(s.ai_sticker_hint());
    // Tab moves on to the next control instead of typing a tab character into the prompt.
    m_field->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(m_field->font()).lineSpacing();
    // Room for three lines of text plus 16 pixels for border and padding. A line spacing of 17
    // gives 67.
    m_field->setFixedHeight(lineHeight * 3 + 16);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; background: transparent; border: 1px solid %2; "
                                          "border-radius: 8px; padding: 4px; }")
                               .arg(m_ink.name(QColor::HexArgb), m_outline.name(QColor::HexArgb)));
    form->addWidget(m_field);
    m_counter = inkLabel(QString(), 11, m_secondary, m_form);
    m_counter->setObjectName(QStringLiteral("aiStickerCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    form->addWidget(m_counter);
    const auto updateCounter = [this] {
        QString text = m_field->toPlainText();
        if (text.size() > ImageStickerGenerator::kMaxPromptLength) {
            // At most 2000 characters: what goes past the bound is not taken.
            text.truncate(ImageStickerGenerator::kMaxPromptLength);
            // Replacing the text would emit textChanged and enter this handler again, so signals
            // are held back until the end of the block.
            const QSignalBlocker block(m_field);
            m_field->setPlainText(text);
            // setPlainText() puts the cursor at the start, so without this the user would go on
            // typing in front of the prompt.
            m_field->moveCursor(QTextCursor::End);
        }
        // Uses the local text after any cut. The size counts UTF-16 units, so an emoji outside the
        // basic plane counts as two.
        m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(ImageStickerGenerator::kMaxPromptLength));
    };
    connect(m_field, &QPlainTextEdit::textChanged, this, updateCounter);
    // No change signal has come yet, so the counter is filled by hand and shows 0 from the start.
    updateCounter();
    form->addWidget(inkLabel(s.ai_sticker_how_many(), 13, m_ink, m_form));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int count : ImageStickerGenerator::allowedCounts()) {
        // The callback reads the chip list when tapped, not when created, so it also reaches chips
        // added after this one. Comparing every chip with the tapped count clears the old choice
        // and marks the new one in a single pass.
        auto *chip = new CountChip(count, count == m_count, m_ink, m_secondary, m_outline, [this, count] {
            m_count = count;
            for (CountChip *c : m_chips)
                c->setSelected(c->count() == count);
        }, m_form);
        m_chips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    form->addLayout(chips);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = textButton(s.ai_sticker_cancel(), m_secondary, QStringLiteral("aiStickerCancel"), m_form);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    buttons->addWidget(cancel);
    QPushButton *generate = textButton(s.ai_sticker_generate(), m_ink, QStringLiteral("aiStickerGenerate"), m_form);
    connect(generate, &QPushButton::clicked, this, [this] { runDetachedTask(run(), QStringLiteral("[AiStickerDialog] run")); });
    buttons->addWidget(generate);
    form->addLayout(buttons);
    column->addWidget(m_form);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("aiStickerErrorRow"));
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(8);
    QLabel *errorIcon = inkLabel(MaterialIcons::text(library_glyphs::kFailed), 16, m_ink, m_errorRow);
    errorIcon->setFont(MaterialIcons::font(16));
    errorRow->addWidget(errorIcon);
    m_errorText = inkLabel(QString(), 13, m_ink, m_errorRow);
    m_errorText->setObjectName(QStringLiteral("aiStickerErrorText"));
    m_errorText->setWordWrap(true);
    errorRow->addWidget(m_errorText, 1);
    m_retry = textButton(s.ai_sticker_retry(), m_ink, QStringLiteral("aiStickerRetry"), m_errorRow);
    // Retry is a complete new run: it reads the field and the count again, so edits made after the
    // failure are used.
    connect(m_retry, &QPushButton::clicked, this, [this] { runDetachedTask(run(), QStringLiteral("[AiStickerDialog] run")); });
    errorRow->addWidget(m_retry);
    column->addWidget(m_errorRow);
    // Must come last, since it touches widgets from each part built above. It hides the loading
    // and error rows for the first display.
    refresh();
}

// The alive flag is cleared before the token is cancelled. Cancelling may resume a waiting run()
// on the spot, and that run must already see that the dialog is gone and leave its members alone.
AiStickerDialog::~AiStickerDialog() {
    *m_alive = false;
    if (std::shared_ptr<ImageStickerCancelToken> token = std::exchange(m_token, nullptr))
        token->cancel();
}

// Set m_last before calling this, because refresh() reads the status and the result together.
void AiStickerDialog::setStatus(DialogStatus status) {
    m_status = status;
    refresh();
}

// The form stays visible beside an error, so the prompt can be changed at once. During loading the
// close button is disabled and the way out is to cancel the run first.
void AiStickerDialog::refresh() {
    const bool loading = m_status == DialogStatus::loading;
    m_loading->setVisible(loading);
    m_form->setVisible(!loading);
    m_closeButton->setEnabled(!loading);
    // Both are needed: the error text is read from the result, so an error status without one
    // shows no row.
    const bool error = m_status == DialogStatus::error && m_last;
    m_errorRow->setVisible(error);
    if (error) {
        // A run that made no stickers but reported no error also ends up here and gets the general
        // server text.
        const QString code = m_last->error.value_or(QStringLiteral("server_error"));
        m_errorText->setText(mapImageStickerErrorToText(code));
        // A run the user stopped offers no retry; the generate button in the form is still there.
        m_retry->setVisible(code != QLatin1String("cancelled"));
    }
}

// Does nothing while a run is going or after closing, so a double click starts one generation.
// Prompt and count are copied before the wait, and later edits don't affect the run.
QCoro::Task<void> AiStickerDialog::run() {
    if (m_status == DialogStatus::loading || m_closed)
        co_return;
    const QString prompt = m_field->toPlainText().trimmed();
    const int count = m_count;
    // Refused input is wrapped in a result with no successes, so refresh() shows it just like a
    // generator failure. No token is made and the generator isn't called.
    if (const std::optional<QString> invalid = ImageStickerGenerator::validate(count, prompt)) {
        m_last = ImageStickerResult{0, count, invalid};
        setStatus(DialogStatus::error);
        co_return;
    }
    // Lives in the coroutine's own frame, so it can still be tested after the dialog has been
    // deleted.
    const std::weak_ptr<bool> alive = m_alive;
    // Tells runs apart. If run 1 is cancelled and run 2 starts before it returns, run 1 finds 2
    // here and leaves without overwriting the newer state.
    const int serial = ++m_runSerial;
    auto token = std::make_shared<ImageStickerCancelToken>();
    m_token = token;
    m_last.reset();
    setStatus(DialogStatus::loading);
    ImageStickerGenerator &generator = m_generator;
    const ImageStickerResult result = co_await generator.generate(count, prompt, token);
    // The alive test has to come first, as the other two conditions read members of the dialog.
    if (!stillAlive(alive) || m_closed || serial != m_runSerial)
        co_return;
    // Drops the token if it still belongs to this run; cancelInFlight() may have taken it already.
    if (m_token == token)
        m_token.reset();
    m_last = result;
    // One sticker without an error is enough to close, so 3 made out of 4 counts as success. The
    // result was stored just before because close() passes on m_last.
    if (!result.error && result.successCount > 0) {
        close();
        co_return;
    }
    setStatus(DialogStatus::error);
}

// Taking the token out of the member means a second call finds none and cancels nothing. The local
// pointer keeps the token alive during cancel(), even if the run ends there and drops its own
// copy.
void AiStickerDialog::cancelInFlight() {
    std::shared_ptr<ImageStickerCancelToken> token = std::exchange(m_token, nullptr);
    // Back to the form first: the cancelled run may end inside cancel() and show its outcome.
    if (!m_closed) {
        m_last.reset();
        setStatus(DialogStatus::prompting);
    }
    if (token)
        token->cancel();
}

// Works once. The flag is set before the callback, so a nested call returns at once and a waiting
// run() sees it and stops. onClose must come before the pop, since the pop lets the waiting caller
// go on and read the result.
void AiStickerDialog::close() {
    if (m_closed)
        return;
    m_closed = true;
    if (onClose)
        onClose(m_last);
    DialogRoute::pop(this, QVariant(true));
}

// Without a context there is nothing to show and the answer is empty. The generator is held by
// reference and must live until this coroutine ends.
QCoro::Task<std::optional<ImageStickerResult>> showAiStickerDialog(QWidget *context, QString paperColorHex,
                                                                   ImageStickerGenerator &generator) {
    if (!context)
        co_return std::nullopt;
    // Shared between this coroutine and the dialog's callback, so it stays valid whichever ends
    // first. It remains empty if close() never runs.
    auto outcome = std::make_shared<std::optional<ImageStickerResult>>();
    const DialogBuilder builder = [paperColorHex, &generator, outcome](QWidget *parent) -> QWidget * {
        auto *dialog = new AiStickerDialog(paperColorHex, generator);
        dialog->onClose = [outcome](std::optional<ImageStickerResult> result) { *outcome = std::move(result); };
        const QColor paper = colorFromHex(paperColorHex);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        options.padding = QMarginsF(20, 16, 20, 16);
        FrostedPanel *panel = FrostedPanel::level(FrostStyle::dialog, dialog, dialog->ink(), paper, options, parent);
        panel->setMaximumWidth(480);
        return panel;
    };
    MovableDialogOptions options;
    // With both ways out turned off, leaving goes through the dialog's own buttons, and so through
    // close(), which hands over the result.
    options.barrierDismissible = false;
    options.escapeCloses = false;
    co_await showMovableDialog(context, builder, options);
    // The value the route was popped with is ignored; the result arrives through the shared
    // outcome.
    co_return *outcome;
}

} // namespace zd
