/*
 * Draws a modal progress panel from one state value and turns button presses into answers that
 * coroutines wait for. The progress calls copy m_state, change the copy and pass it to setState(),
 * which stores it, rebuilds the panel if there is one, and emits stateChanged. show() opens the
 * route and builds the first content, so state set earlier is drawn then. fail() and succeed() put
 * up their view, create a JoinDecision and suspend until a button calls decide() or the close
 * callback in show() answers false. Both then hide the panel, provided the overlay still exists.
 */
#include "views/sync/join_progress_overlay.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

namespace {

using Phase = JoinOverlayState::Phase;

ColorScheme schemeFor(const QWidget *widget) {
    const bool dark = widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

const char *stepKey(JoinStep step) {
    switch (step) {
    case JoinStep::connect: return "connect";
    case JoinStep::verify: return "verify";
    case JoinStep::download: return "download";
    case JoinStep::open: return "open";
    }
    return "connect";
}

// The 20 px mark of a row: a spinner for the active step, an empty circle for a pending one.
class StepMark : public QWidget {
public:
    enum class Kind { spinner, ring };
    StepMark(Kind kind, QColor color, QWidget *parent) : QWidget(parent), m_kind(kind), m_color(color) {
        setFixedSize(20, 20);
        if (kind == Kind::spinner) {
            auto *turn = new QVariantAnimation(this);
            turn->setStartValue(0.0);
            turn->setEndValue(360.0);
            turn->setDuration(900);
            turn->setLoopCount(-1);
            connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_angle = v.toDouble();
                update();
            });
            turn->start();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, m_kind == Kind::spinner ? 2.0 : 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // drawArc counts in sixteenths of a degree and counter-clockwise, so the minus sign makes
        // the spinner turn clockwise. At m_angle 90 the arc starts at -1440 and spans 4320, three
        // quarters of the circle.
        if (m_kind == Kind::spinner)
            p.drawArc(r, int(-m_angle * 16), 270 * 16);
        else
            p.drawEllipse(r);
    }

private:
    Kind m_kind;
    QColor m_color;
    double m_angle = 0;
};

// Makes a fixed square icon label from the Material icon font. If the name has no code point or
// the font is unavailable, a plain character stands in: an exclamation mark for "error", a check
// mark for other names.
QLabel *glyph(const char *name, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    const auto cp = MaterialIcons::codePoint(QString::fromLatin1(name));
    if (cp && MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size, true));
        label->setText(MaterialIcons::text(*cp));
    } else {
        label->setText(QString::fromLatin1(name) == QLatin1String("error") ? QStringLiteral("!") : QStringLiteral("✓"));
    }
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// Pixel sizes are whole numbers in QFont, so px is rounded, halves upward: the 12.5 asked for by
// the failure message becomes 13.
QLabel *text(const QString &value, double px, int weight, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(value, parent);
    QFont f = label->font();
    f.setPixelSize(int(std::lround(px)));
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

QString closeText() {
    return S::current().sync_view_close();
}

QString retryText() {
    return S::current().sync_view_retry();
}

} // namespace

QString joinStepLabel(JoinStep step, const QString &source) {
    switch (step) {
    case JoinStep::connect:
        return S::current().sync_view_connect_to(source);
    case JoinStep::verify:
        return S::current().sync_view_verify_vault_password();
    case JoinStep::download:
        return S::current().sync_view_download_vault_info();
    case JoinStep::open:
        return S::current().sync_view_open_the_vault();
    }
    return {};
}

// The first answer wins and later calls return without emitting. Flag and value are stored before
// done goes out, because a coroutine resumed by the signal reads value().
void JoinDecision::complete(bool value) {
    if (m_completed)
        return;
    m_completed = true;
    m_value = value;
    emit done(value);
}

JoinProgressOverlay::JoinProgressOverlay() = default;

// The QPointer does not own the route, so it has to be closed explicitly, or the panel could stay
// up with nothing left to drive it.
JoinProgressOverlay::~JoinProgressOverlay() {
    if (m_route)
        m_route->close(std::nullopt);
}

// The single place where m_state is replaced. An open panel is rebuilt before the signal goes out,
// so a slot on stateChanged finds the new widgets in panel().
void JoinProgressOverlay::setState(JoinOverlayState state) {
    m_state = std::move(state);
    rebuild();
    emit stateChanged();
}

