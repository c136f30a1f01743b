/*
 * Builds the chat panel as a column of title bar, actions bar, body and input, and keeps it in
 * step with its controller. Controller changes and most switches of state end in rebuild, which
 * compares two text keys: if the same conversation is still shown, syncConversation updates its
 * rows, otherwise the column is taken apart and built again. Message rows, the input and the
 * actions bar are carried over between builds. In a wide panel a history rail lies over the body's
 * right edge, with its width animated or dragged. Escape closes an open rail, through the panel's
 * key handler or an application-wide filter.
 */
#include "views/ai/chat/ai_chat_panel.h"

#include "core/ai/ai_service.h"
#include "l10n/localization_scope.h"
#include "core/overlay/app_toast.h"
#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_actions_bar.h"
#include "views/ai/chat/ai_chat_agent_cards.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_history_view.h"
#include "views/ai/chat/ai_chat_input.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/tag_suggestion_chip.h"
#include "views/ai/chat/template_picker_message.h"
#include "views/ai/chat/user_message_bubble.h"
#include "views/tags/tag_recommendation_strip.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QEasingCurve>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>

namespace zd {

namespace {

// Glyphs of the icon font.
constexpr char32_t kIconSparkle = 0xE65F;   // auto_awesome
constexpr char32_t kIconBolt = 0xEA0B;      // bolt
constexpr char32_t kIconHistory = 0xE889;   // history
constexpr char32_t kIconNewChat = 0xE266;   // add_comment
constexpr char32_t kIconTune = 0xE429;      // tune
constexpr char32_t kIconMinimize = 0xE15B;  // remove
constexpr char32_t kIconClose = 0xE5CD;     // close
constexpr char32_t kIconBack = 0xE5C4;      // arrow_back
constexpr char32_t kIconChevronL = 0xE5CB;  // chevron_left
constexpr char32_t kIconChevronR = 0xE5CC;  // chevron_right
constexpr char32_t kIconSettings = 0xE8B8;  // settings
constexpr char32_t kIconRefresh = 0xE5D5;   // refresh
constexpr char32_t kIconEdit = 0xE745;      // edit_note
constexpr char32_t kIconSummary = 0xF071;   // summarize
constexpr char32_t kIconList = 0xE241;      // format_list_bulleted

// Runs a task to its end from an event handler, logging a failure.
template <typename T> void runLogged(QCoro::Task<T> task, const char *what) {
    // The task and the name are parameters and not captures, because parameters are moved into the
    // coroutine's frame while the lambda object is gone as soon as this call returns. The name is
    // kept as a bare pointer, so pass a string literal.
    [](QCoro::Task<T> t, const char *name) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AiChatPanel]" << name << "failed:" << e.what();
        }
    }(std::move(task), what);
}

AiChatSaveDialog::Chooser &saveChooser() {
    // An empty chooser means that the real file dialog is used.
    static AiChatSaveDialog::Chooser chooser;
    return chooser;
}

QLabel *iconLabel(char32_t icon, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(MaterialIcons::text(icon), parent);
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(color)));
    return label;
}

// A key-down of Escape.
bool isEscapeDown(const QEvent *event) {
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

// Panels alive, newest last: the global Escape handler asks each in turn.
QList<QPointer<AiChatPanel>> &livePanels() {
    static QList<QPointer<AiChatPanel>> panels;
    return panels;
}

// Installed once on the application: a hardware-keyboard handler seen before any widget.
class RailEscapeFilter : public QObject {
public:
    // Does nothing while no application object exists; the next panel made then tries again. Once
    // installed, the filter stays for the life of the process, and further panels share it.
    static void ensure() {
        static RailEscapeFilter *filter = nullptr;
        if (!filter && qApp) {
            filter = new RailEscapeFilter();
            qApp->installEventFilter(filter);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Save dialog seam

QCoro::Task<std::optional<QString>> AiChatSaveDialog::ask(QWidget *parent, Request request) {
    if (saveChooser())
        co_return co_await saveChooser()(parent, request);
    // The dialog deletes itself on closing and can also go with its parent during the wait, so it
    // is held weakly and tested again afterwards.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The extension is expected without a dot: "md" gives the filter "*.md", and the same text
    // serves as the suffix added to a name typed without one.
    dialog->setNameFilter(QStringLiteral("*.") + request.extension);
    dialog->setDefaultSuffix(request.extension);
    dialog->selectFile(request.suggestedName);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

void AiChatSaveDialog::setChooserForTesting(Chooser chooser) { saveChooser() = std::move(chooser); }

// ---------------------------------------------------------------------------------------
// Drag region

DragRegion::DragRegion(std::function<void(QPointF)> onDrag, std::function<void()> onDragEnd, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("aiChatDragRegion"));
    // The region filters itself as well, so its own events and those of the watched buttons take
    // the same path through eventFilter.
    installEventFilter(this);
    setCallbacks(std::move(onDrag), std::move(onDragEnd));
}

// May be called in the middle of a drag. The gesture's state is left alone, so the next move
// simply goes to the new callback. Without a drag callback the arrow cursor shows that the region
// cannot be moved.
void DragRegion::setCallbacks(std::function<void(QPointF)> onDrag, std::function<void()> onDragEnd) {
    m_onDrag = std::move(onDrag);
    m_onDragEnd = std::move(onDragEnd);
    setCursor(m_onDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

// A press only records where it happened. It becomes a drag when pointerMove sees enough distance,
// so a plain click stays a click.
void DragRegion::pointerDown(QPointF global) {
    m_startPosition = global;
    m_lastPosition = global;
    m_dragging = false;
}

void DragRegion::pointerMove(QPointF global) {
    // Moves without a press before them, such as hovering, have no start point and end here.
    if (!m_startPosition || !m_lastPosition)
        return;
    if (!m_dragging) {
        const QPointF d = global - *m_startPosition;
        // Compares squared distances, so the drag begins at 3 pixels: an offset of (2, 2) gives 8
        // and is ignored, (3, 0) gives 9 and starts it.
        if (d.x() * d.x() + d.y() * d.y() < 9)
            return;
        m_dragging = true;
        // The move that crosses the threshold sets the new reference point and reports nothing, so
        // the panel does not jump by the distance already covered.
        m_lastPosition = global;
        return;
    }
    const QPointF delta = global - *m_lastPosition;
    m_lastPosition = global;
    if (m_onDrag)
        m_onDrag(delta);
}

void DragRegion::pointerUp() {
    if (m_dragging && m_onDragEnd)
        m_onDragEnd();
    // The end callback of the rail's strip can rebuild the panel and discard this region. That
    // goes through deleteLater, so the fields can still be reset here.
    reset();
}

void DragRegion::reset() {
    m_startPosition.reset();
    m_lastPosition.reset();
    m_dragging = false;
}

// The region watches its own pointer events and those of the buttons inside it, which take
// the pointer first (the hit passes through to the button and the region both).
bool DragRegion::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton)
            pointerDown(e->globalPosition());
        break;
    }
    case QEvent::MouseMove:
        pointerMove(static_cast<QMouseEvent *>(event)->globalPosition());
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Read before pointerUp, which clears the flag.
            const bool wasDragging = m_dragging;
            pointerUp();
            // A release that ended a drag is no click on the button under it.
            return wasDragging;
        }
        break;
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
        // A lost pointer drops the gesture without calling the end callback.
        reset();
        break;
    default:
        break;
    }
    // Presses and moves are watched but not consumed, so a button beneath still gets its press
    // and, without a drag, its click.
    return false;
}

// ---------------------------------------------------------------------------------------
// Panel

bool RailEscapeFilter::eventFilter(QObject *watched, QEvent *event) {
    // Key events also pass through the window object before they reach a widget; the type test
    // leaves those out.
    if (!isEscapeDown(event) || !watched->isWidgetType())
        return false;
    // Only the first delivery (to the focus widget) counts; Qt re-sends the event to parents.
    if (watched != QApplication::focusWidget() && QApplication::focusWidget())
        return false;
    // The newest panel with an open rail is the one that answers, and the loop ends there, so one
    // press closes at most one rail.
    for (auto it = livePanels().rbegin(); it != livePanels().rend(); ++it) {
        AiChatPanel *panel = *it;
        if (!panel || !panel->railOpen())
            continue;
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == panel || panel->isAncestorOf(focus)))
            return false; // the panel's own key handler closes it
        panel->setRailOpen(false);
        // Consumes the key, so that the widget with the focus outside the panel does not act on
        // the same Escape.
        return true;
    }
    return false;
}

