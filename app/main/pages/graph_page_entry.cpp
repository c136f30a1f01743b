/*
 * Opens the graph page as a child widget laid over a host and keeps it in step with the home page
 * state. Inputs are built from the state on opening and again whenever it signals a rebuild. Every
 * way of closing passes through the page's closeRequested signal, whose handler hides the page,
 * takes it off the covering-route watcher and schedules its deletion. A helper object resizes the
 * page with its host, and a short opacity animation brings it in.
 */
#include "main/pages/graph_page_entry.h"

#include "ui/common/covering_route_watcher.h"
#include "main/home/home_page_state.h"
#include "l10n/localization_scope.h"
#include "main/vault/vault_gates.h"
#include "models/note/note_entry.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "ui/common/material_icons.h"
#include "ui/graph/graph_page.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>

namespace zd {

namespace {

// Takes a fresh picture of the state; without a current note, currentNoteId is left as
// GraphPageInputs sets it up. The callback keeps a plain pointer to the state, which therefore has
// to outlive the page.
GraphPageInputs inputsFor(HomePageState &state) {
    GraphPageInputs in;
    in.notes = state.notes();
    if (const auto &current = state.currentNote())
        in.currentNoteId = current->id();
    in.embedded = false;
    in.active = true;
    HomePageState *s = &state;
    in.onOpenNote = [s](const QString &id) {
        std::shared_ptr<NoteEntry> target;
        for (const auto &note : s->notes())
            if (note && note->id() == id) {
                target = note;
                break;
            }
        // An id that is no longer in the library falls back to the first note, so the warning
        // below appears only when the library is empty or its first entry is null.
        if (!target && !s->notes().isEmpty())
            target = s->notes().first();
        if (target)
            s->switchToNote(target);
        else
            qWarning().noquote() << "[GraphPage] the note to open is not in the library:" << id;
    };
    return in;
}

// Keeps the overlay over the whole host while it is resized.
class FollowHost : public QObject {
public:
    // Being a child of the overlay, the filter is destroyed with it, and Qt then drops it from the
    // host.
    FollowHost(QWidget *overlay, QWidget *host) : QObject(overlay), m_overlay(overlay) { host->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize && m_overlay)
            m_overlay->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The event is only observed; returning true would keep the resize from the host itself.
        return false;
    }

private:
    QPointer<QWidget> m_overlay;
};

} // namespace

GraphPage *openGraphView(HomePageState &state, QWidget *host) {
    if (!state.vaultFolder()) {
        AppToast::instance().show(S::current().pages_open_a_vault_to_see());
        return nullptr;
    }
    // One graph page per host: a second request raises the open one and returns it.
    if (auto *open = host->findChild<GraphPage *>(QStringLiteral("graphPage"), Qt::FindDirectChildrenOnly)) {
        open->raise();
        return open;
    }
    auto *page = new GraphPage(inputsFor(state), state.session() ? &state.session()->tags() : nullptr, host);
    page->setGeometry(host->rect());
    new FollowHost(page, host);
    HomePageState *s = &state;
    QObject::connect(s, &HomePageState::rebuilt, page, [page, s] {
        // The graph shows titles: it goes away with the open vault's workspace (locked,
        // switching, closed).
        if (s->gates().bodyKind() != HomePageState::BodyKind::workspace || !s->vaultFolder()) {
            emit page->closeRequested({});
            return;
        }
        GraphPageInputs next = inputsFor(*s);
        // A rebuild that changes neither the notes nor the current note leaves the graph as it is.
        if (next.notes != page->inputs().notes || next.currentNoteId != page->inputs().currentNoteId)
            page->setInputs(std::move(next));
    });
    QObject::connect(page, &GraphPage::closeRequested, page, [page](const QMap<QString, QString> &result) {
        if (!result.isEmpty())
            qInfo().noquote() << "[GraphPage] closed with" << result.value(QStringLiteral("action"));
        page->hide();
        coveringRouteWatcher().didRemove(page);
        page->deleteLater();
    });
    // The route fades in.
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Taking the effect off also deletes it, and the page is then painted directly again instead
    // of through the effect.
    QObject::connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    page->show();
    page->raise();
    // A full page over the home page: it covers it until it closes.
    coveringRouteWatcher().didPush(page, RouteKind::page);
    page->setFocus(Qt::OtherFocusReason);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    return page;
}

QToolButton *makeGraphPageButton(HomePageState &state, QWidget *host, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("graphPageButton"));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setFont(MaterialIcons::font(18));
    button->setText(MaterialIcons::text(0xE268));
    button->setToolTip(S::current().pages_graph());
    HomePageState *s = &state;
    QPointer<QWidget> target(host);
    QObject::connect(button, &QToolButton::clicked, button, [s, target] {
        if (target)
            openGraphView(*s, target);
    });
    return button;
}

} // namespace zd
