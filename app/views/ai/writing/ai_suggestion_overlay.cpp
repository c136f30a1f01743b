/*
 * Runs the floating panel that shows an AI answer while it streams in and lets the user apply,
 * edit, copy, retry, reject or discuss it. The caller holds an AiSuggestionController and feeds
 * streams through it; the controller passes them to the overlay through two listener functions.
 * Stream callbacks and button handlers change the overlay's members and then call refresh(), which
 * derives the whole display from them. One subscription is active at a time, shared by the first
 * answer and the follow-ups. Closing takes the overlay out of the controller first and runs the
 * caller's callback last.
 */
#include "views/ai/writing/ai_suggestion_overlay.h"

#include "l10n/localization_scope.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

constexpr int kPanelWidth = 380;
constexpr int kPanelMaxHeight = 420;
constexpr int kMargin = 8;
// How much of the height must stay above the lower limit when the panel is dragged down.
constexpr int kKeepVisible = 60;
constexpr int kFadeMs = 200;
constexpr int kErrorChars = 100;
constexpr int kSourceTitleChars = 20;


QString rgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

bool isLight(const QColor &c) { return c.lightnessF() >= 0.5; }

// The limit applies to the text alone, so a shortened string is three characters longer than the
// limit.
QString cut(const QString &text, int limit) { return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text; }

} // namespace

// Prefers the place below the anchor, tries above it and then adds the drag. In a layer of 1000 x
// 800 with the anchor at (100, 600), y would be 608 and reach 1028, past 792, so the panel starts
// at 600 - 8 - 420 = 172. Dragged down by 600 it is held at 792 - 60 = 732.
QRect aiSuggestionPanelRect(QSize layer, QPoint anchor, QPoint dragOffset, int topInset, int bottomInset) {
    const int w = layer.width();
    const int h = layer.height();
    int x = anchor.x();
    if (x + kPanelWidth + kMargin > w)
        x = w - kPanelWidth - kMargin;
    if (x < kMargin)
        x = kMargin;
    const int topLimit = topInset + kMargin;
    const int bottomLimit = h - bottomInset - kMargin;
    int y = anchor.y() + kMargin;
    if (y + kPanelMaxHeight > bottomLimit) {
        y = anchor.y() - kMargin - kPanelMaxHeight;
        if (y < topLimit)
            y = topLimit;
    }
    // In a window smaller than the panel the bounds cross: the lower bound wins, so the
    // top-left corner stays inside the window.
    const int left = std::max(kMargin, std::min(x + dragOffset.x(), w - kPanelWidth - kMargin));
    const int top = std::max(topLimit, std::min(y + dragOffset.y(), bottomLimit - kKeepVisible));
    // Unlike the position, the height gives way: in the example dragged to 732 just 60 remain, and
    // the inner max keeps it from going negative.
    return QRect(left, top, kPanelWidth, std::min(kPanelMaxHeight, std::max(0, bottomLimit - top)));
}

QString aiWritingActionLabel(AiWritingAction action) {
    switch (action) {
    case AiWritingAction::continueWriting:
        return S::current().ai_writing_continue_writing();
    case AiWritingAction::rewrite:
        return S::current().ai_writing_rewrite();
    case AiWritingAction::translate:
        return S::current().ai_writing_translate();
    case AiWritingAction::summarize:
        return S::current().ai_writing_summarize();
    case AiWritingAction::explain:
        return S::current().ai_writing_explain();
    case AiWritingAction::custom:
        break;
    }
    return S::current().ai_writing_ask_ai();
}

// ---- controller

void AiSuggestionController::removeEntry() {
    // The member is cleared before the overlay is hidden, so a nested call finds nothing left to
    // remove. Deletion is deferred because the caller is often a handler of the overlay itself.
    if (m_entry) {
        AiSuggestionOverlay *entry = m_entry;
        m_entry = nullptr;
        entry->hide();
        entry->deleteLater();
    }
}

// Closes the panel from the caller's side: neither onApply nor onReject runs, and repeated calls
// do nothing.
void AiSuggestionController::dismiss() {
    if (m_isDismissed)
        return;
    removeEntry();
    m_isDismissed = true;
}

void AiSuggestionController::updateStream(std::shared_ptr<AiBroadcastStream> stream) {
    // Handing in the stream already in use must not restart the display, as the overlay clears its
    // text for each new one.
    if (!stream || stream == m_stream)
        return;
    m_stream = stream;
    if (m_streamListener)
        m_streamListener(std::move(stream));
}