AiChatPanel::AiChatPanel(AiChatPanelConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("aiChatPanel"));
    setAttribute(Qt::WA_NoSystemBackground);
    // The panel's key node: never focused itself, only through what it holds.
    setFocusPolicy(Qt::NoFocus);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_railAnimation = new QVariantAnimation(this);
    m_railAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The rail is animated through a plain number and not through a widget's property, because
    // placeRail derives several geometries from it and the rail's widgets may be replaced while
    // the animation runs.
    connect(m_railAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_railShownWidth = v.toDouble();
        placeRail();
    });
    connect(&AiService::instance(), &AiService::availabilityChanged, this, [this] { rebuild(); });
    livePanels().append(this);
    RailEscapeFilter::ensure();
    // attach only connects the controller, so the first build has to be asked for here.
    attach(m_config.controller);
    rebuild();
}

// The second removal clears entries whose panel is gone and whose pointer is therefore null.
AiChatPanel::~AiChatPanel() {
    livePanels().removeAll(QPointer<AiChatPanel>(this));
    livePanels().removeAll(QPointer<AiChatPanel>());
    disconnect(m_listener);
}

// Leaving early for the same controller keeps a single connection to its changed signal; a second
// one would run the rebuild twice. The caller is the one that rebuilds after a switch.
void AiChatPanel::attach(AiChatController *controller) {
    if (m_attached == controller)
        return;
    disconnect(m_listener);
    m_attached = controller;
    if (controller) {
        m_listener = connect(controller, &AiChatController::changed, this, [this] { onControllerChanged(); });
        connect(controller, &QObject::destroyed, this, [this] { rebuild(); });
    }
}

void AiChatPanel::setConfig(AiChatPanelConfig config) {
    // Compared before the new config is moved in. The callbacks are left out because std::function
    // objects cannot be compared; they are stored in any case, and the button handlers read them
    // from m_config when clicked, so new ones take effect without a rebuild.
    const bool same = config.controller == m_config.controller && config.background == m_config.background &&
                      config.foreground == m_config.foreground && config.wide == m_config.wide &&
                      config.mobile == m_config.mobile;
    m_config = std::move(config);
    attach(m_config.controller);
    if (auto *region = findChild<DragRegion *>())
        region->setCallbacks(m_config.onDrag, m_config.onDragEnd);
    if (!same)
        rebuild();
}

// During a drag the dragged width counts, so that the layout follows the pointer before the
// controller has been told. Without a controller the width is 240.
double AiChatPanel::railWidth() const {
    if (m_dragRailWidth)
        return *m_dragRailWidth;
    return controller() ? controller()->historyRailWidth() : 240;
}

// Without a controller the actions count as collapsed.
bool AiChatPanel::actionsCollapsed() const { return !(controller() && controller()->actionsExpanded()); }

void AiChatPanel::setRailOpen(bool open) {
    if (open == m_railOpen)
        return;
    m_railOpen = open;
    rebuild();
}

void AiChatPanel::openHistory() {
    m_historyOpen = true;
    rebuild();
}

void AiChatPanel::closeHistory() {
    m_historyOpen = false;
    rebuild();
}

// The session is loaded while the history page is still open. The final rebuild then swaps the
// page for the conversation with the loaded messages.
void AiChatPanel::onHistoryPick(const ChatSession &session) {
    if (controller())
        controller()->loadSession(session);
    m_historyOpen = false;
    rebuild();
}

void AiChatPanel::railDragStart() {
    m_railDragging = true;
    m_dragRailWidth = controller() ? controller()->historyRailWidth() : 240;
}

// The rail sits at the right, so dragging its left edge to the left widens it: at width 240 a dx
// of -20 gives 260. Only placeRail runs here; a rebuild on each step would replace the strip that
// is being dragged.
void AiChatPanel::railDragUpdate(double dx) {
    if (!m_railDragging)
        return;
    m_dragRailWidth = std::clamp(railWidth() - dx, kRailMinWidth, kRailMaxWidth);
    m_railShownWidth = *m_dragRailWidth;
    placeRail();
}

void AiChatPanel::railDragEnd() {
    // Copied before the reset, because the width is handed to the controller only after the drag
    // state is cleared. If the controller signals a change at that point, the rebuild already sees
    // a finished drag and reads the width from the controller.
    const std::optional<double> last = m_dragRailWidth;
    m_railDragging = false;
    m_dragRailWidth.reset();
    if (last && controller())
        controller()->setHistoryRailWidth(*last);
    rebuild();
}

void AiChatPanel::onControllerChanged() {
    rebuild();
    scrollToEndSoon();
}

