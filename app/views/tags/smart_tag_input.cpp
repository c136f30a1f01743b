/*
 * Completes a tag name while the user types. Each text change restarts a single-shot timer; when
 * it fires, updateMatches() asks the matcher for candidates, highlights the first and shows or
 * hides a floating list. The list is a child of the top-level window, not of this widget, so it
 * can extend beyond the field's own area, and this class has to position it, hide it and delete it
 * itself. Keys, focus changes and moves reach it through eventFilter(), while Enter goes through
 * commit(), which reports either the highlighted match or the typed text through the config
 * callbacks.
 */
#include "views/tags/smart_tag_input.h"

#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kStiTagGlyph = 0xF05B; // sell
constexpr int kStiListMaxHeight = 400;

} // namespace

SmartTagInput::SmartTagInput(TagService &tags, SmartTagInputConfig config, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_config(std::move(config)) {
    setObjectName(QStringLiteral("smartTagInput"));
    const QPalette pal = palette();
    // The text colour has to be settled first: the default hint colour is the same colour at half
    // opacity.
    m_text = m_config.textColor.value_or(pal.color(QPalette::WindowText));
    m_hint = m_config.hintColor.value_or(colorWithOpacity(m_text, 0.5));
    m_background = m_config.listBackground.value_or(pal.color(QPalette::Base));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("smartTagInputField"));
    m_field->setPlaceholderText(m_config.hintText);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; padding: 6px 8px; border: 1px solid %2; border-radius: 6px; }"
                                          " QLineEdit:focus { border: 1px solid %3; }")
                               .arg(cssColor(m_text), cssColor(colorWithOpacity(m_text, 0.2)), cssColor(colorWithOpacity(m_text, 0.5))));
    // The style sheet above names no placeholder colour, so the hint colour goes in through the
    // palette.
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, m_hint);
    m_field->setPalette(fieldPalette);
    // The leading tag icon comes from the icon font; without the font the field goes without.
    if (MaterialIcons::available()) {
        auto *icon = new QAction(m_field);
        icon->setObjectName(QStringLiteral("smartTagInputIcon"));
        QPixmap glyph(16, 16);
        glyph.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is copied into the icon.
            QPainter p(&glyph);
            p.setFont(MaterialIcons::font(16));
            p.setPen(m_hint);
            p.drawText(glyph.rect(), Qt::AlignCenter, MaterialIcons::text(kStiTagGlyph));
        }
        icon->setIcon(QIcon(glyph));
        m_field->addAction(icon, QLineEdit::LeadingPosition);
    }
    // The filter sees the field's keys before the line edit does, which lets arrows and Escape
    // drive the list while the focus stays in the field.
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &SmartTagInput::updateMatches);
    // Starting a running timer restarts it, so the matches are computed 150 ms after the last
    // change and not once per letter.
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_debounce.start(); });
    connect(m_field, &QLineEdit::returnPressed, this, &SmartTagInput::commit);
}

// The window owns the list as its parent, so the list would outlive this widget if it were not
// deleted here. If the window has already destroyed it, the QPointer is null and the delete does
// nothing.
SmartTagInput::~SmartTagInput() {
    m_debounce.stop();
    removeList();
    delete m_list;
}

void SmartTagInput::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_config.takeFocus)
        m_field->setFocus(Qt::OtherFocusReason);
}

void SmartTagInput::updateMatches() {
    const QString text = m_field->text();
    m_matches = SmartTagMatching::matches(m_tags.graph(), text, m_config.excludedTags);
    // Every recomputation puts the highlight back on the first match; -1 stands for no match.
    m_highlighted = m_matches.isEmpty() ? -1 : 0;
    // The list belongs to the field being typed into: text set while the focus is elsewhere
    // brings no list up.
    if (m_matches.isEmpty() || !m_field->hasFocus())
        removeList();
    else
        showList();
}

void SmartTagInput::selectMatch(const TagMatch &match) {
    m_field->setText(match.tagId);
    m_field->setCursorPosition(int(match.tagId.size()));
    removeList();
    if (const auto selected = m_config.onSelected)
        selected(match.tagId);
}

// The highlight counts only while the list is up. After Escape the matches are still stored, but
// Enter then reports the trimmed text through onSubmitted; blank text reports nothing.
void SmartTagInput::commit() {
    if (m_listShown && m_highlighted >= 0 && m_highlighted < m_matches.size()) {
        selectMatch(m_matches.at(m_highlighted));
        return;
    }
    const QString text = m_field->text().trimmed();
    if (!text.isEmpty())
        if (const auto submitted = m_config.onSubmitted)
            submitted(text);
}

