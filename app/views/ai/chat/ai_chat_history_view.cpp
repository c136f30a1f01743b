/*
 * Shows the saved conversations of a vault and lets the user open, rename, delete or clear them.
 * What is on screen follows from m_state: a handler changes the state and calls build(), which
 * throws the old widgets away and creates new ones. Work on the storage runs in coroutines started
 * through run(), and each checks after its wait that the view still exists before touching it.
 * Renaming and deleting end in load(), which reads the list again, and opening a conversation
 * hands the parsed session to the onPick callback.
 */
#include "views/ai/chat/ai_chat_history_view.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "ui/common/material_icons.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/ai/chat/chat_progress_ring.h"
#include "views/ai/chat/chat_tone_blend.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Written as ARGB with full alpha, which is why it is turned into a colour with QColor::fromRgba.
constexpr QRgb kDestructive = 0xFFD64545;

QString tUntitled() { return S::current().ai_chat_untitled_conversation(); }
QString tCancel() { return S::current().ai_chat_cancel_2(); }
QString tDelete() { return S::current().ai_chat_delete(); }
QString tClearAll() { return S::current().ai_chat_clear_all(); }
QString tClearAllAsk() {
    return S::current().ai_chat_delete_all_chat_history_this();
}
QString tEmpty() {
    return S::current().ai_chat_no_saved_conversations_yet();
}

// One glyph of the icon font, or a short stand-in while the font is missing.
QString glyph(char32_t codePoint, const char *fallback) {
    return MaterialIcons::available() ? MaterialIcons::text(codePoint) : QString::fromUtf8(fallback);
}

QToolButton *iconButton(char32_t codePoint, const char *fallback, const QColor &colour, int size, const QString &name,
                        std::function<void()> action, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph(codePoint, fallback));
    if (MaterialIcons::available())
        b->setFont(MaterialIcons::font(size));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;background:transparent;padding:2px;}").arg(cssColor(colour)));
    // The button is also the context object, so the connection ends with the button and the action
    // is not called after that.
    QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// A row that opens its conversation on a click of its own surface (its buttons take their
// clicks themselves).
class HistoryRow : public QFrame {
public:
    HistoryRow(QColor hover, QWidget *parent) : QFrame(parent), m_hover(hover) {
        // Asks Qt for repaints when the pointer enters or leaves; the fill itself is switched in
        // the enter and leave handlers.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    // May be left empty, and then a click does nothing. row() uses this for the conversation that
    // is already being opened.
    std::function<void()> onClick;

protected:
    void enterEvent(QEnterEvent *) override { paintHover(true); }
    void leaveEvent(QEvent *) override { paintHover(false); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The release must land inside the row, so pressing, dragging off and letting go does not
        // open anything. The callback may rebuild the whole panel, yet the call to the base class
        // afterwards still has a live object, because build() deletes old widgets later and not at
        // once.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        QFrame::mouseReleaseEvent(event);
    }

private:
    // The colour is always written to the palette, but it shows only while autoFillBackground is
    // on, so leaving the row just turns the fill off.
    void paintHover(bool on) {
        QPalette p = palette();
        p.setColor(QPalette::Window, m_hover);
        setPalette(p);
        setAutoFillBackground(on);
        update();
    }
    QColor m_hover;
};

} // namespace

AiChatHistoryView::AiChatHistoryView(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("aiChatHistoryView"));
    // The layout must exist before build(), which adds the content to it and is called again for
    // every state change.
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // Draws the initial state at once, so the panel is not blank while load() waits for the list.
    build();
    run(load(), "load");
}

AiChatHistoryView::~AiChatHistoryView() = default;

QColor AiChatHistoryView::blend(const QColor &base, const QColor &ink, double t) { return chatToneBlend(base, ink, t); }

QString AiChatHistoryView::messageCountText(int count) { return S::current().ai_chat_message_count(count); }