void AiSuggestionController::updateFollowUpStream(std::shared_ptr<AiBroadcastStream> stream) {
    // There is no comparison with an earlier stream here; each non-null one starts a new follow-up
    // answer.
    if (!stream)
        return;
    const FollowUpStreamEvent event{std::move(stream)};
    if (m_followUpListener)
        m_followUpListener(event);
}

std::shared_ptr<AiSuggestionController> showAiSuggestionPanelImpl(AiSuggestionPanelArgs args) {
    std::shared_ptr<AiSuggestionController> controller(new AiSuggestionController());
    // Without a window the caller still gets a controller, already marked as dismissed, so the
    // result needs no null check.
    if (!args.layer) {
        qWarning().noquote() << "[AiSuggestion] no window to show the panel in";
        controller->m_isDismissed = true;
        return controller;
    }
    // Has to come before the next statement, which moves args away.
    controller->m_stream = args.stream;
    auto *overlay = new AiSuggestionOverlay(std::move(args), controller);
    // The overlay shares ownership of the controller, while the layer owns the overlay as its
    // parent; this link is what removeEntry() uses to take the panel down.
    controller->m_entry = overlay;
    return controller;
}

// ---- overlay

AiSuggestionOverlay::AiSuggestionOverlay(AiSuggestionPanelArgs args, std::shared_ptr<AiSuggestionController> controller)
    : QWidget(args.layer), m_args(std::move(args)), m_controller(std::move(controller)) {
    setObjectName(QStringLiteral("aiSuggestionOverlay"));
    setAttribute(Qt::WA_StyledBackground);
    m_currentLang = m_args.currentTranslateLanguage;
    m_anchorInLayer = m_args.layer->mapFromGlobal(m_args.anchor);
    // The widgets must exist before subscribing, since the stream handlers end in refresh(), which
    // writes to them.
    buildUi();
    std::weak_ptr<AiSuggestionController> weak = m_controller;
    QPointer<AiSuggestionOverlay> self = this;
    // The caller may keep the controller longer than the panel lives, so the listeners hold a
    // guarded pointer instead of relying on this.
    m_controller->m_streamListener = [self](std::shared_ptr<AiBroadcastStream> stream) {
        if (self)
            self->onStreamUpdate(std::move(stream));
    };
    m_controller->m_followUpListener = [self](const FollowUpStreamEvent &event) {
        if (self)
            self->onFollowUpStreamUpdate(event);
    };
    // The filter on the layer reports resizes; the one on the application sees presses anywhere,
    // which the outside click needs.
    m_args.layer->installEventFilter(this);
    qApp->installEventFilter(this);
    subscribeStream(m_args.stream);
    refresh();
    place();
    show();
    raise();
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The effect is dropped once faded in, so that the text renders without it.
    connect(fade, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fade->start();
    // Focus waits until the event that opened the panel is finished; the panel needs it for its
    // Escape shortcut to respond.
    QMetaObject::invokeMethod(this, [self] { if (self) self->setFocus(); }, Qt::QueuedConnection);
}

AiSuggestionOverlay::~AiSuggestionOverlay() {
    // Set before unsubscribing, so that a stream callback arriving during teardown returns at
    // once.
    m_removed = true;
    cancelSubscription();
    qApp->removeEventFilter(this);
    // removeEntry() has usually cleared this link already; the check matters when the window is
    // destroyed with the panel open.
    if (m_controller && m_controller->m_entry == this)
        m_controller->m_entry = nullptr;
    if (m_controller) {
        // Drops the functions that point here, so later streams handed to the controller go
        // nowhere.
        m_controller->m_streamListener = nullptr;
        m_controller->m_followUpListener = nullptr;
    }
}

// A darker tone for light surfaces and a lighter one for dark surfaces, split at a lightness of
// 0.5.
QColor AiSuggestionOverlay::accent() const {
    return isLight(m_args.surfaceColor) ? QColor(0x61, 0x6A, 0xC2) : QColor(0x8B, 0x92, 0xD6);
}

void AiSuggestionOverlay::buildUi() {
    const QColor ink = m_args.inkColor;
    const QColor surface = m_args.surfaceColor.isValid() ? m_args.surfaceColor : QColor(Qt::white);
    const QString text = rgba(ink, 0.85);
    const QString muted = rgba(ink, 0.5);
    setFocusPolicy(Qt::StrongFocus);
    // The rules select by object name, so the names set further down are part of the styling and
    // cannot be changed on their own.
    setStyleSheet(QStringLiteral("#aiSuggestionOverlay { background: %1; border: 1px solid %2; border-radius: 14px; }"
                                 "#aiSuggestionOverlay QLabel, #aiSuggestionOverlay QTextBrowser, #aiSuggestionOverlay QPlainTextEdit,"
                                 "#aiSuggestionOverlay QLineEdit { color: %3; background: transparent; font-size: 13pt; }"
                                 "#aiSuggestionOverlay QPushButton, #aiSuggestionOverlay QToolButton { color: %3; background: transparent;"
                                 " border: none; padding: 4px 8px; }"
                                 "#aiSuggestionOverlay QPushButton:disabled { color: %4; }"
                                 "#aiSuggestionApply:enabled { color: %5; background: %6; border-radius: 6px; }")
                      .arg(surface.name(), rgba(ink, 0.12), text, rgba(ink, 0.3), accent().name(), rgba(accent(), 0.16)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    // Title bar: sparkle, title (or the translation chip), progress, close.
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("aiSuggestionTitleBar"));
    m_titleBar->setCursor(Qt::SizeAllCursor);
    // The title bar is the handle for dragging; eventFilter() does the work.
    m_titleBar->installEventFilter(this);
    auto *titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *sparkle = new QLabel(QStringLiteral("✦"), m_titleBar);
    sparkle->setStyleSheet(QStringLiteral("color: %1;").arg(accent().name()));
    titleRow->addWidget(sparkle);
    m_title = new QLabel(m_titleBar);
    m_title->setObjectName(QStringLiteral("aiSuggestionTitle"));
    titleRow->addWidget(m_title);
    m_langChip = new QToolButton(m_titleBar);
    m_langChip->setObjectName(QStringLiteral("aiSuggestionLanguageChip"));
    connect(m_langChip, &QToolButton::clicked, this, [this] {
        m_showLangPicker = !m_showLangPicker;
        refresh();
    });
    titleRow->addWidget(m_langChip);
    m_progress = new QLabel(QStringLiteral("◌"), m_titleBar);
    m_progress->setObjectName(QStringLiteral("aiSuggestionProgress"));
    m_progress->setStyleSheet(QStringLiteral("color: %1;").arg(accent().name()));
    titleRow->addWidget(m_progress);
    titleRow->addStretch(1);
    auto *close = new QToolButton(m_titleBar);
    close->setObjectName(QStringLiteral("aiSuggestionClose"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, [this] { rejectWrapper(); });
    titleRow->addWidget(close);
    column->addWidget(m_titleBar);

    // Inline language picker.
    m_langPicker = new QWidget(this);
    m_langPicker->setObjectName(QStringLiteral("aiSuggestionLanguagePicker"));
    auto *pickerRow = new QHBoxLayout(m_langPicker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    for (AiTranslateLanguage language : aiTranslateLanguages()) {
        const AiTranslateLanguageInfo info = aiTranslateLanguageInfo(language);
        auto *chip = new QToolButton(m_langPicker);
        // refresh() finds each chip again by this name to mark the current language, so both
        // places must build it alike.
        chip->setObjectName(QStringLiteral("aiLanguage_") + info.code);
        chip->setText(info.label + QStringLiteral("\n") + info.englishName);
        connect(chip, &QToolButton::clicked, this, [this, language] { pickLanguage(language); });
        pickerRow->addWidget(chip);
    }
    column->addWidget(m_langPicker);

    // Content area.
    m_errorRow = new QLabel(this);
    m_errorRow->setObjectName(QStringLiteral("aiSuggestionError"));
    m_errorRow->setWordWrap(true);
    m_errorRow->setStyleSheet(QStringLiteral("color: %1;").arg(isLight(surface) ? QStringLiteral("#B3261E") : QStringLiteral("#F2B8B5")));
    column->addWidget(m_errorRow);
    // The error row, this field, the result view, the placeholder and the conversation take turns:
    // refresh() shows exactly one of them.
    m_editField = new QPlainTextEdit(this);
    m_editField->setObjectName(QStringLiteral("aiSuggestionEditField"));
    column->addWidget(m_editField, 1);
    m_resultView = new QTextBrowser(this);
    m_resultView->setObjectName(QStringLiteral("aiSuggestionResult"));
    m_resultView->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_resultView, 1);
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("aiSuggestionPlaceholder"));
    auto *bars = new QVBoxLayout(m_placeholder);
    // Three grey bars stand in for text until the first chunk arrives; of 380 - 48 = 332 they take
    // 298, 232 and 166.
    for (double share : {0.9, 0.7, 0.5}) {
        auto *bar = new QWidget(m_placeholder);
        bar->setFixedSize(int((kPanelWidth - 48) * share), 12);
        bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(rgba(ink, 0.12)));
        bars->addWidget(bar);
    }
    column->addWidget(m_placeholder);

    // Conversation area.
    m_conversationArea = new QScrollArea(this);
    m_conversationArea->setObjectName(QStringLiteral("aiSuggestionConversation"));
    m_conversationArea->setWidgetResizable(true);
    m_conversationArea->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below makes the scroll area its owner.
    m_conversationList = new QWidget;
    new QVBoxLayout(m_conversationList);
    m_conversationArea->setWidget(m_conversationList);
    column->addWidget(m_conversationArea, 1);

    // Follow-up input.
    m_followUpRow = new QWidget(this);
    auto *followRow = new QHBoxLayout(m_followUpRow);
    followRow->setContentsMargins(0, 0, 0, 0);
    m_followUpField = new QLineEdit(m_followUpRow);
    m_followUpField->setObjectName(QStringLiteral("aiSuggestionFollowUpField"));
    m_followUpField->setPlaceholderText(S::current().ai_writing_type_a_follow_up_message());
    // Return and the send button lead to the same method. It checks for itself whether sending is
    // allowed, as disabling the button does not stop the Return key.
    connect(m_followUpField, &QLineEdit::returnPressed, this, &AiSuggestionOverlay::sendFollowUp);
    followRow->addWidget(m_followUpField, 1);
    m_sendButton = new QToolButton(m_followUpRow);
    m_sendButton->setObjectName(QStringLiteral("aiSuggestionSend"));
    m_sendButton->setText(QStringLiteral("➤"));
    connect(m_sendButton, &QToolButton::clicked, this, &AiSuggestionOverlay::sendFollowUp);
    followRow->addWidget(m_sendButton);
    column->addWidget(m_followUpRow);

    // Sources bar.
    m_sourcesBar = new QWidget(this);
    m_sourcesBar->setObjectName(QStringLiteral("aiSuggestionSources"));
    auto *sourcesRow = new QHBoxLayout(m_sourcesBar);
    sourcesRow->setContentsMargins(0, 0, 0, 0);
    auto *sourcesLabel = new QLabel(QStringLiteral("📎 ") + S::current().ai_writing_sources(), m_sourcesBar);
    sourcesLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt;").arg(muted));
    sourcesRow->addWidget(sourcesLabel);
    // Holds just the source chips, which refresh() deletes and builds anew, so the label beside it
    // stays untouched.
    m_sourcesRow = new QWidget(m_sourcesBar);
    new QHBoxLayout(m_sourcesRow);
    m_sourcesRow->layout()->setContentsMargins(0, 0, 0, 0);
    auto *sourcesScroll = new QScrollArea(m_sourcesBar);
    sourcesScroll->setFrameShape(QFrame::NoFrame);
    sourcesScroll->setWidgetResizable(true);
    sourcesScroll->setFixedHeight(30);
    sourcesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sourcesScroll->setWidget(m_sourcesRow);
    sourcesRow->addWidget(sourcesScroll, 1);
    column->addWidget(m_sourcesBar);

    // Action bar.
    auto *actions = new QHBoxLayout;
    auto button = [this, actions](const QString &name, const QString &label, bool left) {
        auto *b = new QPushButton(label, this);
        b->setObjectName(name);
        b->setToolTip(label);
        // Clicking a button leaves the focus in the panel or its field, so typing and Escape go on
        // working.
        b->setFocusPolicy(Qt::NoFocus);
        actions->addWidget(b);
        (void)left;
        return b;
    };
    m_apply = button(QStringLiteral("aiSuggestionApply"), S::current().ai_writing_apply(), true);
    m_reject = button(QStringLiteral("aiSuggestionReject"), S::current().ai_writing_reject(), true);
    m_retry = button(QStringLiteral("aiSuggestionRetry"), S::current().ai_writing_retry(), true);
    // The stretch separates the two groups: the three buttons made before it sit at the left, the
    // three made after it at the right.
    actions->addStretch(1);
    m_edit = button(QStringLiteral("aiSuggestionEdit"), S::current().ai_writing_edit(), false);
    m_applyEdit = button(QStringLiteral("aiSuggestionApplyEdit"), S::current().ai_writing_apply_edit(), false);
    m_copy = button(QStringLiteral("aiSuggestionCopy"), S::current().ai_writing_copy(), false);
    connect(m_apply, &QPushButton::clicked, this, [this] { applyWrapper(); });
    connect(m_reject, &QPushButton::clicked, this, [this] { rejectWrapper(); });
    // Changes nothing in the panel; the display resets when the caller passes a new stream to
    // updateStream().
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_args.onRetry)
            m_args.onRetry();
    });
    // Editing works on a copy of the answer; m_resultBuffer keeps the original until another
    // answer replaces it.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_isEditing = true;
        m_editField->setPlainText(m_resultBuffer);
        refresh();
        m_editField->setFocus();
    });
    connect(m_applyEdit, &QPushButton::clicked, this, [this] { applyEditedWrapper(); });
    // Copies the source string, not the widget's text; after a finished follow-up that is the
    // latest answer.
    connect(m_copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_resultBuffer); });
    column->addLayout(actions);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { rejectWrapper(); });
}