void AiChatPanel::scrollToEndSoon() {
    // Rows inserted just now have not been laid out yet, so the scroll bar's maximum is read in a
    // later turn of the event loop. By then a rebuild may have removed the conversation, hence the
    // test for m_scroll. The animation belongs to the scroll bar and goes with it.
    QTimer::singleShot(0, this, [this] {
        if (!m_scroll)
            return;
        QScrollBar *bar = m_scroll->verticalScrollBar();
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(150);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Returns a button without a parent; the layout it is added to gives it one. If both flags are
// set, active decides the look. The button takes no focus, so a click on it does not pull the
// cursor out of the input.
QToolButton *AiChatPanel::titleBtn(const QString &name, char32_t icon, const QString &tooltip, bool active,
                                   bool prominent) {
    const AiChatTones tones(m_config.background, m_config.foreground);
    auto *button = new QToolButton();
    button->setObjectName(name);
    button->setText(MaterialIcons::text(icon));
    button->setFont(MaterialIcons::font(18));
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(false);
    button->setProperty("active", active);
    button->setProperty("prominent", prominent);
    const QColor strong = getHighContrastInkColor(m_config.background);
    QString css;
    if (active)
        css = QStringLiteral("QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:7px;}")
                  .arg(cssColor(strong), cssColor(tones.activeFill()), cssColor(tones.activeEdge()));
    else if (prominent)
        css = QStringLiteral("QToolButton{color:%1;background:transparent;border:1px solid %2;border-radius:7px;}")
                  .arg(cssColor(strong), cssColor(tones.activeEdge()));
    else
        css = QStringLiteral("QToolButton{color:%1;background:transparent;border:none;border-radius:7px;}"
                             "QToolButton:hover{background:%2;}")
                  .arg(cssColor(tones.iconSecondary()), cssColor(tones.surfaceSunken()));
    button->setStyleSheet(css);
    return button;
}

// Makes one of two bars: the history page gets a back button and a title, the chat gets the status
// mark and its command buttons. Minimise and close follow in both, when the host supplied them.
// What decides the look here has to be part of titleKey too, or rebuild will keep an outdated bar.
QWidget *AiChatPanel::buildTitleBar() {
    const AiChatTones tones(m_config.background, m_config.foreground);
    auto *region = new DragRegion(m_config.onDrag, m_config.onDragEnd, this);
    region->setObjectName(QStringLiteral("aiChatTitleBar"));
    auto *row = new QHBoxLayout(region);
    row->setContentsMargins(12, 8, 8, 6);
    row->setSpacing(4);
    auto watch = [region](QWidget *w) {
        // Labels pass the pointer on to the region by themselves; buttons keep it.
        if (qobject_cast<QToolButton *>(w))
            w->installEventFilter(region);
        return w;
    };
    if (m_historyOpen) {
        QToolButton *back = titleBtn(QStringLiteral("aiChatBack"), kIconBack, S::current().ai_chat_back());
        connect(back, &QToolButton::clicked, this, [this] { closeHistory(); });
        row->addWidget(watch(back));
        auto *title = new QLabel(S::current().ai_chat_chat_history(), region);
        title->setObjectName(QStringLiteral("aiChatTitle"));
        title->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(cssColor(m_config.foreground)));
        row->addWidget(watch(title), 1);
    } else {
        const bool on = AiService::instance().provider() != nullptr;
        QLabel *mark = iconLabel(kIconSparkle, 18, on ? tones.aiStatusOn() : tones.iconSecondary(), region);
        mark->setObjectName(QStringLiteral("aiChatMark"));
        mark->setProperty("aiOn", on);
        mark->setToolTip(S::current().ai_chat_ai_chat());
        row->addWidget(watch(mark));
        auto *title = new QLabel(S::current().ai_chat_ai_chat(), region);
        title->setObjectName(QStringLiteral("aiChatTitle"));
        title->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(cssColor(m_config.foreground)));
        // The title gives up its width first, so a long one cannot force the panel wider or push
        // the buttons out.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(watch(title), 1);

        QToolButton *actions = titleBtn(QStringLiteral("aiChatActions"), kIconBolt,
                                        S::current().ai_chat_actions(), !actionsCollapsed());
        // The controller may signal the change and cause a rebuild itself. The explicit one covers
        // the case without a controller or signal, and is cheap when the keys have not changed.
        connect(actions, &QToolButton::clicked, this, [this] {
            if (controller())
                controller()->setActionsExpanded(!controller()->actionsExpanded());
            rebuild();
        });
        row->addWidget(watch(actions));
        // A wide panel offers the history in its rail, so the button for the separate page appears
        // in narrow ones.
        if (!m_config.wide) {
            QToolButton *history = titleBtn(QStringLiteral("aiChatHistory"), kIconHistory,
                                            S::current().ai_chat_chat_history());
            connect(history, &QToolButton::clicked, this, [this] { openHistory(); });
            row->addWidget(watch(history));
        }
        // With no messages the chat is already new, so there is nothing for this button to do.
        if (controller() && !controller()->messages().isEmpty()) {
            QToolButton *newChat =
                titleBtn(QStringLiteral("aiChatNewChat"), kIconNewChat,
                         S::current().ai_chat_new_chat_current_one_saved(),
                         false, true);
            connect(newChat, &QToolButton::clicked, this, [this] {
                if (controller())
                    controller()->startNewSession();
                rebuild();
            });
            row->addWidget(watch(newChat));
        }
        QToolButton *prefs = titleBtn(QStringLiteral("aiChatPreferences"), kIconTune,
                                      S::current().ai_chat_ai_preferences());
        connect(prefs, &QToolButton::clicked, this, [this, prefs] { showAiPreferences(prefs); });
        row->addWidget(watch(prefs));
    }
    if (m_config.onMinimize) {
        QToolButton *minimize = titleBtn(QStringLiteral("aiChatMinimize"), kIconMinimize,
                                         S::current().ai_chat_minimize());
        connect(minimize, &QToolButton::clicked, this, [this] {
            // Tested again at the click, because setConfig may have replaced the callbacks since
            // the bar was built.
            if (m_config.onMinimize)
                m_config.onMinimize();
        });
        row->addWidget(watch(minimize));
    }
    if (m_config.onClose) {
        QToolButton *close = titleBtn(QStringLiteral("aiChatClose"), kIconClose, S::current().ai_chat_close());
        connect(close, &QToolButton::clicked, this, [this] {
            if (m_config.onClose)
                m_config.onClose();
        });
        row->addWidget(watch(close));
    }
    return region;
}

// Joins the values that shape the title bar. The flags print as single digits in a fixed order, so
// they need no separators: a wide chat with no messages, collapsed actions, a provider and both
// window buttons starts with 0101111, followed by the two colours.
QString AiChatPanel::titleKey() const {
    QString key;
    QTextStream(&key) << m_historyOpen << m_config.wide << (controller() && !controller()->messages().isEmpty())
                      << actionsCollapsed() << (AiService::instance().provider() != nullptr) << bool(m_config.onClose)
                      << bool(m_config.onMinimize) << m_config.foreground.rgba() << '|' << m_config.background.rgba();
    return key;
}

// Holds what calls for a new body, not what the rows show. It records whether there are messages
// but not how many, so a growing conversation keeps its key and goes through syncConversation.
QString AiChatPanel::bodyKey() const {
    QString key;
    const bool messages = controller() && !controller()->messages().isEmpty();
    QTextStream(&key) << quintptr(controller()) << '|' << m_historyOpen << m_config.wide << m_railOpen << messages
                      << m_config.mobile << m_config.foreground.rgba() << '|' << m_config.background.rgba();
    // Added for the empty states alone, so opening another note does not rebuild a running
    // conversation.
    if (!messages && controller()) {
        // What the empty states depend on.
        const AiChatHost &host = controller()->host();
        QTextStream(&key) << '|' << AiService::instance().availability() << AiService::instance().config().enabled
                          << controller()->toolCallingEnabled() << host.offers(AiChatHost::Offer::openAiSettings)
                          << host.noteId();
    }
    return key;
}

// Has a short path for an unchanged conversation and a full one for the rest. The short path needs
// m_scroll, so the empty states and the history page are built anew on each call, even with equal
// keys.
void AiChatPanel::rebuild() {
    const QString title = titleKey();
    const QString body = bodyKey();
    if (m_body && m_scroll && body == m_bodyKey && title == m_titleKey) {
        // The same conversation view: only its rows follow the controller.
        syncConversation();
        if (m_actionsBar && !m_historyOpen)
            ensureActionsBar();
        return;
    }
    // Stored before building, so that the keys describe the state this build began with.
    m_titleKey = title;
    m_bodyKey = body;
    if (m_rowsController != controller()) {
        // Rows carry callbacks bound to their controller.
        for (const RowCache &row : std::as_const(m_rows))
            if (row.widget)
                row.widget->deleteLater();
        m_rows.clear();
        m_rowsController = controller();
    }
    // Kept rows leave the old build alive; the new one takes them back.
    for (const RowCache &row : std::as_const(m_rows))
        if (row.widget) {
            row.widget->hide();
            row.widget->setParent(nullptr);
        }
    m_order.clear();
    // Drop the previous build; the input and the actions bar keep their state across builds.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            if (w != m_input && w != m_actionsBar) {
                // Out of the tree at once (a button of it may be what asked for the rebuild).
                w->setParent(nullptr);
                w->deleteLater();
            }
        }
        delete item;
    }
    // The old widgets may live until the event loop turns. With these pointers cleared, a late
    // animation step or resize finds nothing in placeRail and does not touch them.
    m_scroll = nullptr;
    m_list = nullptr;
    m_listLayout = nullptr;
    m_railColumn = nullptr;
    m_bodyStack = nullptr;

    m_titleBar = buildTitleBar();
    m_layout->addWidget(m_titleBar);
    // On the history page or without a controller, the actions bar and the input stay hidden
    // outside the layout and return with the next build that needs them. The order of the
    // addWidget calls is the order from top to bottom, and the body takes the spare height.
    if (!m_historyOpen && controller()) {
        ensureActionsBar();
        m_layout->addWidget(m_actionsBar);
        m_actionsBar->show();
    }
    m_titleBar->show();
    m_body = buildBody();
    m_layout->addWidget(m_body, 1);
    m_body->show();
    if (!m_historyOpen && controller()) {
        ensureInput();
        m_layout->addWidget(m_input);
        m_input->show();
    }
    if (!m_scroll) {
        // No conversation shown: rows kept for it are no longer needed.
        for (const RowCache &row : std::as_const(m_rows))
            if (row.widget)
                row.widget->deleteLater();
        m_rows.clear();
    }
}

