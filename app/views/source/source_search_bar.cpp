/*
 * Lays out and paints the find and replace bar, and turns typing, clicks and Escape into signals
 * without searching anything itself. Edits leave through queryEdited and replacementEdited, and
 * setMatches, setQuery and setColors bring the results and looks back in. The buttons refuse
 * focus, so a click on one leaves the keyboard where it was. Two colour members feed both the
 * palette the child widgets inherit and the bar's own painting, so they change together in
 * setColors.
 */
#include "views/source/source_search_bar.h"

#include "core/find/find_panel_texts.h"
#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

QToolButton *iconButton(char32_t icon, const QString &fallback, const QString &name, const QString &tip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(28, 28);
    // The code point only means something in the icon font, so without that font the button keeps
    // its normal font and shows the plain fallback character.
    if (MaterialIcons::available()) {
        b->setFont(MaterialIcons::font(18));
        b->setText(MaterialIcons::text(icon));
    } else {
        b->setText(fallback);
    }
    return b;
}

constexpr char32_t kIconUp = 0xE5D8, kIconDown = 0xE5DB, kIconClose = 0xE5CD;

} // namespace

SourceSearchBar::SourceSearchBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sourceSearchBar"));
    // paintEvent covers only a rounded shape, so Qt must not fill the whole rectangle first, which
    // would square off the corners.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 6, 6);
    column->setSpacing(4);

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(4);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("sourceFindQuery"));
    m_query->setPlaceholderText(S::current().source_find());
    m_query->setFrame(false);
    m_query->setMinimumWidth(180);
    // Key presses go to the focused field and not to the bar, so each field needs this filter for
    // Escape to reach eventFilter.
    m_query->installEventFilter(this);
    m_counter = new QLabel(QStringLiteral("0/0"), this);
    m_counter->setObjectName(QStringLiteral("sourceFindCounter"));
    // The minimum width helps keep the buttons in place while the counter changes between texts
    // such as "0/0" and "3/12".
    m_counter->setMinimumWidth(44);
    m_counter->setAlignment(Qt::AlignCenter);
    m_previous = iconButton(kIconUp, QStringLiteral("\u2191"), QStringLiteral("sourceFindPrevious"),
                            S::current().source_previous(), this);
    m_next = iconButton(kIconDown, QStringLiteral("\u2193"), QStringLiteral("sourceFindNext"),
                        S::current().source_next(), this);
    m_close = iconButton(kIconClose, QStringLiteral("\u00D7"), QStringLiteral("sourceFindClose"),
                         S::current().source_close(), this);
    findRow->addWidget(m_query, 1);
    findRow->addWidget(m_counter);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addWidget(m_close);
    column->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(4);
    m_replacement = new QLineEdit(m_replaceRow);
    m_replacement->setObjectName(QStringLiteral("sourceReplaceText"));
    m_replacement->setPlaceholderText(S::current().source_replace());
    m_replacement->setFrame(false);
    m_replacement->installEventFilter(this);
    m_replaceOne = new QPushButton(S::current().source_replace(), m_replaceRow);
    m_replaceOne->setObjectName(QStringLiteral("sourceReplaceOne"));
    m_replaceOne->setFocusPolicy(Qt::NoFocus);
    m_replaceAll = new QPushButton(S::current().source_replace_all(), m_replaceRow);
    m_replaceAll->setObjectName(QStringLiteral("sourceReplaceAll"));
    m_replaceAll->setFocusPolicy(Qt::NoFocus);
    replaceRow->addWidget(m_replacement, 1);
    replaceRow->addWidget(m_replaceOne);
    replaceRow->addWidget(m_replaceAll);
    column->addWidget(m_replaceRow);
    // Hidden at first to agree with m_replaceRowShown, which starts as false.
    m_replaceRow->hide();

    // textEdited fires for the user's edits and not for setText, so filling a field from setQuery
    // or setReplacement sends no signal back to the owner.
    connect(m_query, &QLineEdit::textEdited, this, &SourceSearchBar::queryEdited);
    connect(m_replacement, &QLineEdit::textEdited, this, &SourceSearchBar::replacementEdited);
    connect(m_previous, &QToolButton::clicked, this, &SourceSearchBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &SourceSearchBar::nextRequested);
    connect(m_close, &QToolButton::clicked, this, &SourceSearchBar::closeRequested);
    connect(m_replaceOne, &QPushButton::clicked, this, &SourceSearchBar::replaceOneRequested);
    connect(m_replaceAll, &QPushButton::clicked, this, &SourceSearchBar::replaceAllRequested);
    restyle();
}

QString SourceSearchBar::counterText() const { return m_counter->text(); }

// The wish is kept in its own flag because the row's isVisible is also false while the bar itself
// is hidden.
void SourceSearchBar::setReplaceRowShown(bool shown) {
    m_replaceRowShown = shown;
    m_replaceRow->setVisible(shown);
    adjustSize();
}

void SourceSearchBar::setMatches(int count, int index) {
    m_counter->setText(findMatchCounterText(count, index));
    // Without matches there is nothing to step to, so both arrows are disabled.
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
}

void SourceSearchBar::setQuery(const QString &query) {
    // setText moves the cursor to the end and clears the field's undo history, so a text that is
    // already there is left alone.
    if (m_query->text() != query)
        m_query->setText(query);
}

void SourceSearchBar::setReplacement(const QString &replacement) {
    if (m_replacement->text() != replacement)
        m_replacement->setText(replacement);
}

void SourceSearchBar::setColors(const QColor &background, const QColor &ink) {
    // Equal colours end here, which makes repeated calls cheap: no palette change and no repaint.
    if (background == m_background && ink == m_ink)
        return;
    m_background = background;
    m_ink = ink;
    restyle();
    update();
}

void SourceSearchBar::restyle() {
    // Starts from the current palette so that the roles not set below keep their values; the child
    // widgets inherit the result.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_ink);
    p.setColor(QPalette::ButtonText, m_ink);
    p.setColor(QPalette::Text, m_ink);
    p.setColor(QPalette::Base, m_background);
    p.setColor(QPalette::Window, m_background);
    QColor hint = m_ink;
    hint.setAlphaF(0.45f);
    p.setColor(QPalette::PlaceholderText, hint);
    setPalette(p);
}

void SourceSearchBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset centres the one pixel rim on pixel centres and keeps it wholly inside
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, m_background);
    QColor rim = m_ink;
    rim.setAlphaF(0.18f);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(path);
}

bool SourceSearchBar::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == m_query || watched == m_replacement) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            emit closeRequested();
            // Returning true swallows the Escape, so neither the field nor a parent widget handles
            // it a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
