/*
 * Shows the saved conversations of one vault folder, with a list, the text of the selected
 * conversation, and inline confirmations before deleting one or all of them. The screen is a
 * function of m_state: user actions change that state and then call build(), which throws the old
 * widget tree away and makes a new one. Work on the stored history runs in coroutines over the
 * history service, started through run(). A coroutine may outlive the dialog, so it checks a
 * QPointer after waiting and before it touches a member. Deleting and clearing both end in load(),
 * so the list shown comes from the store again.
 */
#include "views/dialogs/chat_history_viewer_dialog.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_history_view.h"
#include "views/ai/chat/chat_progress_ring.h"
#include "views/ai/chat/chat_ui_language.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Alpha comes first: FF is fully opaque, then red 214, green 69, blue 69. The uses go through
// QColor::fromRgba, which reads the alpha byte as well.
constexpr QRgb kViewerDestructive = 0xFFD64545;

// These texts are functions, not constants, so the current localization is read on each build.
QString vUntitled() { return S::current().dialog_untitled_conversation(); }
QString vCancel() { return S::current().dialog_chat_history_cancel(); }
QString vDelete() { return S::current().dialog_chat_history_delete(); }
QString vClearAll() { return S::current().dialog_clear_all(); }

// A clickable list row. It takes a std::function instead of declaring a signal, so it needs no
// Q_OBJECT in this source file.
class ViewerRow : public QFrame {
public:
    using QFrame::QFrame;
    // May be left empty; the row then ignores clicks.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The release must still be inside the row, so pressing and then dragging off it cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
        // The row is still used after onClick, which can rebuild the whole dialog. This works
        // because build() disposes of the old widgets with deleteLater, not with delete.
        QFrame::mouseReleaseEvent(event);
    }
};

// Makes a borderless text button owned by `parent`. The object name is the handle by which the
// button can be found from outside.
QPushButton *textButton(const QString &label, const QColor &colour, const QString &name, QWidget *parent) {
    auto *b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:2px 6px;}").arg(cssColor(colour)));
    return b;
}

} // namespace

// A null `service` selects the shared instance. A service passed in is not owned here and must
// outlive the dialog and its running tasks.
ChatHistoryViewerDialog::ChatHistoryViewerDialog(QString vaultFolder, std::optional<QString> preselectId, bool,
                                                 AiChatHistoryService *service, QWidget *parent)
    : QWidget(parent), m_vaultFolder(std::move(vaultFolder)), m_preselectId(std::move(preselectId)), m_service(service) {
    setObjectName(QStringLiteral("chatHistoryViewer"));
    setMinimumSize(320, 360);
    resize(760, 520);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // Records the layout the first build uses, so that resizeEvent has something to compare with.
    m_wasNarrow = narrow();
    // Builds before loading, so the dialog has its header and close button while the list is still
    // being read.
    build();
    run(load(), "load");
}

ChatHistoryViewerDialog::~ChatHistoryViewerDialog() = default;

QCoro::Task<void> ChatHistoryViewerDialog::openOver(QWidget *context, QString vaultFolder, std::optional<QString> preselectId) {
    // The builder holds its own copies of the folder and the id, so it does not depend on this
    // coroutine's variables when it is called.
    DialogBuilder builder = [vaultFolder, preselectId](QWidget *parent) -> QWidget * {
        return new ChatHistoryViewerDialog(vaultFolder, preselectId, false, nullptr, parent);
    };
    MovableDialogOptions options;
    auto shown = showMovableDialog(context, std::move(builder), options);
    co_await std::move(shown);
}

AiChatHistoryService &ChatHistoryViewerDialog::service() const {
    return m_service ? *m_service : AiChatHistoryService::instance();
}

// Starts a task nobody awaits. `what` names the action in the label handed on with it, for example
// "[ChatHistoryViewer] delete".
void ChatHistoryViewerDialog::run(QCoro::Task<void> task, const char *what) {
    runDetachedTask(std::move(task), QStringLiteral("[ChatHistoryViewer] ") + QString::fromLatin1(what));
}

