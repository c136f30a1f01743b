/*
 * Keeps at most one live card over the window's content, in step with an AppToast. A
 * messageChanged signal reaches onMessage, which retires the old card, builds a ToastCard and
 * calls placeCard. placeCard picks a width and asks the card for its height there, which for plain
 * text comes from the line breaking in ToastText. It also runs on a resize and on
 * bottomObstructionChanged. Bottom bars take part through one shared pointer to the active
 * obstruction: publish hands its height to the AppToast, where placeCard reads it.
 */
#include "ui/common/app_toast_host.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/overlay_layer.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

namespace zd {

namespace {

constexpr int kControlHeight = 32; // desktop; touch platforms use 44
constexpr int kMaxLines = 3;

// A text of at most three lines, the last one cut with an ellipsis.
class ToastText : public QWidget {
public:
    ToastText(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {
        setObjectName(QStringLiteral("toastText"));
        // The text is painted by hand, so the accessible name is what gives a screen reader
        // something to read.
        setAccessibleName(text);
        QFont f = font();
        f.setPixelSize(14);
        f.setWeight(QFont::Normal);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    const QString &text() const { return m_text; }
    // Asks for the whole text on one line, with two spare pixels of width; a layout that grants
    // less goes through heightForWidth instead.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(m_text) + 2, heightForWidth(fm.horizontalAdvance(m_text) + 2));
    }
    bool hasHeightForWidth() const override { return true; }
    // The 16 is 8 pixels above and 8 below the text, matching the start offset in paintEvent. With
    // a line spacing of 17, one line gives 33 and three lines give 67.
    int heightForWidth(int width) const override { return lines(width).size() * QFontMetrics(font()).lineSpacing() + 16; }
    // The lines shown at `width`.
    QStringList lines(int width) const {
        // Both the height and the painting come from this method, so the lines measured and the
        // lines drawn agree for the same width and font.
        QStringList out;
        QTextLayout layout(m_text, font());
        QTextOption option;
        // A word wider than the card is broken inside, so a long unbroken string still fits the
        // width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        const QFontMetrics fm(font());
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A width of zero or less is raised to 1, since a layout may ask for heights before
            // the widget has a real size.
            line.setLineWidth(std::max(1, width));
            // The third line takes all the text that is left, not just what fits. elidedText adds
            // an ellipsis only if that rest is too wide, so a text of exactly three lines stays
            // uncut. Newlines become spaces because the result is drawn as a single line.
            if (out.size() == kMaxLines - 1) {
                out << fm.elidedText(m_text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                     Qt::ElideRight, std::max(1, width));
                break;
            }
            // Trimming drops the blank that the wrap leaves at the end of a line.
            out << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        // drawText takes the baseline, so the first line sits one ascent below the 8 pixel top
        // margin.
        int y = 8 + fm.ascent();
        for (const QString &line : lines(width())) {
            p.drawText(0, y, line);
            y += fm.lineSpacing();
        }
    }

private:
    QString m_text;
};

} // namespace

// Reads the colours once from the parent's palette and writes them into style sheets and the
// panel, so the card keeps the colours it was built with. A card carries either an action button
// or a close button, depending on actionLabel.
ToastCard::ToastCard(const AppToastMessage &message, QWidget *parent) : QWidget(parent), m_id(message.id) {
    setObjectName(QStringLiteral("toastCard"));
    const QPalette pal = parent ? parent->palette() : QPalette();
    const QColor surface = pal.color(QPalette::Window);
    const QColor onSurface = pal.color(QPalette::WindowText);
    const QColor primary = pal.color(QPalette::Highlight);
    const QColor onSurfaceVariant = pal.color(QPalette::PlaceholderText);

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A message may bring a factory for its own widget, which is then used in place of the text.
    QWidget *content = message.content ? message.content(body) : new ToastText(message.text, body);
    // Only the WindowText role is replaced, which is the one ToastText paints with; the other
    // roles stay as the content had them.
    QPalette textPalette = content->palette();
    textPalette.setColor(QPalette::WindowText, onSurface);
    content->setPalette(textPalette);
    row->addWidget(content, 1);
    if (message.actionLabel) {
        row->addSpacing(12);
        auto *action = new QPushButton(*message.actionLabel, body);
        action->setObjectName(QStringLiteral("toastAction"));
        action->setFlat(true);
        action->setCursor(Qt::PointingHandCursor);
        action->setMinimumHeight(kControlHeight);
        QFont f = action->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        action->setFont(f);
        // HexArgb keeps the alpha channel, which the hover colour needs at 8 percent opacity. The
        // radius of half the control height, 16, gives the button round ends.
        action->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;border-radius:%2px;padding:0 10px;}"
                                             "QPushButton:hover{background:%3;}")
                                  .arg(primary.name(QColor::HexArgb))
                                  .arg(kControlHeight / 2)
                                  .arg(colorWithOpacity(primary, 0.08).name(QColor::HexArgb)));
        auto onAction = message.onAction;
        connect(action, &QPushButton::clicked, this, [onAction] {
            // The action may replace the message that holds it: run a copy.
            const auto run = onAction;
            if (run)
                run();
        });
        row->addWidget(action);
    } else {
        auto *close = new QToolButton(body);
        close->setObjectName(QStringLiteral("toastDismiss"));
        close->setAccessibleName(S::current().ui_dismiss());
        close->setToolTip(S::current().ui_dismiss());
        close->setAutoRaise(true);
        close->setFixedSize(kControlHeight, kControlHeight);
        close->setText(QStringLiteral("✕"));
        QFont f = close->font();
        f.setPixelSize(16);
        close->setFont(f);
        // If the palette yields no valid placeholder colour, the mark falls back to the normal
        // text colour.
        close->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;}")
                                 .arg((onSurfaceVariant.isValid() ? onSurfaceVariant : onSurface).name(QColor::HexArgb)));
        connect(close, &QToolButton::clicked, this, [] { AppToast::instance().dismiss(); });
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    FrostedPanelOptions o;
    o.borderRadius = 22;
    o.shadowAlpha = 0.1;
    o.shadowBlur = 18;
    o.shadowOffset = QPointF(0, 6);
    // The right padding depends on which button ends the row: 8 beside an action, 4 beside the
    // close button.
    o.padding = QMarginsF(18, 4, message.actionLabel ? 8 : 4, 4);
    m_panel = FrostedPanel::level(FrostStyle::floating, body, onSurface, surface, o, this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

// Goes through the layout, so the panel's padding and the row's buttons count as well as the text.
// If nothing in the layout trades height for width, the plain size hint is used.
int ToastCard::heightFor(int width) const {
    if (layout()->hasHeightForWidth())
        return layout()->totalHeightForWidth(width);
    return sizeHint().height();
}

// The overlay and the cards are siblings under the host, so raising a card puts it above
// everything opened in the overlay. The toast is held by reference and must outlive the host.
AppToastHost::AppToastHost(QWidget *child, Clock *clock, AppToast *toast, QWidget *parent)
    : QWidget(parent), m_child(child), m_overlay(new QWidget(this)), m_toast(toast ? *toast : AppToast::instance()) {
    setObjectName(QStringLiteral("appToastHost"));
    m_overlay->setObjectName(QStringLiteral("windowOverlay"));
    markAsOverlay(m_overlay);
    auto *layout = new QHBoxLayout(m_overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    m_timer = std::make_unique<AppToastTimer>(m_toast, clock ? *clock : Clock::system());
    connect(&m_toast, &AppToast::messageChanged, this, &AppToastHost::onMessage);
    connect(&m_toast, &AppToast::bottomObstructionChanged, this, &AppToastHost::placeCard);
    // A message may already be current when the host is made; no signal will come for it, so it is
    // picked up here.
    onMessage();
}

AppToastHost::~AppToastHost() = default;

// Passing an empty optional goes back to reading the input method.
void AppToastHost::setKeyboardInsetForTesting(std::optional<double> inset) {
    m_keyboardForTesting = inset;
    placeCard();
}

double AppToastHost::keyboardInset() const {
    if (m_keyboardForTesting)
        return *m_keyboardForTesting;
    if (QInputMethod *im = QGuiApplication::inputMethod(); im && im->isVisible())
        return im->keyboardRectangle().height();
    return 0;
}

void AppToastHost::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlay is in no layout of the host, so its size has to follow by hand.
    m_overlay->setGeometry(rect());
    placeCard();
}

void AppToastHost::onMessage() {
    const auto &message = m_toast.message();
    // A signal for the message already on screen leaves its card alone, which avoids restarting
    // the fade.
    if (m_card && message && m_card->messageId() == message->id)
        return;
    if (ToastCard *old = m_card) {
        // The old card fades out on its own and is gone after the cross-fade.
        m_card = nullptr;
        // Clicks during the fade go to what lies beneath, not to the buttons of a toast that is
        // over.
        old->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *effect = new QGraphicsOpacityEffect(old);
        old->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", old);
        fade->setDuration(kCrossFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InCubic);
        connect(fade, &QPropertyAnimation::finished, old, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (!message)
        return;
    auto *card = new ToastCard(*message, this);
    m_card = card;
    // Placed before it is shown, so the card does not appear at a default position first.
    placeCard();
    card->show();
    card->raise();
    auto *effect = new QGraphicsOpacityEffect(card);
    effect->setOpacity(0);
    card->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", card);
    fade->setDuration(kCrossFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<ToastCard> guard = card;
    // Once the card is opaque the effect is removed, and the panel renews its backdrop after that,
    // when the card is painted without the effect.
    connect(fade, &QPropertyAnimation::finished, card, [guard] {
        if (guard) {
            guard->setGraphicsEffect(nullptr);
            guard->panel()->refreshBackdrop();
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppToastHost::placeCard() {
    if (!m_card)
        return;
    // The text takes the remaining width, so the card is as wide as it may be.
    const double available = std::max(0.0, width() - 2 * kToastSideMargin);
    const int w = static_cast<int>(std::min(kToastMaxWidth, available));
    // The width must be settled first, because a narrower card wraps its text into more lines and
    // grows taller.
    const int h = m_card->heightFor(w);
    const double bottom = toastBottomDistance(keyboardInset(), 0, m_toast.bottomObstruction());
    const QRectF r = toastCardRect(QSizeF(size()), QSizeF(w, h), bottom);
    m_card->setGeometry(r.toRect());
    m_card->raise();
}

namespace {
QPointer<AppToastBottomObstruction> g_activeObstruction;
}

AppToastBottomObstruction::AppToastBottomObstruction(double height, QWidget *child, QWidget *parent, AppToast *toast)
    : QWidget(parent), m_height(height), m_toast(toast ? *toast : AppToast::instance()) {
    setObjectName(QStringLiteral("appToastBottomObstruction"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // A new obstruction takes over at once from the one before it.
    g_activeObstruction = this;
    publish();
}

AppToastBottomObstruction::~AppToastBottomObstruction() {
    // If another obstruction has registered since, it stays in charge and nothing needs
    // publishing.
    if (g_activeObstruction == this) {
        g_activeObstruction = nullptr;
        publish();
    }
}

AppToastBottomObstruction *AppToastBottomObstruction::active() { return g_activeObstruction; }

void AppToastBottomObstruction::setObstructionHeight(double height) {
    if (height == m_height)
        return;
    m_height = height;
    // An obstruction that is not active just remembers the new height.
    if (g_activeObstruction == this)
        publish();
}

// The deferred call captures the toast and not this widget, so it may run after the destructor. It
// reads the active pointer when it runs: if one bar goes and a bar of height 56 comes in the same
// turn, both calls report 56 and the toast does not drop to 0 in between.
void AppToastBottomObstruction::publish() {
    AppToast *toast = &m_toast;
    QTimer::singleShot(0, toast, [toast] {
        toast->setBottomObstruction(g_activeObstruction ? g_activeObstruction->obstructionHeight() : 0);
    });
}

} // namespace zd