// A service given in the config takes precedence over the shared instance. The view does not own
// either of them.
AiChatHistoryService &AiChatHistoryView::service() const {
    return m_config.service ? *m_config.service : AiChatHistoryService::instance();
}

// Lets button handlers start a coroutine without waiting for it. The short text is added to the
// view's name to label the task.
void AiChatHistoryView::run(QCoro::Task<void> task, const char *what) {
    runDetachedTask(std::move(task), QStringLiteral("[AiChatHistoryView] ") + QString::fromLatin1(what));
}

// Replaces the whole list with what the service returns and redraws. Without a vault it shows the
// empty state instead of leaving the loading ring turning.
QCoro::Task<void> AiChatHistoryView::load() {
    if (!hasVault()) {
        m_state.loading = false;
        m_state.sessions.clear();
        build();
        co_return;
    }
    // The view may be closed during the wait. The pointer is null then, and the coroutine leaves
    // without touching members.
    QPointer<AiChatHistoryView> self(this);
    // A copy in the coroutine frame, so the path stays valid for the service call whatever happens
    // to the config during the wait.
    const QString folder = *m_config.vaultPath;
    const QList<Json> entries = co_await service().listSessions(folder);
    if (!self)
        co_return;
    // The entries are parsed into a local list first, so an exception in fromJson leaves the shown
    // sessions as they were.
    QList<ChatSessionMeta> sessions;
    sessions.reserve(entries.size());
    for (const Json &e : entries)
        sessions.append(ChatSessionMeta::fromJson(e));
    m_state.sessions = std::move(sessions);
    m_state.loading = false;
    build();
}

// Opens a conversation in two steps that can fail separately, reading and parsing. Either failure
// is logged and ends without calling onPick, and the row returns to normal in both cases.
QCoro::Task<void> AiChatHistoryView::pick(QString sessionId) {
    if (!hasVault())
        co_return;
    QPointer<AiChatHistoryView> self(this);
    // Gives the row a progress ring and takes away its click handler, so a second click does not
    // start the same load again.
    m_state.openingId = sessionId;
    build();
    std::optional<Json> stored;
    try {
        const QString folder = *m_config.vaultPath;
        stored = co_await service().loadSession(folder, sessionId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AiChatHistoryView] reading conversation %1 failed: %2").arg(sessionId, errorMessage(e));
    }
    if (!self)
        co_return;
    // Done before the result is looked at, so the ring also goes away when nothing could be read.
    m_state.openingId.reset();
    build();
    if (!stored)
        co_return;
    std::optional<ChatSession> session;
    try {
        session = ChatSession::fromJson(*stored);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AiChatHistoryView] conversation %1 is unreadable: %2").arg(sessionId, errorMessage(e));
    }
    // This is the last step on purpose of order: no member is used after the callback, which is
    // free to replace or close the view.
    if (session && m_config.onPick)
        m_config.onPick(*session);
}

void AiChatHistoryView::startRename(const ChatSessionMeta &entry) {
    // The text is kept in the state and not only in the field, because every build() creates a new
    // field and fills it from here.
    m_state.renameText = entry.title;
    m_state.renamingId = entry.id;
    // Drops an open delete question, so no row is left asking while another is being renamed.
    m_state.confirmDeleteId.reset();
    build();
}

void AiChatHistoryView::cancelRename() {
    m_state.renamingId.reset();
    build();
}

// Closes the field first and saves afterwards. "  Plan  " is saved as "Plan", while a blank text
// just ends the editing and keeps the old title.
QCoro::Task<void> AiChatHistoryView::commitRename(QString sessionId) {
    const QString text = m_state.renameText.trimmed();
    m_state.renamingId.reset();
    build();
    if (!hasVault() || text.isEmpty())
        co_return;
    QPointer<AiChatHistoryView> self(this);
    const QString folder = *m_config.vaultPath;
    const bool renamed = co_await service().renameSession(text, sessionId, folder);
    // If the service reports that nothing was renamed, neither the callback nor the reload runs,
    // and the list keeps showing the old title.
    if (!renamed || !self)
        co_return;
    // Tells the owner about the new title, so a copy of it held elsewhere can follow.
    if (m_config.onTitleChanged)
        m_config.onTitleChanged(sessionId, text);
    co_await load();
}