// Reads the session list and rebuilds, for the first display and after each deletion. It does not
// set the loading flag, so on a reload the old list stays visible until the new one has arrived.
// Without a vault folder the service is not asked and the list is simply empty.
QCoro::Task<void> ChatHistoryViewerDialog::load() {
    if (m_vaultFolder.isEmpty()) {
        m_state.loading = false;
        m_state.sessions.clear();
        build();
        co_return;
    }
    // The dialog can be closed during the wait, and `this` is then gone. The folder copy lives in
    // the coroutine's frame and outlasts it.
    QPointer<ChatHistoryViewerDialog> self(this);
    const QString folder = m_vaultFolder;
    const QList<Json> entries = co_await service().listSessions(folder);
    if (!self)
        co_return;
    QList<ChatSessionMeta> sessions;
    for (const Json &e : entries)
        sessions.append(ChatSessionMeta::fromJson(e));
    m_state.sessions = std::move(sessions);
    m_state.loading = false;
    build();
    if (m_state.preselectionApplied)
        co_return;
    // The preselection counts once, even when its id is not in the list. Otherwise a reload after
    // a deletion would jump back to it: opened with A, then B viewed and C deleted, the view stays
    // on B.
    m_state.preselectionApplied = true;
    if (!m_preselectId)
        co_return;
    const QString wanted = *m_preselectId;
    const bool listed =
        std::any_of(m_state.sessions.cbegin(), m_state.sessions.cend(), [&](const ChatSessionMeta &m) { return m.id == wanted; });
    if (listed)
        co_await select(wanted);
}

// Opens one conversation in the detail pane. The id is taken by value because the row that
// supplied it is discarded by the build() below, while this coroutine still needs it after the
// wait.
QCoro::Task<void> ChatHistoryViewerDialog::select(QString sessionId) {
    QPointer<ChatHistoryViewerDialog> self(this);
    // The old conversation is dropped before the rebuild, so the pane shows the progress ring and
    // not the previous text under the new selection.
    m_state.selectedId = sessionId;
    m_state.detailLoading = true;
    m_state.selected.reset();
    m_state.detailUnreadable = false;
    build();
    std::optional<Json> stored;
    // A failed read is logged and ends here, so the code below still runs and takes the progress
    // ring down.
    try {
        const QString folder = m_vaultFolder;
        stored = co_await service().loadSession(folder, sessionId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[ChatHistoryViewer] reading conversation %1 failed: %2").arg(sessionId, errorMessage(e));
    }
    if (!self)
        co_return;
    if (stored) {
        // Parsing has its own try block: content that was read but cannot be parsed gets its own
        // message in the pane.
        try {
            m_state.selected = ChatSession::fromJson(*stored);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[ChatHistoryViewer] conversation %1 is unreadable: %2").arg(sessionId, errorMessage(e));
            m_state.detailUnreadable = true;
        }
    }
    m_state.detailLoading = false;
    build();
}

// Deletes first and changes the state afterwards. If the service throws, the lines below are not
// reached, and the row keeps its confirmation and the selection stays.
QCoro::Task<void> ChatHistoryViewerDialog::deleteSession(QString sessionId) {
    QPointer<ChatHistoryViewerDialog> self(this);
    const QString folder = m_vaultFolder;
    co_await service().deleteSession(folder, sessionId);
    if (!self)
        co_return;
    m_state.confirmDeleteId.reset();
    // The open conversation is closed only if it is the one deleted; with nothing selected, the
    // empty optional compares unequal to any id.
    if (m_state.selectedId == sessionId) {
        m_state.selectedId.reset();
        m_state.selected.reset();
        m_state.detailUnreadable = false;
    }
    co_await load();
}

// Same order as deleteSession, but the selection goes in every case, since no conversation is left
// for it to refer to.
QCoro::Task<void> ChatHistoryViewerDialog::clearAll() {
    QPointer<ChatHistoryViewerDialog> self(this);
    const QString folder = m_vaultFolder;
    co_await service().clearAll(folder);
    if (!self)
        co_return;
    m_state.confirmClearAll = false;
    m_state.selectedId.reset();
    m_state.selected.reset();
    m_state.detailUnreadable = false;
    co_await load();
}

// There is one id for the whole list, so asking on a second row takes the question away from the
// first.
void ChatHistoryViewerDialog::askDelete(const QString &sessionId) {
    m_state.confirmDeleteId = sessionId;
    build();
}

void ChatHistoryViewerDialog::cancelDelete() {
    m_state.confirmDeleteId.reset();
    build();
}

void ChatHistoryViewerDialog::askClearAll() {
    m_state.confirmClearAll = true;
    build();
}

void ChatHistoryViewerDialog::cancelClearAll() {
    m_state.confirmClearAll = false;
    build();
}

// Clearing selectedId is what brings the list back in the narrow layout, where build() chooses the
// pane by it.
void ChatHistoryViewerDialog::backToList() {
    m_state.selectedId.reset();
    m_state.selected.reset();
    m_state.detailUnreadable = false;
    build();
}

void ChatHistoryViewerDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Rebuilds only when the layout changes between one and two panes. Other size changes are left
    // to the Qt layouts, which keeps the scroll positions.
    if (narrow() != m_wasNarrow) {
        m_wasNarrow = narrow();
        build();
    }
}