// Called from rebuild when there is a controller. The input is reused as long as colours and
// device form match, so typed text survives a rebuild; another controller is passed to the
// existing input.
void AiChatPanel::ensureInput() {
    auto *input = static_cast<AiChatInput *>(m_input);
    const QString key = m_config.foreground.name(QColor::HexArgb) + m_config.background.name(QColor::HexArgb) +
                        (m_config.mobile ? QLatin1Char('m') : QLatin1Char('d'));
    if (input && m_inputKey != key) {
        // The input takes its colours when made.
        delete input;
        input = nullptr;
    }
    if (!input) {
        input = new AiChatInput(controller(), m_config.foreground, m_config.background, m_config.mobile, this);
        input->setObjectName(QStringLiteral("aiChatInput"));
        m_inputKey = key;
        m_input = input;
    } else if (input->controller() != controller()) {
        input->setController(controller());
    }
}

// Needs a controller and reads it without a test. Both calls in rebuild ensure that: the full
// build checks for one, and the short path is reached with a conversation, whose key contains the
// controller.
void AiChatPanel::ensureActionsBar() {
    auto *bar = static_cast<AiChatActionsBar *>(m_actionsBar);
    const QString key = m_config.foreground.name(QColor::HexArgb) + m_config.background.name(QColor::HexArgb);
    // Does not happen on the short path, since the colours are part of the keys compared there. A
    // bar that sits in the layout is therefore not deleted.
    if (bar && m_actionsBarKey != key) {
        delete bar;
        bar = nullptr;
    }
    const QPointer<AiChatController> guard(controller());
    if (!bar) {
        bar = new AiChatActionsBar(
            controller(), m_config.foreground, m_config.background, actionsCollapsed(),
            [guard] {
                if (guard)
                    guard->showTemplatePicker();
            },
            controller()->templateMode(), this);
        bar->setObjectName(QStringLiteral("aiChatActionsBar"));
        m_actionsBarKey = key;
        m_actionsBar = bar;
        return;
    }
    bar->setController(controller());
    bar->setCollapsed(actionsCollapsed());
    bar->setTemplateMode(controller()->templateMode());
}

// Picks the body: the history page when open, otherwise the conversation or, without messages or a
// controller, an empty state. The last two get the rail around them in a wide panel; the history
// page does not need it.
QWidget *AiChatPanel::buildBody() {
    if (m_historyOpen) {
        auto *fill = new QWidget(this);
        fill->setObjectName(QStringLiteral("aiChatHistoryBody"));
        auto *layout = new QVBoxLayout(fill);
        layout->setContentsMargins(0, 0, 0, 0);
        if (QWidget *history = buildHistoryView(fill))
            layout->addWidget(history);
        return fill;
    }
    QWidget *content =
        controller() && !controller()->messages().isEmpty() ? buildConversation() : buildEmptyState();
    return wrapWithRail(content);
}