QCoro::Task<void> AiChatHistoryView::deleteSession(QString sessionId) {
    QPointer<AiChatHistoryView> self(this);
    const QString folder = m_config.vaultPath.value_or(QString());
    co_await service().deleteSession(folder, sessionId);
    if (!self)
        co_return;
    // Reset before load(), whose build() then draws the list without the question.
    m_state.confirmDeleteId.reset();
    co_await load();
}

QCoro::Task<void> AiChatHistoryView::clearAll() {
    QPointer<AiChatHistoryView> self(this);
    const QString folder = m_config.vaultPath.value_or(QString());
    co_await service().clearAll(folder);
    if (!self)
        co_return;
    // Must be false before load() redraws, or the confirmation bar would come back whenever
    // sessions remain in the list.
    m_state.confirmClearAll = false;
    co_await load();
}

void AiChatHistoryView::askDelete(const QString &sessionId) {
    // Only one id is held, so asking about a second conversation withdraws the question on the
    // first.
    m_state.confirmDeleteId = sessionId;
    build();
}

void AiChatHistoryView::cancelDelete() {
    m_state.confirmDeleteId.reset();
    build();
}

void AiChatHistoryView::askClearAll() {
    m_state.confirmClearAll = true;
    build();
}

void AiChatHistoryView::cancelClearAll() {
    m_state.confirmClearAll = false;
    build();
}

// Recreates the content from m_state: a ring while loading, the empty notice without sessions,
// otherwise the list with its clear-all row. Nothing outside m_state survives a rebuild, so
// whatever should stay visible has to be stored there first.
void AiChatHistoryView::build() {
    ++m_buildCount;
    // The old field goes away with the old content. Clearing the pointer keeps eventFilter and the
    // focus step below from using it; renameTile() sets it again if a rename is open.
    m_renameField = nullptr;
    if (m_content) {
        // Hidden at once so that old and new content are not seen together, but deleted later,
        // because build() is often reached from a click or key event of a widget inside this very
        // content.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("historyContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    if (m_state.loading) {
        column->addStretch();
        auto *ring = new ChatProgressRing(22, 2, tone(0.4), m_content);
        column->addWidget(ring, 0, Qt::AlignCenter);
        column->addStretch();
    } else if (m_state.sessions.isEmpty()) {
        column->addWidget(emptyState(), 1);
    } else {
        column->addWidget(clearAllRow());
        if (m_state.confirmClearAll)
            column->addWidget(clearAllConfirmBar());
        column->addWidget(list(), 1);
    }
    m_root->addWidget(m_content);
    m_content->show();
    // Focus is given last, when the new field is in the layout and shown, so the user can type
    // straight away after each rebuild.
    if (m_renameField)
        m_renameField->setFocus(Qt::OtherFocusReason);
}