// Replaces all the content from m_state. The old tree is hidden at once, so it takes no room in
// the layout, but it is deleted later because the call often comes from a click on one of its own
// buttons.
void ChatHistoryViewerDialog::build() {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // Must be set before header(), list() and the other helpers run, as they use m_content as the
    // parent of what they create.
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);
    column->addWidget(header());
    if (m_state.confirmClearAll)
        column->addWidget(clearAllBar());
    // Loading is tested before emptiness, so the "no conversations" text does not flash up while
    // the first list is still on its way.
    if (m_state.loading) {
        column->addStretch();
        column->addWidget(new ChatProgressRing(28, 3, palette().color(QPalette::Mid), m_content), 0, Qt::AlignCenter);
        column->addStretch();
    } else if (m_state.sessions.isEmpty()) {
        auto *empty = new QLabel(S::current().dialog_no_saved_conversations_yet(),
                                 m_content);
        empty->setObjectName(QStringLiteral("viewerEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty, 1);
    } else if (narrow()) {
        // The narrow layout has room for one pane: the conversation when one is selected,
        // otherwise the list.
        column->addWidget(m_state.selectedId ? detail() : list(), 1);
    } else {
        auto *split = new QHBoxLayout;
        split->setSpacing(12);
        // List and detail share the width 2 to 3. At 760 pixels, 728 remain inside the margins and
        // 716 after the gap, which gives about 286 and 430.
        split->addWidget(list(), 2);
        split->addWidget(detail(), 3);
        column->addLayout(split, 1);
    }
    m_root->addWidget(m_content);
    // A widget created under a parent that is already visible starts hidden, which is the case on
    // every rebuild of an open dialog.
    m_content->show();
}

QWidget *ChatHistoryViewerDialog::header() {
    auto *bar = new QWidget(m_content);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    // Needed only where the conversation has taken the list's place; in the wide layout both are
    // visible.
    if (narrow() && m_state.selectedId) {
        auto *back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("viewerBack"));
        // Without the icon font, a plain character stands in for the glyph. The font is set under
        // the same condition as the glyph, so the two match.
        back->setText(MaterialIcons::available() ? MaterialIcons::text(0xE5CB) : QStringLiteral("<"));
        if (MaterialIcons::available())
            back->setFont(MaterialIcons::font(18));
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, [this] { backToList(); });
        h->addWidget(back);
    }
    auto *title = new QLabel(S::current().dialog_chat_history(), bar);
    title->setStyleSheet(QStringLiteral("font-size:16px;font-weight:600;"));
    h->addWidget(title, 1);
    if (!m_state.sessions.isEmpty()) {
        QPushButton *clear = textButton(vClearAll(), palette().color(QPalette::Mid), QStringLiteral("viewerClearAll"), bar);
        connect(clear, &QPushButton::clicked, this, [this] { askClearAll(); });
        h->addWidget(clear);
    }
    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("viewerClose"));
    close->setText(MaterialIcons::available() ? MaterialIcons::text(0xE5CD) : QStringLiteral("✕"));
    if (MaterialIcons::available())
        close->setFont(MaterialIcons::font(18));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { DialogRoute::pop(this); });
    h->addWidget(close);
    return bar;
}

// The question shown above the content while confirmClearAll is set. The bar stays up until
// clearAll() has finished or the user cancels.
QWidget *ChatHistoryViewerDialog::clearAllBar() {
    auto *bar = new QFrame(m_content);
    bar->setObjectName(QStringLiteral("viewerClearAllBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto *h = new QHBoxLayout(bar);
    h->addWidget(new QLabel(S::current().dialog_delete_all_chat_history_this(),
                            bar),
                 1);
    QPushButton *cancel = textButton(vCancel(), palette().color(QPalette::Mid), QStringLiteral("viewerClearAllCancel"), bar);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelClearAll(); });
    QPushButton *confirm = textButton(vClearAll(), QColor::fromRgba(kViewerDestructive), QStringLiteral("viewerClearAllConfirm"), bar);
    connect(confirm, &QPushButton::clicked, this, [this] { run(clearAll(), "clear all"); });
    h->addWidget(cancel);
    h->addWidget(confirm);
    return bar;
}

