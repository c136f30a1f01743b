/*
 * Builds the whole chip once, in the constructor, from a recommendation that it keeps in m_view: a
 * column with the label, badges and percentage above an optional reason, then the two buttons.
 * Nothing is rebuilt afterwards, so a changed recommendation needs a new chip. A click runs the
 * stored callback and leaves the chip itself as it is; removing or disabling it is up to the
 * owner.
 */
#include "views/ai/chat/tag_suggestion_chip.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// QRgb values are 0xAARRGGBB. The leading FF makes each one opaque, and the pale fills are copies
// with a lowered alpha.
constexpr QRgb kIndigo = 0xFF5C6BC0;
constexpr QRgb kAiPurple = 0xFF7C4DFF;
constexpr QRgb kRuleTeal = 0xFF00897B;
constexpr QRgb kConfirmGreen = 0xFF4CAF50;

// One colour serves twice: at full strength for the text and at 15% alpha for the fill. The parent
// owns the label.
QLabel *badge(const QString &text, QRgb colour, const QString &name, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QColor fill = QColor::fromRgba(colour);
    fill.setAlphaF(0.15f);
    l->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:4px;padding:0 4px;font-size:10px;font-weight:600;")
                         .arg(cssColor(QColor::fromRgba(colour)), cssColor(fill)));
    return l;
}

} // namespace

QString TagSuggestionChip::newBadgeText() const { return S::current().ai_chat_new(); }

QString TagSuggestionChip::sourceBadgeText() const {
    if (!m_view.source)
        return {};
    // Only "ai" counts as AI; any other value that is present, even an empty one, is shown as a
    // rule. The badge colour in the constructor is chosen by the same test, so the two have to
    // change together.
    if (*m_view.source == QLatin1String("ai"))
        return S::current().ai_chat_ai();
    return S::current().ai_chat_rule();
}

TagSuggestionChip::TagSuggestionChip(TagRecommendationView view, int percent, QColor textColor, QColor mutedBase,
                                     std::function<void()> onConfirm, std::function<void()> onReject, QWidget *parent)
    : QFrame(parent), m_view(std::move(view)), m_onConfirm(std::move(onConfirm)), m_onReject(std::move(onReject)) {
    setObjectName(QStringLiteral("tagSuggestionChip"));
    QColor tint = QColor::fromRgba(kIndigo);
    tint.setAlphaF(0.08f);
    QColor border = QColor::fromRgba(kIndigo);
    border.setAlphaF(0.25f);
    // The object name in the selector keeps the border to the chip itself. A bare rule would also
    // reach the child labels, since QLabel is a QFrame.
    setStyleSheet(QStringLiteral("QFrame#tagSuggestionChip{background:%1;border:1px solid %2;border-radius:10px;}")
                      .arg(cssColor(tint), cssColor(border)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 6, 6);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    // Read from m_view because the view parameter has already been moved from.
    auto *label = new QLabel(m_view.label, this);
    label->setObjectName(QStringLiteral("tagSuggestionLabel"));
    label->setStyleSheet(QStringLiteral("color:%1;font-size:13pt;font-weight:600;").arg(cssColor(textColor)));
    head->addWidget(label);
    if (m_view.isNew)
        head->addWidget(badge(newBadgeText(), kIndigo, QStringLiteral("tagSuggestionNew"), this));
    if (m_view.source)
        head->addWidget(badge(sourceBadgeText(), *m_view.source == QLatin1String("ai") ? kAiPurple : kRuleTeal,
                              QStringLiteral("tagSuggestionSource"), this));
    auto *pct = new QLabel(QString::number(percent) + u'%', this);
    pct->setObjectName(QStringLiteral("tagSuggestionPercent"));
    pct->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(cssColor(mutedBase)));
    head->addWidget(pct);
    head->addStretch();
    column->addLayout(head);
    // A missing reason and an empty one are treated alike: no second line is added.
    if (m_view.reason && !m_view.reason->isEmpty()) {
        auto *reason = new QLabel(this);
        reason->setObjectName(QStringLiteral("tagSuggestionReason"));
        // Long reasons are cut with an ellipsis at 260 pixels; the tooltip carries the full text.
        reason->setText(reason->fontMetrics().elidedText(*m_view.reason, Qt::ElideRight, 260));
        reason->setToolTip(*m_view.reason);
        reason->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(cssColor(mutedBase)));
        column->addWidget(reason);
    }
    row->addLayout(column, 1);
    // The handler is passed as a pointer to a member, not as a copy. It stays valid for each click
    // because the chip is both the owner of the member and the context of the connection.
    auto button = [this](char32_t glyph, const char *fallback, const QColor &colour, const QString &name,
                         std::function<void()> *handler) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        // Without the icon font the code point would have no proper glyph, so an ordinary check
        // mark or cross is shown instead.
        if (MaterialIcons::available()) {
            b->setFont(MaterialIcons::font(18));
            b->setText(MaterialIcons::text(glyph));
        } else {
            b->setText(QString::fromUtf8(fallback));
        }
        b->setStyleSheet(QStringLiteral("QToolButton{color:%1;border:none;background:transparent;}").arg(cssColor(colour)));
        connect(b, &QToolButton::clicked, this, [handler] {
            // Both callbacks default to empty, and calling an empty std::function throws.
            if (*handler)
                (*handler)();
        });
        return b;
    };
    row->addWidget(button(0xE86C, "✓", QColor::fromRgba(kConfirmGreen), QStringLiteral("tagSuggestionConfirm"), &m_onConfirm));
    row->addWidget(button(0xE5CD, "✕", mutedBase, QStringLiteral("tagSuggestionReject"), &m_onReject));
}

} // namespace zd