// Serves both the full history page and the rail. The callbacks hold weak pointers, so a pick or a
// renamed title that arrives after the panel or the controller has gone does nothing.
QWidget *AiChatPanel::buildHistoryView(QWidget *parent) {
    AiChatHistoryView::Config config;
    config.base = m_config.background;
    config.ink = m_config.foreground;
    // The host is asked whether it offers the path before it is read; otherwise the view's own
    // default stays.
    if (controller() && controller()->host().offers(AiChatHost::Offer::vaultPath))
        config.vaultPath = controller()->host().vaultPath();
    const QPointer<AiChatPanel> self(this);
    config.onPick = [self](const ChatSession &session) {
        if (self)
            self->onHistoryPick(session);
    };
    const QPointer<AiChatController> guard(controller());
    config.onTitleChanged = [guard](const QString &sessionId, const QString &title) {
        if (guard)
            guard->applyCustomTitleIfActive(sessionId, title);
    };
    config.service = m_historyService;
    return new AiChatHistoryView(std::move(config), parent);
}

QWidget *AiChatPanel::buildConversation() {
    m_scroll = new QScrollArea();
    m_scroll->setObjectName(QStringLiteral("aiChatConversation"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget();
    m_list->setObjectName(QStringLiteral("aiChatMessageList"));
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 8, 12, 8);
    m_listLayout->setSpacing(8);
    // The stretch is added first and rows are inserted by index in front of it. It stays last,
    // keeps a short conversation at the top, and makes a message's index equal to its place in the
    // layout.
    m_listLayout->addStretch(1);
    // The list is new and empty, so no row may count as already in place when syncConversation
    // runs.
    m_order.clear();
    syncConversation();
    m_scroll->setWidget(m_list);
    return m_scroll;
}

// Brings the rows in line with the controller's messages while moving as few as possible. With
// rows a, b, c and messages a, b, d, e the first two stay, c is taken out, and d and e are
// inserted at 2 and 3. Kept rows are still checked, since their content may have changed.
void AiChatPanel::syncConversation() {
    if (!m_listLayout || !controller())
        return;
    const QList<ChatMessage> &messages = controller()->messages();
    // Rows up to the first message that differs stay in place; the rest is laid out again.
    int keep = 0;
    while (keep < m_order.size() && keep < messages.size() && m_order[keep] == messages[keep].id)
        ++keep;
    // Goes backwards so that removing one row does not shift the indexes of those still to be
    // removed. The widgets are hidden but not deleted, because a row further down may be used
    // again at another index.
    for (int i = int(m_order.size()) - 1; i >= keep; --i) {
        if (QLayoutItem *item = m_listLayout->takeAt(i)) {
            if (item->widget())
                item->widget()->hide();
            delete item;
        }
    }
    m_order.resize(keep);
    // Collects the ids served in this pass. The row builders use it to hand out a cached widget
    // once, and the cleanup at the end uses it to find rows without a message.
    m_reused.clear();
    for (int i = 0; i < messages.size(); ++i) {
        QWidget *row = buildMessageRow(messages[i], i);
        if (i < keep) {
            QLayoutItem *at = m_listLayout->itemAt(i);
            // The same widget came back, perhaps with new content set on it. Leaving it in the
            // layout avoids flicker and keeps a text selection.
            if (at && at->widget() == row)
                continue;
            // The builder returned a different widget for this message, so the old one gives up
            // its place first and the index stays right.
            if (QLayoutItem *old = m_listLayout->takeAt(i)) {
                if (old->widget())
                    old->widget()->hide();
                delete old;
            }
            m_listLayout->insertWidget(i, row);
        } else {
            m_listLayout->insertWidget(i, row);
            m_order.append(messages[i].id);
        }
        row->show();
    }
    // Removes the rows of messages that are gone. The iterator comes from erase, since the erased
    // one is no longer valid.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!m_reused.contains(it.key())) {
            if (it->widget)
                it->widget->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns the widget for one message: a cached one if nothing it shows has changed, otherwise a
// new one chosen first by message type and then by role. Plain assistant replies go to
// buildAssistantRow, which does its own caching because a bubble can be updated in place while the
// other rows are replaced.
QWidget *AiChatPanel::buildMessageRow(const ChatMessage &message, int index) {
    const AiChatTones tones(m_config.background, m_config.foreground);
    AiChatController *c = controller();
    const QPointer<AiChatController> guard(c);
    const QColor fg = m_config.foreground;
    const QColor bg = m_config.background;
    // Returns an empty function when there is nothing to undo, so a card can tell from the
    // callback itself whether undo is available. The inner function tests the controller again, as
    // the click may come much later.
    auto undo = [guard]() -> std::function<void()> {
        if (!guard || !guard->canUndoAction())
            return {};
        return [guard] {
            if (guard)
                runLogged(guard->undoLastAction(), "undo");
        };
    };
    auto openNote = [guard]() -> std::function<void(const QString &)> {
        if (!guard || !guard->host().offers(AiChatHost::Offer::openNote))
            return {};
        return [guard](const QString &id) {
            if (guard && guard->host().offers(AiChatHost::Offer::openNote))
                guard->host().openNote(id);
        };
    };
    const bool undoable = c && c->canUndoAction();
    // Tool calls, approvals and tool results also come with the assistant role but are shown as
    // cards, so they must not be treated as replies.
    const bool isReply = message.role == ChatMessageRole::assistant &&
                         message.messageType != ChatMessageType::toolCall &&
                         message.messageType != ChatMessageType::actionApproval &&
                         message.messageType != ChatMessageType::toolResult;
    // A row whose message did not change since the last build is kept as it is.
    const QString signature = QString::number(int(message.messageType)) + QLatin1Char('|') +
                              QString::number(int(message.role)) + QLatin1Char('|') +
                              QString::number(int(message.hasError)) + QString::number(int(undoable)) +
                              QString::number(message.approvalAnswer ? int(*message.approvalAnswer) : -1) +
                              QLatin1Char('|') + message.content;
    if (!isReply && !m_reused.contains(message.id)) {
        // A bubble under this id means the message was a reply before; it cannot serve as a card,
        // so a new row is made.
        if (auto it = m_rows.find(message.id); it != m_rows.end() && it->widget && it->signature == signature &&
                                               !qobject_cast<AssistantMessageBubble *>(it->widget)) {
            m_reused.insert(message.id);
            // The name carries the row's index, which can change while the widget stays the same.
            it->widget->setObjectName(QStringLiteral("aiChatRow%1").arg(index));
            return it->widget;
        }
    }
    QWidget *row = nullptr;
    switch (message.messageType) {
    case ChatMessageType::templatePicker:
        row = new TemplatePickerMessage(fg, bg, [guard](const AiTemplate &tpl) {
            if (guard)
                runLogged(guard->applyTemplate(tpl), "applying a template");
        });
        break;
    case ChatMessageType::toolCall:
        // A call with a list of planned steps gets a preview of them; without one its text is
        // shown.
        if (message.toolPlanCalls && !message.toolPlanCalls->isEmpty())
            row = new PlanPreviewCard(*message.toolPlanCalls, fg, bg);
        else
            row = new ToolMessageBubble(message.content, true, {}, fg, bg);
        break;
    case ChatMessageType::actionApproval:
        // The given answer is passed in too, so a card rebuilt after the decision shows the
        // outcome and does not ask again.
        row = new ActionConfirmCard(
            message.content, ActionSafety::confirmation,
            [guard] {
                if (guard)
                    guard->resolvePendingApproval(true);
            },
            [guard] {
                if (guard)
                    guard->resolvePendingApproval(false);
            },
            bg, fg, message.approvalAnswer);
        break;
    case ChatMessageType::toolResult:
        // Structured data gets the full card, with undo and a link to the note where they are
        // available. A result with text alone gets a simple line marked as success or failure.
        if (message.toolResultData)
            row = new ActionResultCard(*message.toolResultData, fg, bg, undo(), openNote());
        else
            row = new ToolMessageBubble(message.content, !message.hasError, undo(), fg, bg);
        break;
    default:
        break;
    }
    if (!row) {
        if (message.role == ChatMessageRole::user) {
            row = new UserMessageBubble(message, fg, bg);
        } else if (message.role == ChatMessageRole::system) {
            if (message.content.isEmpty()) {
                // An empty system message still needs a widget, because syncConversation relies on
                // one layout item for each message. This one takes no room of its own.
                row = new QWidget();
                row->setFixedSize(0, 0);
            } else {
                auto *line = new QLabel(message.content);
                line->setWordWrap(true);
                // Shown literally, so that text resembling markup is not interpreted by the label.
                line->setTextFormat(Qt::PlainText);
                line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                line->setStyleSheet(QStringLiteral("color:%1;font-style:italic;").arg(cssColor(tones.textSecondary())));
                row = line;
            }
        } else {
            row = buildAssistantRow(message);
        }
    }
    row->setObjectName(QStringLiteral("aiChatRow%1").arg(index));
    row->setProperty("messageId", message.id);
    if (!isReply && !m_reused.contains(message.id)) {
        // The replaced row may still sit in the layout at this moment. Deleting it later gives
        // syncConversation time to take it out.
        if (auto it = m_rows.find(message.id); it != m_rows.end() && it->widget)
            it->widget->deleteLater();
        m_rows.insert(message.id, RowCache{row, signature});
        m_reused.insert(message.id);
    }
    return row;
}

// Gathers what a reply's bubble offers: commands, suggestions for title and tags, and related
// notes. It then updates the bubble already shown for this message or makes a new one. The
// callbacks hold the controller weakly and the message's id by value, so they do not depend on the
// message object given here.
QWidget *AiChatPanel::buildAssistantRow(const ChatMessage &message) {
    AiChatController *c = controller();
    const QPointer<AiChatController> guard(c);
    const AiChatReplyCommands commands = replyCommandsFor(message);
    AssistantBubbleInputs in;
    in.foreground = m_config.foreground;
    in.background = m_config.background;
    in.mobile = m_config.mobile;
    in.onInsert = commands.onInsert;
    in.onReplace = commands.onReplace;
    in.canReplace = commands.canReplace;
    in.onCopy = commands.onCopy;
    in.onNewNote = commands.onNewNote;
    in.onAppend = commands.onAppend;
    in.onWord = commands.onWord;
    in.onApplyTemplate = commands.onApplyTemplate;
    in.onReminder = commands.onReminder;
    const QString id = message.id;
    if (c) {
        in.titleSuggestions = c->suggestions().getPendingTitleSuggestions(id);
        if (in.titleSuggestions)
            in.onApplyTitle = [guard, id](const QString &title) {
                if (!guard)
                    return;
                guard->suggestions().applyTitleFromChat(title);
                // Recorded on the message after the title is applied, so that the bubble can show
                // the reply as used.
                guard->markMessageAdopted(id, QStringLiteral("title"));
                SnackBarDescription snack;
                snack.content = S::current().ai_chat_title_updated_to(title);
                snack.durationMs = 2000;
                AppToast::instance().showLegacySnackBar(snack);
            };
        if (const auto tags = c->suggestions().getPendingTagRecommendations(id)) {
            QList<TagRecommendationView> views;
            for (const TagRecommendation &r : *tags) {
                TagRecommendationView v;
                v.tagId = r.tagId;
                // A suggested name marks a tag that does not exist yet and serves as its label; an
                // existing tag is labelled with its id.
                v.label = r.suggestedName.value_or(r.tagId);
                v.confidence = r.confidence;
                if (!r.reasons.isEmpty())
                    v.reason = r.reasons.constFirst();
                v.isNew = r.suggestedName.has_value();
                v.source = r.source;
                views << v;
            }
            in.tagSuggestions = views;
            // The chip is made through a callback, so the bubble can lay out tag suggestions
            // without knowing the widget used for them.
            in.tagSuggestionChip = [](const TagRecommendationView &view, int percent, const QColor &text,
                                      const QColor &muted, std::function<void()> onConfirm,
                                      std::function<void()> onReject) -> QWidget * {
                return new TagSuggestionChip(view, percent, text, muted, std::move(onConfirm), std::move(onReject));
            };
            in.onAcceptTag = [guard, id](const QString &tagId) {
                if (!guard)
                    return;
                guard->suggestions().confirmTagFromChat(id, tagId);
                SnackBarDescription snack;
                snack.content = S::current().ai_chat_added_tag(tagId);
                snack.durationMs = 1000;
                AppToast::instance().showLegacySnackBar(snack);
            };
            in.onRejectTag = [guard, id](const QString &tagId) {
                if (guard)
                    guard->suggestions().rejectTagFromChat(id, tagId);
            };
        }
        in.relatedNotes = message.relatedNotesData;
        if (in.relatedNotes)
            in.onOpenNote = [guard](const QString &noteId) {
                if (guard && guard->host().offers(AiChatHost::Offer::openNote))
                    guard->host().openNote(noteId);
            };
    }
    // What the bubble shows; an unchanged one is left alone.
    QString signature;
    // Callbacks enter as present or absent, since functions cannot be compared. Missing tags or
    // notes count as -1, apart from an empty list with 0. The title suggestions are joined with a
    // control character that is unlikely in a title, so different lists do not give the same text.
    QTextStream(&signature) << message.isStreaming << message.hasError << message.adopted
                            << message.adoptionKind.value_or(QString()) << '|' << message.errorMessage.value_or(QString())
                            << '|' << bool(in.onReplace) << bool(in.onNewNote) << bool(in.onAppend) << bool(in.onWord)
                            << bool(in.onApplyTemplate) << bool(in.onReminder)
                            << (in.titleSuggestions ? in.titleSuggestions->join(QLatin1Char('\x1f')) : QString()) << '|'
                            << (in.tagSuggestions ? in.tagSuggestions->size() : -1) << '|'
                            << (in.relatedNotes ? in.relatedNotes->size() : -1) << '|' << message.content;
    // A streaming reply keeps its bubble from one build to the next.
    if (auto it = m_rows.find(id); it != m_rows.end() && !m_reused.contains(id) &&
                                   qobject_cast<AssistantMessageBubble *>(it->widget)) {
        auto *bubble = static_cast<AssistantMessageBubble *>(it->widget.data());
        m_reused.insert(id);
        // Streaming changes the content again and again. Setting the message on the same bubble
        // keeps the widget in place, and an equal signature spares even that work.
        if (it->signature != signature) {
            bubble->setMessage(message, in);
            it->signature = signature;
        }
        return bubble;
    }
    auto *bubble = new AssistantMessageBubble(message, in);
    if (!m_reused.contains(id)) {
        m_rows.insert(id, RowCache{bubble, signature});
        m_reused.insert(id);
    }
    return bubble;
}

// Puts the body in a stack with the rail above it. Only the body is in the layout; the rail is
// placed by hand in placeRail and covers the body's right part, so opening it does not reflow the
// conversation. A narrow panel gets the body back unchanged.
QWidget *AiChatPanel::wrapWithRail(QWidget *body) {
    if (!m_config.wide)
        return body;
    m_bodyStack = new QWidget(this);
    m_bodyStack->setObjectName(QStringLiteral("aiChatBodyStack"));
    body->setParent(m_bodyStack);
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("aiChatBodyContent") : body->objectName());
    auto *fill = new QVBoxLayout(m_bodyStack);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(body);

    const AiChatTones tones(m_config.background, m_config.foreground);
    m_railColumn = new QWidget(m_bodyStack);
    m_railColumn->setObjectName(QStringLiteral("aiChatRail"));
    m_railColumn->setProperty("open", m_railOpen);
    // Closed, the rail is a slim column filled by one button that opens it. Open, it holds a
    // header, the history view and a strip for resizing.
    if (!m_railOpen) {
        auto *handle = new QToolButton(m_railColumn);
        handle->setObjectName(QStringLiteral("aiChatRailHandle"));
        handle->setText(MaterialIcons::text(kIconChevronL));
        handle->setFont(MaterialIcons::font(16));
        handle->setToolTip(S::current().ai_chat_show_chat_history());
        handle->setFocusPolicy(Qt::NoFocus);
        handle->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:%2;border:none;padding-top:6px;}")
                                  .arg(cssColor(tones.iconSecondary()), cssColor(tones.surfaceSunken())));
        handle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *l = new QVBoxLayout(m_railColumn);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(handle);
        connect(handle, &QToolButton::clicked, this, [this] { setRailOpen(true); });
    } else {
        auto *inner = new QWidget();
        auto *l = new QVBoxLayout(inner);
        l->setContentsMargins(8, 6, 4, 4);
        auto *header = new QHBoxLayout();
        auto *label = new QLabel(S::current().ai_chat_chat_history(), inner);
        label->setStyleSheet(QStringLiteral("color:%1;font-weight:600;").arg(cssColor(m_config.foreground)));
        header->addWidget(label, 1);
        QToolButton *hide = titleBtn(QStringLiteral("aiChatRailHide"), kIconChevronR,
                                     S::current().ai_chat_hide_chat_history());
        connect(hide, &QToolButton::clicked, this, [this] { setRailOpen(false); });
        header->addWidget(hide);
        l->addLayout(header);
        if (QWidget *history = buildHistoryView(inner))
            l->addWidget(history, 1);
        else
            l->addStretch(1);
        FrostedPanelOptions options;
        options.borderRadius = 12;
        auto *panel = FrostedPanel::level(FrostStyle::floating, inner, m_config.foreground, m_config.background,
                                          options, m_railColumn);
        panel->setObjectName(QStringLiteral("aiChatRailPanel"));
        // The resize strip along the left edge: horizontal drags resize the rail.
        auto *strip = new DragRegion(
            [this](QPointF d) {
                // A drag region reports no start of its own, so the first movement starts the
                // rail's drag.
                if (!m_railDragging)
                    railDragStart();
                railDragUpdate(d.x());
            },
            [this] { railDragEnd(); }, m_railColumn);
        strip->setObjectName(QStringLiteral("aiChatRailResize"));
        strip->setCursor(Qt::SizeHorCursor);
        strip->setProperty("zdRailPanel", QVariant::fromValue<QObject *>(panel));
    }
    // The rail's widgets are new after each build, but m_railShownWidth is kept, so the animation
    // goes on from the width last shown. During a drag, or when the target is already reached, the
    // width is set at once.
    const double target = m_railOpen ? railWidth() : kRailClosedWidth;
    if (m_railDragging || qFuzzyCompare(target, m_railShownWidth)) {
        m_railShownWidth = target;
    } else {
        // An animation still running towards the other state is stopped first. Its last value is
        // the new start, so a quick open and close turns round without a jump.
        m_railAnimation->stop();
        m_railAnimation->setDuration(180);
        m_railAnimation->setStartValue(m_railShownWidth);
        m_railAnimation->setEndValue(target);
        m_railAnimation->start();
    }
    m_bodyStack->installEventFilter(this);
    placeRail();
    return m_bodyStack;
}