QWidget *ChatHistoryViewerDialog::list() {
    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("viewerList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    const QColor mid = palette().color(QPalette::Mid);
    for (const ChatSessionMeta &entry : std::as_const(m_state.sessions)) {
        auto *row = new ViewerRow(inner);
        row->setObjectName(QStringLiteral("viewerRow:") + entry.id);
        row->setCursor(Qt::PointingHandCursor);
        if (m_state.selectedId == entry.id) {
            row->setAutoFillBackground(true);
            row->setBackgroundRole(QPalette::AlternateBase);
        }
        // The handlers below keep a copy of the id: `entry` refers into m_state.sessions, which a
        // reload replaces.
        const QString id = entry.id;
        row->onClick = [this, id] { run(select(id), "select"); };
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(entry.title.isEmpty() ? vUntitled() : entry.title, row);
        title->setObjectName(QStringLiteral("viewerRowTitle"));
        title->setWordWrap(true);
        // Lets presses on the text go to the row itself, so the whole row acts as one click area.
        // The date label does the same.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->setStyleSheet(QStringLiteral("font-weight:600;"));
        auto *date = new QLabel(dateTimeText(entry.updatedAt.toLocalTime()) + QStringLiteral(" · ") +
                                    AiChatHistoryView::messageCountText(entry.messageCount),
                                row);
        date->setAttribute(Qt::WA_TransparentForMouseEvents);
        date->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(cssColor(mid)));
        texts->addWidget(title);
        texts->addWidget(date);
        h->addLayout(texts, 1);
        // The question replaces the bin button inside the row. Buttons take their own mouse
        // events, so using them does not also select the row.
        if (m_state.confirmDeleteId == entry.id) {
            QPushButton *cancel = textButton(vCancel(), mid, QStringLiteral("viewerRowCancel"), row);
            connect(cancel, &QPushButton::clicked, this, [this] { cancelDelete(); });
            QPushButton *del = textButton(vDelete(), QColor::fromRgba(kViewerDestructive), QStringLiteral("viewerRowDelete"), row);
            connect(del, &QPushButton::clicked, this, [this, id] { run(deleteSession(id), "delete"); });
            h->addWidget(cancel);
            h->addWidget(del);
        } else {
            auto *ask = new QToolButton(row);
            ask->setObjectName(QStringLiteral("viewerRowAskDelete"));
            ask->setAutoRaise(true);
            ask->setText(MaterialIcons::available() ? MaterialIcons::text(0xE872) : QStringLiteral("🗑"));
            if (MaterialIcons::available())
                ask->setFont(MaterialIcons::font(16));
            connect(ask, &QToolButton::clicked, this, [this, id] { askDelete(id); });
            h->addWidget(ask);
        }
        col->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    col->addStretch();
    scroll->setWidget(inner);
    return scroll;
}

QWidget *ChatHistoryViewerDialog::detail() {
    auto *pane = new QScrollArea(m_content);
    pane->setObjectName(QStringLiteral("viewerDetail"));
    pane->setWidgetResizable(true);
    pane->setFrameShape(QFrame::StyledPanel);
    auto *inner = new QWidget(pane);
    auto *col = new QVBoxLayout(inner);
    // The order matters: loading hides everything else, then comes a parsed conversation, then the
    // unreadable notice. What remains, such as nothing selected, gives a blank pane.
    if (m_state.detailLoading) {
        col->addStretch();
        col->addWidget(new ChatProgressRing(22, 2, palette().color(QPalette::Mid), inner), 0, Qt::AlignCenter);
        col->addStretch();
    } else if (m_state.selected) {
        const ChatSession &s = *m_state.selected;
        auto *title = new QLabel(s.title.isEmpty() ? vUntitled() : s.title, inner);
        title->setObjectName(QStringLiteral("viewerDetailTitle"));
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("font-size:15px;font-weight:600;"));
        col->addWidget(title);
        for (const ChatMessage &m : s.messages) {
            // System messages are not shown; every other role except the user's is labelled AI.
            if (m.role == ChatMessageRole::system)
                continue;
            const QString who = m.role == ChatMessageRole::user ? S::current().dialog_you() : QStringLiteral("AI");
            QString text = m.content;
            // A message that failed before any text arrived shows its error instead. Partial text
            // wins over the error.
            if (text.isEmpty() && m.hasError)
                text = m.errorMessage.value_or(QString());
            // Escaping comes before the line breaks are put in; the other way round, the break
            // tags would appear as text. Both values go into one arg() call, so a "%1" inside a
            // message is left as it is.
            const QString html =
                QStringLiteral("<b>%1</b><br>%2").arg(who.toHtmlEscaped(), text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
            auto *bubble = new QLabel(html, inner);
            bubble->setObjectName(QStringLiteral("viewerMessage"));
            bubble->setTextFormat(Qt::RichText);
            bubble->setWordWrap(true);
            bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
            col->addWidget(bubble);
        }
        col->addStretch();
    } else if (m_state.detailUnreadable) {
        auto *l = new QLabel(S::current().dialog_this_conversation_cant_be_read(),
                             inner);
        l->setObjectName(QStringLiteral("viewerUnreadable"));
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l, 1);
    } else {
        col->addStretch();
    }
    pane->setWidget(inner);
    return pane;
}

} // namespace zd