// Starts from a default state, so the step returns to connect, the phase to running, and the
// failure text and retry flag of an earlier join are gone. Opening the panel is left to show().
void JoinProgressOverlay::begin(const QString &sourceLabel, const QString &vaultName) {
    JoinOverlayState fresh;
    fresh.sourceLabel = sourceLabel;
    fresh.vaultName = vaultName;
    setState(fresh);
}

// Setting the phase back to running is what takes a failure off the screen on a retry. The old
// failure texts stay in the state, but rebuild() draws them in the failed phase alone.
void JoinProgressOverlay::step(JoinStep step) {
    JoinOverlayState next = m_state;
    next.current = step;
    next.phase = Phase::running;
    setState(next);
}

void JoinProgressOverlay::rename(const QString &vaultName) {
    JoinOverlayState next = m_state;
    next.vaultName = vaultName;
    setState(next);
}

// A decision completes once, so a new question needs a new object. The waiting coroutine keeps its
// own shared reference, which stays valid when m_decision is replaced or the overlay is destroyed.
std::shared_ptr<JoinDecision> JoinProgressOverlay::newDecision() {
    m_decision = std::make_shared<JoinDecision>();
    return m_decision;
}

void JoinProgressOverlay::decide(bool value) {
    if (m_decision && !m_decision->completed())
        m_decision->complete(value);
}

// Does nothing while the panel is up, which lets fail() and succeed() call it whether or not the
// running view is showing. In that case their setState() has already redrawn the panel.
void JoinProgressOverlay::show(QWidget *context) {
    if (m_showing || !context)
        return;
    m_showing = true;
    FixedDialogOptions options;
    options.barrierDismissible = false; // neither the barrier nor Escape closes it
    // The close callback can run after the overlay is gone, so it goes through this guard.
    QPointer<JoinProgressOverlay> self(this);
    m_route = openFixedDialog(
        context,
        [this](QWidget *parent) {
            auto *holder = new QWidget(parent);
            holder->setObjectName(QStringLiteral("joinProgressPanel"));
            holder->setAttribute(Qt::WA_TranslucentBackground);
            new QVBoxLayout(holder);
            holder->layout()->setContentsMargins(0, 0, 0, 0);
            // Must be set before rebuild(), which returns at once without a panel and would leave
            // the holder empty.
            m_panel = holder;
            rebuild();
            return holder;
        },
        options,
        [self](std::optional<QVariant>) {
            if (!self)
                return;
            // The fields are cleared before the decision completes: a coroutine resumed by it
            // calls hide(), which then sees m_showing false and returns without closing the route
            // again.
            self->m_showing = false;
            self->m_route = nullptr;
            self->m_panel = nullptr;
            // A panel that goes away unanswered counts as a no; without this the coroutine in
            // fail() or succeed() would stay suspended.
            if (self->m_decision && !self->m_decision->completed())
                self->m_decision->complete(false);
        });
    if (!m_route) {
        qWarning().noquote() << "[JoinProgress] no window to show the join panel in";
        m_showing = false;
    }
}

void JoinProgressOverlay::hide() {
    if (!m_showing)
        return;
    // The fields are cleared first and the route is closed through a local copy, so a close
    // callback that runs during close() finds the overlay already marked as hidden.
    m_showing = false;
    QPointer<DialogRoute> route = m_route;
    m_route = nullptr;
    m_panel = nullptr;
    if (route && !route->closed())
        route->close(std::nullopt);
}

QCoro::Task<bool> JoinProgressOverlay::fail(QWidget *context, JoinStep step, QString message,
                                            std::optional<QString> title, bool canRetry) {
    // The state is set before the context check, so a null context still records the failure in
    // state() and emits stateChanged before the answer false.
    JoinOverlayState next = m_state;
    next.current = step;
    next.phase = Phase::failed;
    next.failTitle = title.value_or(QString());
    next.failMessage = message;
    next.canRetry = canRetry;
    setState(next);
    // Created before show(), so that a panel closed while it opens answers this question and not
    // an earlier one.
    const std::shared_ptr<JoinDecision> decision = newDecision();
    if (!context)
        co_return false;
    QPointer<JoinProgressOverlay> self(this);
    show(context);
    // A completed decision does not emit done again, so awaiting it would hang; its value is read
    // directly instead.
    if (!decision->completed())
        co_await qCoro(decision.get(), &JoinDecision::done);
    // The overlay may have been destroyed during the wait, so hide() depends on the guard. The
    // decision is held by a local reference and can be read either way.
    if (self)
        hide();
    co_return decision->value();
}