// Builds the rows anew from m_matches on each call, also when just the highlight has moved. The
// list widget itself is created once and then reused.
void SmartTagInput::showList() {
    QWidget *top = window();
    if (!m_list) {
        m_list = new QListWidget(top);
        m_list->setObjectName(QStringLiteral("smartTagInputList"));
        // A click must not take the focus from the field: the resulting FocusOut would hide the
        // list before the click could pick a row.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                  .arg(cssColor(m_background), cssColor(colorWithOpacity(m_text, 0.12))));
        // Rows are added in the order of m_matches, so the row number doubles as the match index.
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            const int i = m_list->row(item);
            if (i >= 0 && i < m_matches.size())
                selectMatch(m_matches.at(i));
        });
        // The list does not follow the window's layout by itself; watching the window lets
        // placeList() run again when it is resized.
        top->installEventFilter(this);
    }
    m_list->clear();
    const bool dark = !isLightColor(m_background);
    const ColorScheme scheme = (dark ? Theme::getDarkTheme(m_text) : Theme::getLightTheme(m_text)).colorScheme;
    for (int i = 0; i < m_matches.size(); ++i) {
        const TagMatch &m = m_matches.at(i);
        // The row starts without a parent; setItemWidget() below hands it to the list, which
        // deletes it on clear().
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("smartTagInputRow"));
        // A plain QWidget paints a style sheet background only with this attribute, and the
        // highlight is such a background.
        row->setAttribute(Qt::WA_StyledBackground);
        if (i == m_highlighted)
            row->setStyleSheet(QStringLiteral("#smartTagInputRow { background: %1; }").arg(cssColor(colorWithOpacity(m_text, 0.08))));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        h->setSpacing(8);
        auto *bar = new QWidget(row);
        bar->setFixedSize(4, 24);
        bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                               .arg(cssColor(QColor::fromRgba(m_tags.getStyle(m.tagId).getPrimaryColor(dark)))));
        h->addWidget(bar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new QLabel(m.displayText, row);
        name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(m_text)));
        texts->addWidget(name);
        if (const QString path = m.pathDisplay(); !path.isEmpty()) {
            auto *p = new QLabel(path, row);
            p->setObjectName(QStringLiteral("smartTagInputPath"));
            p->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(cssColor(m_hint)));
            texts->addWidget(p);
        }
        // The stretch gives the texts the spare width and so pushes the badge to the right edge.
        h->addLayout(texts, 1);
        if (m.exact) {
            const QColor base = StatusColor::successBase(scheme);
            const QColor fill = colorWithOpacity(base, 0.10);
            auto *badge = new QLabel(S::current().smart_tag_exact(), row);
            badge->setObjectName(QStringLiteral("smartTagInputExact"));
            // The badge text colour is chosen against the translucent fill flattened onto the list
            // background, which is the colour actually seen behind it.
            badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 1px 6px; font-size: 11px;")
                                     .arg(cssColor(StatusColor::success(scheme, alphaBlend(fill, m_background))), cssColor(fill)));
            h->addWidget(badge);
        }
        auto *item = new QListWidgetItem(m_list);
        // An item does not take its size from its widget. The hint is read once the row is
        // complete, and placeList() adds these hints up.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    // Must be set before placeList(), which returns at once while the list counts as hidden.
    m_listShown = true;
    placeList();
    m_list->show();
    m_list->raise();
}

void SmartTagInput::placeList() {
    if (!m_list || !m_listShown)
        return;
    QWidget *top = window();
    // The list's parent is the window, so the point 4 px below the field's lower left corner is
    // converted to window coordinates.
    const QPoint at = m_field->mapTo(top, QPoint(0, m_field->height() + 4));
    // Two pixels above and two below the rows, capped at 400: five rows of 40 px give 204. Beyond
    // the cap the list scrolls.
    int height = 2;
    for (int i = 0; i < m_list->count(); ++i)
        height += m_list->item(i)->sizeHint().height();
    m_list->setGeometry(at.x(), at.y(), m_field->width(), std::min(height + 2, kStiListMaxHeight));
}

// Hides the list but keeps the widget, the matches and the highlight.
void SmartTagInput::removeList() {
    m_listShown = false;
    if (m_list)
        m_list->hide();
}

bool SmartTagInput::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && !m_matches.isEmpty()) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // The highlight stops at both ends instead of wrapping round.
                m_highlighted = std::clamp(m_highlighted + step, 0, int(m_matches.size()) - 1);
                if (m_listShown)
                    showList();
                return true;
            }
            // Escape is consumed only while the list is up; otherwise it passes on, for instance
            // to a dialog that closes on it.
            if (key->key() == Qt::Key_Escape && m_listShown) {
                removeList();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A pause still pending would bring the list back under whatever has the focus now.
            m_debounce.stop();
            removeList();
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            placeList();
        }
    } else if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeList();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