// Lays out the rail from m_railShownWidth and may be called at any time. In a stack 520 wide with
// 60 of 240 pixels shown, the column starts at 460 and the panel at -180 inside it, so its right
// 60 pixels are visible. The resize strip shares the panel's left edge and comes into view when
// the rail is fully open.
void AiChatPanel::placeRail() {
    if (!m_bodyStack || !m_railColumn)
        return;
    const int h = m_bodyStack->height();
    const int shown = qRound(m_railShownWidth);
    m_railColumn->setGeometry(m_bodyStack->width() - shown, 0, shown, h);
    // The body was added to the same parent and would otherwise be able to cover the rail.
    m_railColumn->raise();
    if (auto *panel = m_railColumn->findChild<FrostedPanel *>(QStringLiteral("aiChatRailPanel"))) {
        // Laid out at its full width and aligned right, so it slides in while the column grows.
        const int full = qRound(railWidth());
        panel->setGeometry(shown - full, 0, full, h);
        if (auto *strip = m_railColumn->findChild<DragRegion *>(QStringLiteral("aiChatRailResize"))) {
            strip->setGeometry(shown - full, 0, 8, h);
            strip->raise();
        }
    }
}

void AiChatPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeRail();
}

bool AiChatPanel::eventFilter(QObject *watched, QEvent *event) {
    // The stack's height also changes without the panel's, for example when the input or the
    // actions bar grows, so the panel's own resize event is not enough.
    if (watched == m_bodyStack && event->type() == QEvent::Resize)
        placeRail();
    return QWidget::eventFilter(watched, event);
}