// The gate for Apply, Edit and Copy: there is text and nothing is streaming. A stream that failed
// after some chunks leaves its partial text, which counts as ready too.
bool AiSuggestionOverlay::ready() const { return !m_resultBuffer.isEmpty() && !m_isLoading && !m_isFollowUpStreaming; }

QString AiSuggestionOverlay::titleText() const {
    // Checked first, so a translation with selectable languages keeps its title even in a
    // conversation; the arrow leads to the language chip beside it.
    if (m_args.action == AiWritingAction::translate && m_args.onTranslateLanguageChanged)
        return aiWritingActionLabel(m_args.action) + QStringLiteral(" →");
    if (m_isConversationMode && m_conversation.size() >= 2)
        return S::current().ai_writing_ai_conversation();
    return aiWritingActionLabel(m_args.action);
}

// Recomputes the whole display from the members, so handlers need not know which widgets depend on
// what. It runs for each chunk, hence the effort to leave an unchanged result view alone.
void AiSuggestionOverlay::refresh() {
    if (m_removed)
        return;
    m_title->setText(titleText());
    // The language chip needs both the action and a callback to report the choice to; without the
    // callback the panel shows a plain title.
    const bool translating = m_args.action == AiWritingAction::translate && bool(m_args.onTranslateLanguageChanged);
    m_langChip->setVisible(translating);
    m_langChip->setText((m_currentLang ? aiTranslateLanguageInfo(*m_currentLang).label : QStringLiteral("?")) +
                        (m_showLangPicker ? QStringLiteral(" ▴") : QStringLiteral(" ▾")));
    m_langPicker->setVisible(translating && m_showLangPicker);
    for (AiTranslateLanguage language : aiTranslateLanguages()) {
        const AiTranslateLanguageInfo info = aiTranslateLanguageInfo(language);
        if (auto *chip = m_langPicker->findChild<QToolButton *>(QStringLiteral("aiLanguage_") + info.code)) {
            // m_currentLang may be unset; then no chip is marked and the title chip shows a
            // question mark.
            const bool current = m_currentLang == language;
            chip->setStyleSheet(current ? QStringLiteral("color: %1; font-weight: 600;").arg(accent().name()) : QString());
        }
    }
    m_progress->setVisible(m_isLoading || m_isFollowUpStreaming);

    // The first answer alone makes one message and stays in the result view. Sending a follow-up
    // adds a second, and the display switches to bubbles.
    const bool conversationShown = m_isConversationMode && m_conversation.size() >= 2;
    // During a conversation an error appears as a row below the bubbles instead, so the exchange
    // stays visible.
    const bool error = m_hasError && !conversationShown;
    m_errorRow->setVisible(error);
    m_errorRow->setText(QStringLiteral("⚠ ") + cut(m_errorMessage, kErrorChars));
    m_editField->setVisible(!conversationShown && !error && m_isEditing);
    // An empty result is also shown once loading has ended, so that the placeholder does not stay
    // for an answer without text.
    const bool resultShown = !conversationShown && !error && !m_isEditing && (!m_resultBuffer.isEmpty() || !m_isLoading);
    m_resultView->setVisible(resultShown);
    // Setting the text resets scroll position and selection, so it is skipped when nothing
    // changed.
    if (resultShown && m_resultView->toPlainText() != m_resultBuffer)
        m_resultView->setPlainText(m_resultBuffer);
    m_placeholder->setVisible(!conversationShown && !error && !m_isEditing && m_resultBuffer.isEmpty() && m_isLoading);

    m_conversationArea->setVisible(conversationShown);
    if (conversationShown) {
        QLayout *list = m_conversationList->layout();
        // The bubbles are rebuilt from scratch. takeAt() hands over just the layout item, so the
        // widget has to be deleted separately and before it.
        while (QLayoutItem *item = list->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto bubble = [&](const QString &role, const QString &content, bool streaming) {
            // Any role other than "user" is drawn as the AI's side.
            const bool user = role == QLatin1String("user");
            auto *box = new QLabel(m_conversationList);
            box->setObjectName(user ? QStringLiteral("aiBubbleUser") : QStringLiteral("aiBubbleAi"));
            box->setWordWrap(true);
            box->setTextInteractionFlags(Qt::TextSelectableByMouse);
            const QString label = user ? S::current().ai_writing_you() : QStringLiteral("AI") + (streaming ? QStringLiteral(" ◌") : QString());
            // The label shows HTML, so the content is escaped first and line breaks are replaced
            // after that; in the other order the tags would be escaped as well. "a<b", a line
            // break and "c" become "a&lt;b<br>c". Passing all three values to one arg() call keeps
            // a "%1" inside the message from being filled in.
            const QString html = QStringLiteral("<b style='color:%1'>%2</b><br>%3")
                             .arg(user ? rgba(m_args.inkColor, 0.5) : accent().name(), label.toHtmlEscaped(),
                                  content.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
            box->setText(html);
            box->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 6px;")
                                   .arg(user ? rgba(accent(), 0.1) : rgba(m_args.inkColor, 0.05)));
            list->addWidget(box);
            list->setAlignment(box, user ? Qt::AlignRight : Qt::AlignLeft);
        };
        for (const AiMessage &m : m_conversation)
            bubble(m.role, m.content, false);
        // The answer in progress is not part of m_conversation yet; it is drawn from its buffer,
        // or as a waiting mark until the first chunk.
        if (m_isFollowUpStreaming) {
            if (!m_followUpBuffer.isEmpty())
                bubble(QStringLiteral("assistant"), m_followUpBuffer, true);
            else {
                auto *wait = new QLabel(QStringLiteral("…"), m_conversationList);
                wait->setObjectName(QStringLiteral("aiBubbleWaiting"));
                list->addWidget(wait);
            }
        }
        // The user's message remains in the conversation after a failed follow-up, with the error
        // beneath it.
        if (m_hasError && !m_isFollowUpStreaming) {
            auto *row = new QLabel(QStringLiteral("⚠ ") + cut(m_errorMessage, kErrorChars), m_conversationList);
            row->setObjectName(QStringLiteral("aiBubbleError"));
            row->setWordWrap(true);
            list->addWidget(row);
        }
        // The scroll range does not include the new bubbles until the layout has run, so the jump
        // to the end is queued.
        QMetaObject::invokeMethod(
            m_conversationArea,
            [area = QPointer<QScrollArea>(m_conversationArea)] {
                if (area)
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }

    // Conversation mode starts when the first answer has finished and the caller supplied
    // onFollowUp; before that there is no input row.
    m_followUpRow->setVisible(m_isConversationMode && !m_isEditing);
    const bool canSend = !m_isFollowUpStreaming && !m_isLoading;
    m_sendButton->setEnabled(canSend);

    m_sourcesBar->setVisible(!m_ragSources.isEmpty());
    // The chips are thrown away and made anew each time, so m_ragSources is the one place that
    // holds the sources.
    QLayout *chips = m_sourcesRow->layout();
    while (QLayoutItem *item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RagSource &source : m_ragSources) {
        auto *chip = new QLabel(cut(source.title, kSourceTitleChars), m_sourcesRow);
        chip->setObjectName(QStringLiteral("aiSourceChip"));
        chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px; padding: 2px 6px; font-size: 11pt;")
                                .arg(rgba(m_args.inkColor, 0.06)));
        chips->addWidget(chip);
    }

    const bool isReady = ready();
    m_apply->setEnabled(isReady);
    m_retry->setEnabled(!m_isLoading && !m_isFollowUpStreaming);
    m_edit->setVisible(isReady && !m_isEditing);
    m_applyEdit->setVisible(isReady && m_isEditing);
    m_copy->setVisible(isReady && !m_isEditing);
    // Comes after all visibility changes, because the size hint that place() reads depends on
    // which widgets are shown.
    adjustSize();
    place();
}

// The height follows the content between 160 and what the placement allows: a hint of 120 gives
// 160, one of 700 gives 420. Near the lower edge the available height wins even over the 160.
void AiSuggestionOverlay::place() {
    QWidget *layer = parentWidget();
    if (!layer || layer->width() <= 0 || layer->height() <= 0)
        return;
    const QRect r = aiSuggestionPanelRect(layer->size(), m_anchorInLayer, m_dragOffset);
    const int height = std::min(r.height(), std::max(sizeHint().height(), 160));
    setGeometry(r.x(), r.y(), r.width(), height);
}

// Rethrowing is the way to look inside an exception_ptr. Standard exceptions give their message,
// anything else a general text, and a null pointer an empty string.
QString AiSuggestionOverlay::errorText(std::exception_ptr error) {
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return S::current().ai_writing_unknown_error();
    }
}

void AiSuggestionOverlay::cancelSubscription() {
    // Unlistening takes both the stream and the number that listen() returned, so the two members
    // are set and cleared together. Calling this with no subscription is harmless.
    if (m_subscribed)
        m_subscribed->unlisten(m_subscription);
    m_subscribed.reset();
    m_subscription = 0;
}

// Listens to a first answer and fills m_resultBuffer; follow-ups have their own handlers in
// onFollowUpStreamUpdate(). Cancelling first upholds the rule of one subscription. A null stream
// leaves the panel waiting for updateStream().
void AiSuggestionOverlay::subscribeStream(std::shared_ptr<AiBroadcastStream> stream) {
    cancelSubscription();
    if (!stream)
        return;
    QPointer<AiSuggestionOverlay> self = this;
    m_subscribed = stream;
    m_subscription = stream->listen(
        [self](const QString &chunk) {
            // The panel may be closed but not yet deleted, or already gone; the handlers of both
            // kinds of stream test for both cases.
            if (!self || self->m_removed)
                return;
            self->m_resultBuffer += chunk;
            self->refresh();
        },
        [self](std::exception_ptr error) {
            if (!self || self->m_removed)
                return;
            // The text received so far is kept, although the error row hides it.
            self->m_isLoading = false;
            self->m_hasError = true;
            self->m_errorMessage = errorText(error);
            self->refresh();
        },
        [self] {
            if (!self || self->m_removed)
                return;
            const QString result = self->m_resultBuffer;
            // Sources are asked for at the end of the request and before loading is marked as
            // over; an empty list leaves the earlier ones in place.
            const QList<RagSource> sources =
                self->m_args.sourcesOfFinishedRequest ? self->m_args.sourcesOfFinishedRequest() : QList<RagSource>{};
            self->m_isLoading = false;
            if (!sources.isEmpty())
                self->m_ragSources = sources;
            // Turns the finished answer into the first message of a possible conversation. An
            // empty answer or a caller without onFollowUp keeps the panel a plain result view.
            if (!result.isEmpty() && self->m_args.onFollowUp) {
                self->m_isConversationMode = true;
                if (self->m_conversation.isEmpty())
                    self->m_conversation.append(AiMessage{QStringLiteral("assistant"), result});
            }
            self->refresh();
        });
}

// Starts over for a new first answer, as after a retry or a change of language. Unsubscribing
// comes first so that no late chunk of the old stream lands in the cleared buffer. An edit in
// progress and the conversation are dropped; language, sources and panel position stay.
void AiSuggestionOverlay::onStreamUpdate(std::shared_ptr<AiBroadcastStream> stream) {
    cancelSubscription();
    m_resultBuffer.clear();
    m_isLoading = true;
    m_hasError = false;
    m_errorMessage.clear();
    m_isEditing = false;
    m_conversation.clear();
    m_isConversationMode = false;
    m_followUpBuffer.clear();
    m_isFollowUpStreaming = false;
    subscribeStream(std::move(stream));
    refresh();
}

void AiSuggestionOverlay::sendFollowUp() {
    const QString text = m_followUpField->text().trimmed();
    // Return can arrive at any time, so blank text and an answer still in progress are turned away
    // here, with the typed text left in the field.
    if (text.isEmpty() || !m_args.onFollowUp || m_isFollowUpStreaming || m_isLoading)
        return;
    m_conversation.append(AiMessage{QStringLiteral("user"), text});
    m_followUpField->clear();
    m_followUpBuffer.clear();
    // Set before the new stream exists, so a second message cannot be sent while the caller is
    // still preparing the first.
    m_isFollowUpStreaming = true;
    m_isEditing = false;
    refresh();
    // The copy already ends with the new question. The callback may come straight back with a
    // stream and change m_conversation, which the copy does not notice.
    const QList<AiMessage> conversation = m_conversation;
    m_args.onFollowUp(text, conversation);
}

// Takes the stream the caller made in answer to onFollowUp. Chunks gather in m_followUpBuffer, so
// m_resultBuffer keeps the previous answer until this one is complete.
void AiSuggestionOverlay::onFollowUpStreamUpdate(const FollowUpStreamEvent &event) {
    cancelSubscription();
    m_followUpBuffer.clear();
    m_isFollowUpStreaming = true;
    m_hasError = false;
    m_errorMessage.clear();
    refresh();
    if (!event.stream)
        return;
    QPointer<AiSuggestionOverlay> self = this;
    m_subscribed = event.stream;
    m_subscription = event.stream->listen(
        [self](const QString &chunk) {
            if (!self || self->m_removed)
                return;
            self->m_followUpBuffer += chunk;
            self->refresh();
        },
        [self](std::exception_ptr error) {
            if (!self || self->m_removed)
                return;
            // The partial answer is not added to the conversation and disappears from view; ending
            // the streaming state allows another message to be sent.
            self->m_isFollowUpStreaming = false;
            self->m_hasError = true;
            self->m_errorMessage = errorText(error);
            self->refresh();
        },
        [self] {
            if (!self || self->m_removed)
                return;
            self->m_isFollowUpStreaming = false;
            // The finished answer joins the conversation and also becomes the result, so Edit and
            // Copy now refer to it. An empty answer changes neither.
            if (!self->m_followUpBuffer.isEmpty()) {
                self->m_conversation.append(AiMessage{QStringLiteral("assistant"), self->m_followUpBuffer});
                self->m_resultBuffer = self->m_followUpBuffer;
            }
            self->refresh();
        });
}

void AiSuggestionOverlay::pickLanguage(AiTranslateLanguage language) {
    // Picking the current language again just closes the picker and starts no new request.
    if (m_currentLang == language) {
        m_showLangPicker = false;
        refresh();
        return;
    }
    m_currentLang = language;
    m_showLangPicker = false;
    // The display is brought up to date before the callback, which may hand in a new stream or
    // close the panel.
    refresh();
    if (m_args.onTranslateLanguageChanged)
        m_args.onTranslateLanguageChanged(language);
}

// Closes the panel and then reports. The callback is copied out first, and the local pointer holds
// on to the controller, so neither depends on the overlay during the call. With the panel gone and
// the controller marked as dismissed, onApply may open another one.
void AiSuggestionOverlay::applyWrapper() {
    if (!ready())
        return;
    auto onApply = m_args.onApply;
    std::shared_ptr<AiSuggestionController> controller = m_controller;
    controller->removeEntry();
    controller->m_isDismissed = true;
    m_removed = true;
    cancelSubscription();
    if (onApply)
        onApply();
}

void AiSuggestionOverlay::applyEditedWrapper() {
    auto onApplyEdited = m_args.onApplyEdited;
    // Read while the field still exists. The edited text goes to the caller as an argument,
    // whereas onApply gets none. The button for this appears only while the panel is ready and in
    // editing mode.
    const QString text = m_editField->toPlainText();
    std::shared_ptr<AiSuggestionController> controller = m_controller;
    controller->removeEntry();
    controller->m_isDismissed = true;
    m_removed = true;
    cancelSubscription();
    if (onApplyEdited)
        onApplyEdited(text);
}

void AiSuggestionOverlay::rejectWrapper() {
    // The close button, Reject, Escape and a press outside all end up here; the check makes
    // onReject run once even if two of them coincide.
    if (m_removed)
        return;
    auto onReject = m_args.onReject;
    std::shared_ptr<AiSuggestionController> controller = m_controller;
    controller->removeEntry();
    controller->m_isDismissed = true;
    m_removed = true;
    cancelSubscription();
    if (onReject)
        onReject();
}

// Serves three sources: resizes of the layer, drags on the title bar and presses elsewhere in the
// window. After closing it steps aside, since it stays installed until the deletion.
bool AiSuggestionOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (m_removed)
        return QWidget::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_titleBar) {
        // Other event types pass here too; the pointer is used only after the type has been
        // checked.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            m_dragFrom = mouse->globalPosition().toPoint();
            return true;
        }
        // m_dragFrom doubles as the drag state: it has a value from the press until the release,
        // so plain hovering moves nothing.
        if (event->type() == QEvent::MouseMove && m_dragFrom) {
            const QPoint now = mouse->globalPosition().toPoint();
            m_dragOffset += now - *m_dragFrom;
            m_dragFrom = now;
            place();
            // The offset stays what the placement allows, so a drag past the edge is not stored.
            const QRect unmoved = aiSuggestionPanelRect(parentWidget()->size(), m_anchorInLayer, QPoint());
            // If the unmoved panel already stands at the right limit of 612, a drag of 50 to the
            // right leaves it there and stores 0, so the first step back to the left shows at
            // once.
            m_dragOffset = pos() - unmoved.topLeft();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragFrom.reset();
            return true;
        }
    }
    // A press outside the panel (in this window) closes it and goes on to what lies beneath.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Popups and dialogs are windows of their own and do not count as outside; the panel and
        // its children are excluded as well.
        if (w->window() == window() && !isAncestorOf(w) && w != this) {
            const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
            if (!rect().contains(local))
                QMetaObject::invokeMethod(this, [self = QPointer<AiSuggestionOverlay>(this)] {
                    // The close is queued so that the press is delivered first. The same press may
                    // be seen again on parent widgets and queue several calls; the first one
                    // closes the panel and the rest return early.
                    if (self)
                        self->rejectWrapper();
                }, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