// Follows the same order as fail(), but the answer carries no meaning: the start button sends
// false through decide() simply to end the wait.
QCoro::Task<void> JoinProgressOverlay::succeed(QWidget *context, QString vaultName) {
    JoinOverlayState next = m_state;
    next.vaultName = vaultName;
    next.phase = Phase::done;
    setState(next);
    const std::shared_ptr<JoinDecision> decision = newDecision();
    if (!context)
        co_return;
    QPointer<JoinProgressOverlay> self(this);
    show(context);
    if (!decision->completed())
        co_await qCoro(decision.get(), &JoinDecision::done);
    if (self)
        hide();
}

void JoinProgressOverlay::rebuild() {
    if (!m_panel)
        return;
    QLayout *outer = m_panel->layout();
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the panel at once, deleted later: a button of the old content may be
            // the one whose click led here.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }

    const ColorScheme scheme = schemeFor(m_panel->window());
    const QColor muted = scheme.onSurfaceVariant;
    const QColor danger = StatusColor::danger(scheme, scheme.surface);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("joinPanelContent"));
    content->setMaximumWidth(400);
    // The minimum is the window width less 48, held between 260 and 400: a 360 px window gives
    // 312, a 200 px one 260 and a 1000 px one 400.
    content->setMinimumWidth(std::min(400, std::max(260, m_panel->window()->width() - 48)));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(10);

    if (m_state.phase == Phase::done) {
        col->addWidget(glyph("check_circle", 40, scheme.primary, content), 0, Qt::AlignHCenter);
        const QString title = S::current().sync_view_joined_vault(m_state.vaultName);
        auto *heading = text(title, 17, QFont::DemiBold, scheme.onSurface, content);
        heading->setObjectName(QStringLiteral("joinDoneTitle"));
        heading->setAlignment(Qt::AlignHCenter);
        col->addWidget(heading);
        auto *body = text(S::current().sync_view_notes_are_downloading_in_the(),
                          13, QFont::Normal, muted, content);
        body->setAlignment(Qt::AlignHCenter);
        col->addWidget(body);
        auto *start = new QPushButton(S::current().sync_view_start_using(), content);
        start->setObjectName(QStringLiteral("joinStartUsing"));
        start->setFixedHeight(48);
        start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; }")
                                 .arg(scheme.primary.name(), scheme.onPrimary.name()));
        connect(start, &QPushButton::clicked, this, [this] { decide(false); });
        col->addWidget(start);
    } else {
        auto *title = text(S::current().sync_view_join_vault(), 16,
                           QFont::DemiBold, scheme.onSurface, content);
        title->setObjectName(QStringLiteral("joinTitle"));
        col->addWidget(title);
        auto *subtitle = text(m_state.vaultName + QStringLiteral(" · ") + m_state.sourceLabel, 12, QFont::Normal, muted, content);
        subtitle->setObjectName(QStringLiteral("joinSubtitle"));
        subtitle->setMaximumHeight(2 * subtitle->fontMetrics().lineSpacing() + 2);
        col->addWidget(subtitle);

        for (JoinStep s : {JoinStep::connect, JoinStep::verify, JoinStep::download, JoinStep::open}) {
            const bool failedHere = m_state.phase == Phase::failed && s == m_state.current;
            // Compares enum values, so the numbers in JoinStep must follow the order of the rows.
            // With a failure at download (2), connect and verify are done, download is failed and
            // open is pending; while running, download would be active.
            const bool done = int(s) < int(m_state.current);
            const bool active = s == m_state.current && !failedHere;
            const char *rowState = failedHere ? "failed" : done ? "done" : active ? "active" : "pending";

            auto *row = new QWidget(content);
            row->setObjectName(QStringLiteral("joinRow_") + QString::fromLatin1(stepKey(s)));
            row->setProperty("rowState", QString::fromLatin1(rowState));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(10);
            QWidget *mark = nullptr;
            if (failedHere)
                mark = glyph("error", 20, danger, row);
            else if (done)
                mark = glyph("check_circle", 20, scheme.primary, row);
            else if (active)
                mark = new StepMark(StepMark::Kind::spinner, scheme.primary, row);
            else
                mark = new StepMark(StepMark::Kind::ring, muted, row);
            line->addWidget(mark, 0, Qt::AlignTop);

            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            const QColor labelColor = failedHere ? danger : (done || active) ? scheme.onSurface : muted;
            auto *label = text(joinStepLabel(s, m_state.sourceLabel), 14,
                               failedHere || active ? QFont::DemiBold : QFont::Normal, labelColor, row);
            label->setObjectName(QStringLiteral("joinRowLabel"));
            texts->addWidget(label);
            // fail() stores an empty string when it gets no title, so the emptiness check is what
            // keeps a blank line out.
            if (failedHere && m_state.failTitle && !m_state.failTitle->isEmpty()) {
                auto *t = text(*m_state.failTitle, 13, QFont::DemiBold, scheme.onSurface, row);
                t->setObjectName(QStringLiteral("joinFailTitle"));
                texts->addWidget(t);
            }
            if (failedHere && m_state.failMessage && !m_state.failMessage->isEmpty()) {
                auto *m = text(*m_state.failMessage, 12.5, QFont::Normal, muted, row);
                m->setObjectName(QStringLiteral("joinFailMessage"));
                texts->addWidget(m);
            }
            line->addLayout(texts, 1);
            col->addWidget(row);
        }

        if (m_state.phase == Phase::failed) {
            auto *buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            buttons->addStretch(1);
            const QString tonal = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; "
                                                 "padding: 8px 18px; }")
                                      .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name());
            // With a retry on offer, Close is drawn flat so that Retry stands out; alone, Close
            // takes the filled style. Retry sends true, which becomes the result of fail().
            if (m_state.canRetry) {
                auto *close = new QPushButton(closeText(), content);
                close->setObjectName(QStringLiteral("joinClose"));
                close->setFlat(true);
                connect(close, &QPushButton::clicked, this, [this] { decide(false); });
                buttons->addWidget(close);
                auto *retry = new QPushButton(retryText(), content);
                retry->setObjectName(QStringLiteral("joinRetry"));
                retry->setStyleSheet(tonal);
                connect(retry, &QPushButton::clicked, this, [this] { decide(true); });
                buttons->addWidget(retry);
            } else {
                auto *close = new QPushButton(closeText(), content);
                close->setObjectName(QStringLiteral("joinClose"));
                close->setStyleSheet(tonal);
                connect(close, &QPushButton::clicked, this, [this] { decide(false); });
                buttons->addWidget(close);
            }
            col->addLayout(buttons);
        } else {
            col->addSpacing(18);
        }
    }

    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setMaximumWidth(400);
    // Short content gets its full height and tall content scrolls: a height hint of 300 px gives
    // 300, one of 800 px gives 560.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 560));

    const int windowWidth = m_panel->window()->width();
    QWidget *shell = nullptr;
    // From a window width of 600 px up the panel is frosted; at 599 px and below it gets a plain
    // opaque frame. Both wrap the same scroll area.
    if (windowWidth >= 600) {
        FrostedPanelOptions o;
        o.borderRadius = 16;
        shell = FrostedPanel::level(FrostStyle::floating, scroll, scheme.onSurface, scheme.surface, o, m_panel);
        shell->setObjectName(QStringLiteral("joinFrostedShell"));
    } else {
        auto *plain = new QFrame(m_panel);
        plain->setObjectName(QStringLiteral("joinPlainShell"));
        plain->setStyleSheet(QStringLiteral("QFrame#joinPlainShell { background: %1; border-radius: 16px; }").arg(scheme.surface.name()));
        auto *l = new QVBoxLayout(plain);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(scroll);
        shell = plain;
    }
    shell->setMaximumWidth(400);
    outer->addWidget(shell);
    // Shown now: a panel already on screen would show its new child only later, and measure
    // (and place) itself without it, at no size at all.
    shell->show();
    m_panel->adjustSize();
    // m_route is still null while openFixedDialog runs, so a build from within it skips this;
    // later rebuilds give the route the resized panel.
    if (m_route)
        m_route->setBody(m_panel, true);
}

} // namespace zd