// Availability decides here, while buildAiOffState tells a missing setup from a feature that is
// switched off.
QWidget *AiChatPanel::buildEmptyState() {
    if (AiService::instance().availability())
        return buildReadyEmptyState();
    return buildAiOffState();
}

namespace {

// Makes the shared frame of both empty states and returns the layout through layoutOut, which must
// not be null. It begins with a stretch and has none at the end: the caller adds its own widgets
// and then the closing stretch that centres the whole. The scroll area keeps the text reachable in
// a low panel.
QWidget *emptyColumn(const QColor &foreground, const QColor &background, const QString &title, const QString &hint,
                     QVBoxLayout **layoutOut) {
    const AiChatTones tones(background, foreground);
    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto *content = new QWidget();
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto *mark = iconLabel(kIconSparkle, 28, tones.accent(), content);
    mark->setAlignment(Qt::AlignCenter);
    // Appended to the style set by iconLabel, so the colour stays, and the later background
    // replaces the transparent one.
    mark->setStyleSheet(mark->styleSheet() + QStringLiteral("border-radius:12px;background:%1;padding:8px;")
                                                 .arg(cssColor(tones.surfaceSunken())));
    layout->addWidget(mark, 0, Qt::AlignHCenter);
    auto *titleLabel = new QLabel(title, content);
    titleLabel->setObjectName(QStringLiteral("aiChatEmptyTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("color:%1;font-weight:600;font-size:15px;").arg(cssColor(foreground)));
    layout->addWidget(titleLabel);
    auto *hintLabel = new QLabel(hint, content);
    hintLabel->setObjectName(QStringLiteral("aiChatEmptyHint"));
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(tones.textSecondary())));
    layout->addWidget(hintLabel);
    scroll->setWidget(content);
    *layoutOut = layout;
    return scroll;
}

} // namespace