QWidget *AiChatHistoryView::emptyState() {
    auto *box = new QWidget(m_content);
    box->setObjectName(QStringLiteral("historyEmpty"));
    auto *col = new QVBoxLayout(box);
    // This stretch and the one at the end share the spare height and hold the icon and text in the
    // middle.
    col->addStretch();
    auto *icon = new QLabel(glyph(0xE0BF, ""), box);
    if (MaterialIcons::available())
        icon->setFont(MaterialIcons::font(44));
    icon->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(tone(0.28))));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(tEmpty(), box);
    text->setObjectName(QStringLiteral("historyEmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(tone(0.5))));
    col->addWidget(icon);
    col->addWidget(text);
    col->addStretch();
    return box;
}

QWidget *AiChatHistoryView::miniBtn(const QString &label, const QColor &colour, std::function<void()> action, const QString &name) {
    // Created under m_content, but adding it to a layout moves it to the widget that layout
    // belongs to. It is then deleted together with its row or bar.
    auto *b = new QPushButton(label, m_content);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:2px 6px;font-size:12px;}")
                         .arg(cssColor(colour)));
    connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QWidget *AiChatHistoryView::clearAllRow() {
    auto *rowWidget = new QWidget(m_content);
    auto *h = new QHBoxLayout(rowWidget);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch();
    if (MaterialIcons::available()) {
        auto *sweep = new QLabel(MaterialIcons::text(0xF0FF), rowWidget);
        sweep->setFont(MaterialIcons::font(14));
        sweep->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(tone(0.55))));
        h->addWidget(sweep);
    }
    auto *b = new QPushButton(tClearAll(), rowWidget);
    b->setObjectName(QStringLiteral("historyClearAll"));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;font-size:12px;}").arg(cssColor(tone(0.55))));
    connect(b, &QPushButton::clicked, this, [this] { askClearAll(); });
    h->addWidget(b);
    return rowWidget;
}

// Asks before everything is deleted. Cancel only changes the state, while the confirm button
// starts the deletion, and the bar stays until that has finished.
QWidget *AiChatHistoryView::clearAllConfirmBar() {
    auto *bar = new QFrame(m_content);
    bar->setObjectName(QStringLiteral("historyClearAllBar"));
    // The object name in the selector limits the background and the rounded corners to the bar; a
    // bare rule would apply to the label and buttons inside it too.
    bar->setStyleSheet(QStringLiteral("#historyClearAllBar{background:%1;border-radius:8px;}").arg(cssColor(tone(0.06))));
    auto *col = new QVBoxLayout(bar);
    auto *text = new QLabel(tClearAllAsk(), bar);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(tone(0.75))));
    col->addWidget(text);
    // Created without a parent; addLayout() below hands it and its buttons over to the bar.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(miniBtn(tCancel(), tone(0.6), [this] { cancelClearAll(); }, QStringLiteral("historyClearAllCancel")));
    buttons->addWidget(miniBtn(tClearAll(), QColor::fromRgba(kDestructive), [this] { run(clearAll(), "clear all"); },
                               QStringLiteral("historyClearAllConfirm")));
    col->addLayout(buttons);
    return bar;
}