QWidget *AiChatPanel::buildReadyEmptyState() {
    // The offer is tested before the id is read, and an empty id counts as no note. Without a note
    // the starters are left out, since they act on its text.
    const bool noteOpen = controller() && controller()->host().offers(AiChatHost::Offer::noteId) &&
                          !controller()->host().noteId().isEmpty();
    QVBoxLayout *layout = nullptr;
    QWidget *state = emptyColumn(
        m_config.foreground, m_config.background, S::current().ai_chat_ai_chat(),
        noteOpen ? S::current().ai_chat_ask_a_question_or_start()
                 : S::current().ai_chat_ask_a_question_or_use(),
        &layout);
    state->setObjectName(QStringLiteral("aiChatEmptyState"));
    if (noteOpen) {
        const AiChatTones tones(m_config.background, m_config.foreground);
        auto *chips = new QHBoxLayout();
        chips->setSpacing(6);
        chips->addStretch(1);
        struct Starter {
            const char *name;
            char32_t icon;
            QString label;
            QString action;
        };
        const Starter starters[] = {
            {"aiChatStarterContinue", kIconEdit, S::current().ai_chat_continue_writing(),
             QStringLiteral("continueWriting")},
            {"aiChatStarterSummarize", kIconSummary, S::current().ai_chat_summarize(),
             QStringLiteral("summarize")},
            {"aiChatStarterKeyPoints", kIconList,
             S::current().ai_chat_ai_extract_key_points(),
             QStringLiteral("extractKeyPoints")},
        };
        for (const Starter &s : starters) {
            auto *chip = new QPushButton(MaterialIcons::text(s.icon) + QStringLiteral("  ") + s.label);
            chip->setObjectName(QString::fromLatin1(s.name));
            // Exposes the action's id on the widget, so a chip can be recognised without relying
            // on its translated label.
            chip->setProperty("quickAction", s.action);
            chip->setFocusPolicy(Qt::NoFocus);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                                               "border-radius:14px;padding:4px 10px;}")
                                    .arg(cssColor(m_config.foreground), cssColor(tones.paperCardEdge())));
            chips->addWidget(chip);
            // The action is copied into the handler, because s refers to an array that is gone
            // when this method returns.
            connect(chip, &QPushButton::clicked, this, [this, action = s.action] { startQuickAction(action); });
        }
        chips->addStretch(1);
        layout->addLayout(chips);
    }
    layout->addStretch(1);
    return state;
}

void AiChatPanel::startQuickAction(const QString &actionId) {
    if (!controller())
        return;
    // Starter chips send at once, without the context chips the actions bar prepares.
    controller()->sendQuickAction(actionId);
}

// Tells two cases apart by the enabled setting: switched on but not usable asks the user to set it
// up, switched off asks them to turn it on. The settings button appears when the host can open
// that page.
QWidget *AiChatPanel::buildAiOffState() {
    const bool enabled = AiService::instance().config().enabled;
    QVBoxLayout *layout = nullptr;
    QWidget *state = emptyColumn(
        m_config.foreground, m_config.background,
        enabled ? S::current().ai_chat_ai_assistant_isnt_set_up()
                : S::current().ai_chat_ai_assistant_is_off(),
        enabled ? S::current().ai_chat_choose_a_provider_and_a()
                : S::current().ai_chat_turn_it_on_in_ai(),
        &layout);
    state->setObjectName(QStringLiteral("aiChatOffState"));
    if (controller() && controller()->host().offers(AiChatHost::Offer::openAiSettings)) {
        const AiChatTones tones(m_config.background, m_config.foreground);
        auto *button = new QPushButton(MaterialIcons::text(kIconSettings) + QStringLiteral("  ") +
                                       S::current().ai_chat_open_ai_settings());
        button->setObjectName(QStringLiteral("aiChatOpenSettings"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                                             "border-radius:8px;padding:6px 12px;}")
                                  .arg(cssColor(m_config.foreground), cssColor(tones.paperCardEdge())));
        connect(button, &QPushButton::clicked, this, [this] {
            // Asked again at the click, because the controller may have changed or gone since the
            // button was made.
            if (controller() && controller()->host().offers(AiChatHost::Offer::openAiSettings))
                controller()->host().openAiSettings();
        });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return state;
}

// Returns true only if this key closed the rail. With the rail already closed, Escape is left to
// others.
bool AiChatPanel::handleRailEsc(QKeyEvent *event) {
    if (event->key() != Qt::Key_Escape || !m_railOpen)
        return false;
    setRailOpen(false);
    return true;
}

void AiChatPanel::keyPressEvent(QKeyEvent *event) {
    if (handleRailEsc(event)) {
        event->accept();
        return;
    }
    // Other keys, and Escape without an open rail, go to the base class, which ignores them so
    // that Qt offers them to the parent widget.
    QWidget::keyPressEvent(event);
}

void AiChatPanel::toast(const QString &text, qint64 durationMs) {
    SnackBarDescription snack;
    snack.content = text;
    snack.durationMs = durationMs;
    AppToast::instance().showLegacySnackBar(snack);
}

} // namespace zd