QWidget *AiChatHistoryView::list() {
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("historyList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the inner widget follow the width of the view. With the horizontal bar switched off,
    // long titles wrap instead of running out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (const ChatSessionMeta &entry : std::as_const(m_state.sessions))
        col->addWidget(m_state.renamingId == entry.id ? renameTile(entry) : row(entry));
    col->addStretch();
    scroll->setWidget(inner);
    return scroll;
}

// Builds one row whose right side depends on the state: a ring while opening, Cancel and Delete
// while asking, otherwise the rename and delete icons. Opening is tested first and wins if both
// apply to the same conversation.
QWidget *AiChatHistoryView::row(const ChatSessionMeta &entry) {
    auto *frame = new HistoryRow(tone(0.05), m_content);
    frame->setObjectName(QStringLiteral("historyRow:") + entry.id);
    const bool opening = m_state.openingId == entry.id;
    // The handlers keep their own copy of the id, since entry refers into m_state.sessions and
    // load() replaces that list.
    const QString id = entry.id;
    if (!opening)
        frame->onClick = [this, id] { run(pick(id), "open conversation"); };
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 6, 4, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(frame);
    title->setObjectName(QStringLiteral("historyRowTitle"));
    title->setWordWrap(true);
    // Limits the title to two line spacings plus 4 pixels, so a spacing of 18 gives at most 40.
    // Longer titles are cut off there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    title->setText(entry.title.isEmpty() ? tUntitled() : entry.title);
    title->setStyleSheet(QStringLiteral("color:%1;font-size:13.5pt;font-weight:600;").arg(cssColor(tone(0.9))));
    // Lets the mouse through to the row, so a click on the title opens the conversation like one
    // beside it. The date label does the same.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stored time is converted to the user's time zone for display only.
    auto *date = new QLabel(dateTimeText(entry.updatedAt.toLocalTime()) + QStringLiteral(" · ") + messageCountText(entry.messageCount),
                            frame);
    date->setObjectName(QStringLiteral("historyRowDate"));
    date->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(cssColor(tone(0.45))));
    date->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(date);
    h->addLayout(texts, 1);
    if (opening) {
        h->addWidget(new ChatProgressRing(16, 2, tone(0.4), frame));
    } else if (m_state.confirmDeleteId == entry.id) {
        h->addWidget(miniBtn(tCancel(), tone(0.55), [this] { cancelDelete(); }, QStringLiteral("historyRowCancel")));
        h->addWidget(miniBtn(tDelete(), QColor::fromRgba(kDestructive), [this, id] { run(deleteSession(id), "delete"); },
                             QStringLiteral("historyRowDelete")));
    } else {
        // Captures the whole entry, because startRename needs the title as well as the id.
        h->addWidget(iconButton(0xE3C9, "✎", tone(0.55), 16, QStringLiteral("historyRowRename"),
                                [this, entry] { startRename(entry); }, frame));
        h->addWidget(iconButton(0xE872, "🗑", tone(0.55), 16, QStringLiteral("historyRowAskDelete"),
                                [this, id] { askDelete(id); }, frame));
    }
    return frame;
}

// Takes the place of the row while its title is edited. Enter and the check button both go to
// commitRename, while Escape and the cross both go to cancelRename.
QWidget *AiChatHistoryView::renameTile(const ChatSessionMeta &entry) {
    auto *frame = new QFrame(m_content);
    frame->setObjectName(QStringLiteral("historyRename:") + entry.id);
    QPalette fill = frame->palette();
    fill.setColor(QPalette::Window, tone(0.06));
    frame->setPalette(fill);
    frame->setAutoFillBackground(true);
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 4, 4, 4);
    auto *field = new QLineEdit(frame);
    field->setObjectName(QStringLiteral("historyRenameField"));
    field->setPlaceholderText(tUntitled());
    // Filled from the state and not from entry.title, so a rebuild in the middle of typing brings
    // back the edited text.
    field->setText(m_state.renameText);
    field->selectAll();
    field->setFrame(false);
    QPalette p = field->palette();
    p.setColor(QPalette::PlaceholderText, tone(0.4));
    p.setColor(QPalette::Text, tone(0.9));
    field->setPalette(p);
    field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;color:%1;}").arg(cssColor(tone(0.9))));
    // textEdited fires for the user's changes only, not for the setText() above. commitRename
    // reads the text from the state, so this line is what carries the typing there.
    connect(field, &QLineEdit::textEdited, this, [this](const QString &t) { m_state.renameText = t; });
    const QString id = entry.id;
    connect(field, &QLineEdit::returnPressed, this, [this, id] { run(commitRename(id), "rename"); });
    // Escape is handled in eventFilter of this view, which recognises the field by the pointer
    // stored next.
    field->installEventFilter(this);
    m_renameField = field;
    h->addWidget(field, 1);
    h->addWidget(iconButton(0xE5CA, "✓", tone(0.7), 16, QStringLiteral("historyRenameConfirm"),
                            [this, id] { run(commitRename(id), "rename"); }, frame));
    h->addWidget(iconButton(0xE5CD, "✕", tone(0.5), 16, QStringLiteral("historyRenameClose"), [this] { cancelRename(); }, frame));
    return frame;
}

// The event type is tested before the cast, since only a key press is a QKeyEvent. Returning true
// ends the handling of Escape here, so it does not travel on to a surrounding widget; other events
// go the normal way.
bool AiChatHistoryView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_renameField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
