/*
 * Turns the level of a password, or the match of two texts, into words, colours and a bar length,
 * and builds the small widgets that show them. The strength path runs from the evaluated level
 * through three lookup functions to the meter and its label. The strength and match widgets read
 * the colour scheme again at each setter call, while the common-password notice and the hint field
 * take their colours once, in the constructor. The hint field passes the user's typing and Return
 * on as its own signals and leaves the judgement of the hint to its owner.
 */
#include "views/vault/new_password_fields.h"

#include "theme/status_color.h"
#include "l10n/localization_scope.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "views/vault/password_form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd {

namespace {
// Falls back to the plain surface when the scheme has no such container. The strength colours are
// computed against this colour and the meter's track is painted with it, so both uses have to stay
// on the same function.
QColor highestContainer(const ColorScheme &scheme) { return scheme.surfaceContainerHigh.value_or(scheme.surface); }

// Changes WindowText alone, the role a QLabel draws its text with, and sets it for the active,
// inactive and disabled groups alike.
void setInk(QWidget *widget, const QColor &color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}
} // namespace

ColorScheme schemeOf(const QWidget *widget) { return brandScheme(widget); }

QString passwordStrengthLabel(PasswordStrength level) {
    switch (level) {
    case PasswordStrength::weak:
        return S::current().vault_view_weak();
    case PasswordStrength::medium:
        return S::current().vault_view_medium();
    case PasswordStrength::strong:
        return S::current().vault_view_strong();
    }
    // Reached only by a value outside the three levels. With no default case, the compiler can
    // warn when a new level is left out.
    return {};
}

QColor passwordStrengthColor(const ColorScheme &scheme, PasswordStrength level) {
    const QColor background = highestContainer(scheme);
    switch (level) {
    case PasswordStrength::weak:
        return StatusColor::danger(scheme, background, 3.0);
    case PasswordStrength::medium:
        return StatusColor::warning(scheme, background, 3.0);
    case PasswordStrength::strong:
        return StatusColor::success(scheme, background, 3.0);
    }
    return {};
}

// On the 60 pixel track these shares give bars of 19.8, 39.6 and 60 pixels. Even the weakest level
// shows a bar, so an empty track is not one of the states.
double passwordStrengthFill(PasswordStrength level) {
    switch (level) {
    case PasswordStrength::weak:
        return 0.33;
    case PasswordStrength::medium:
        return 0.66;
    case PasswordStrength::strong:
        return 1.0;
    }
    return 0;
}

// The fields are plain data without setters, so whoever changes them must call update()
// afterwards, as setPassword() does.
class PasswordStrengthIndicator::Meter : public QWidget {
public:
    explicit Meter(QWidget *parent) : QWidget(parent) { setFixedSize(60, 6); }
    double fill = 0;
    QColor track, bar;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(track);
        painter.drawRoundedRect(rect(), 3, 3);
        painter.setBrush(bar);
        // QRectF keeps the fractional width, such as 19.8, which antialiasing then smooths. The
        // radius of 3 is half the height, which makes the ends fully round.
        painter.drawRoundedRect(QRectF(0, 0, width() * fill, height()), 3, 3);
    }
};

PasswordStrengthIndicator::PasswordStrengthIndicator(QWidget *parent)
    : QWidget(parent), m_meter(new Meter(this)), m_label(new QLabel(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *caption = new QLabel(S::current().vault_view_strength() + QStringLiteral(": "), this);
    const ColorScheme scheme = schemeOf(this);
    setInk(caption, scheme.onSurfaceVariant);
    m_label->setObjectName(QStringLiteral("pwd_strength_label"));
    QFont bold = m_label->font();
    bold.setWeight(QFont::DemiBold);
    m_label->setFont(bold);
    row->addWidget(caption);
    row->addWidget(m_meter, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_label);
    // Maximum makes the size hint the upper limit, so a wide form does not stretch the row and
    // pull its parts apart.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Gives the meter its colours and the label its text before the first keystroke. It has to
    // come after both widgets exist.
    setPassword(QString(), false);
}

// Evaluates the level once and derives the fill, bar colour and label from it, so the three cannot
// disagree. An empty password is rated like any other; hiding the indicator is up to the owner.
void PasswordStrengthIndicator::setPassword(const QString &password, bool isCommon) {
    m_level = evaluatePasswordStrength(password, isCommon);
    const ColorScheme scheme = schemeOf(this);
    const QColor color = passwordStrengthColor(scheme, m_level);
    m_meter->fill = passwordStrengthFill(m_level);
    m_meter->track = highestContainer(scheme);
    m_meter->bar = color;
    m_meter->update();
    m_label->setText(passwordStrengthLabel(m_level));
    setInk(m_label, color);
}

QString PasswordStrengthIndicator::labelText() const { return m_label->text(); }

PasswordCommonNotice::PasswordCommonNotice(QWidget *parent)
    : QWidget(parent),
      m_row(new StatusRow(PasswordGlyph::warning, S::current().vault_view_this_password_is_very_common(), this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    // Relies on the StatusRow constructor naming its label "text". After the renaming a search for
    // "text" no longer finds this label, but the row's own pointer to it still works.
    m_row->findChild<QLabel *>(QStringLiteral("text"))->setObjectName(QStringLiteral("pwd_common_notice"));
    const ColorScheme scheme = schemeOf(this);
    m_row->setColor(StatusColor::warning(scheme, scheme.surface, 3.0), StatusColor::warning(scheme, scheme.surface));
}

PasswordMatchIndicator::PasswordMatchIndicator(QWidget *parent)
    : QWidget(parent), m_row(new StatusRow(PasswordGlyph::check, QString(), this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    m_row->setObjectName(QStringLiteral("pwd_match"));
    setTexts(QString(), QString());
}

// Compares the whole texts, so a confirmation still being typed counts as a mismatch: for the
// password "abc", "ab" shows the cross and "abc" the check. With an empty confirmation the widget
// hides, whatever the password is.
void PasswordMatchIndicator::setTexts(const QString &password, const QString &confirmation) {
    if (confirmation.isEmpty()) {
        m_row->setText(QString());
        // The row is hidden as well as the widget around it, because text() asks only about the
        // row's visibility within this widget.
        m_row->setVisible(false);
        setVisible(false);
        return;
    }
    const bool match = password == confirmation;
    const ColorScheme scheme = schemeOf(this);
    m_row->setIcon(match ? PasswordGlyph::check : PasswordGlyph::cross);
    m_row->setText(match ? S::current().vault_view_match() : S::current().vault_view_mismatch());
    m_row->setVisible(true);
    const QColor icon = match ? StatusColor::success(scheme, scheme.surface, 3.0)
                              : StatusColor::danger(scheme, scheme.surface, 3.0);
    const QColor text = match ? StatusColor::success(scheme, scheme.surface)
                              : StatusColor::danger(scheme, scheme.surface);
    m_row->setColor(icon, text);
    setVisible(true);
}

// isVisibleTo() ignores whether this widget or its window is on screen, so the answer is right
// even before the form is shown.
QString PasswordMatchIndicator::text() const { return m_row->isVisibleTo(this) ? m_row->text() : QString(); }

PasswordHintField::PasswordHintField(QWidget *parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_warning(nullptr) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(S::current().vault_view_password_hint_optional(), this);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new SymbolIcon(PasswordGlyph::lightBulb, 20, this));
    row->addWidget(m_field, 1);
    m_field->setObjectName(QStringLiteral("pwd_hint_field"));
    m_field->setPlaceholderText(S::current().vault_view_e_g_graduation_year_pet());
    // The limit counts UTF-16 units, so an emoji outside the basic plane uses up two of the 200.
    m_field->setMaxLength(200);
    label->setBuddy(m_field);
    auto *note = new QLabel(S::current().vault_view_hint_is_stored_in_plaintext(), this);
    note->setObjectName(QStringLiteral("pwd_hint_note"));
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPixelSize(11);
    note->setFont(small);
    const ColorScheme scheme = schemeOf(this);
    setInk(note, scheme.onSurfaceVariant);

    auto *warning = new StatusRow(PasswordGlyph::warning, S::current().vault_view_hint_is_too_similar_to(), this);
    warning->setObjectName(QStringLiteral("pwd_hint_warning"));
    QColor tint = StatusColor::warningBase(scheme);
    tint.setAlphaF(scheme.isDark() ? 0.15 : 0.1);
    const QColor readable = StatusColor::warning(scheme, scheme.surface);
    warning->setColor(readable, readable);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    warning->setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, which keeps the background and padding off
    // the row's child labels. Renaming the row means changing both strings.
    warning->setStyleSheet(QStringLiteral("#pwd_hint_warning { background: %1; border-radius: 8px; padding: 6px; }")
                               .arg(tint.name(QColor::HexArgb)));
    m_warning = warning;
    m_warning->setVisible(false);

    column->addWidget(label);
    column->addLayout(row);
    column->addWidget(note);
    column->addWidget(m_warning);
    // textEdited fires for the user's edits but not for setText(), so an owner that fills the
    // field from code gets no changed() signal.
    connect(m_field, &QLineEdit::textEdited, this, &PasswordHintField::changed);
    connect(m_field, &QLineEdit::returnPressed, this, &PasswordHintField::submitted);
}

void PasswordHintField::setWarningShown(bool shown) { m_warning->setVisible(shown); }
bool PasswordHintField::warningShown() const { return m_warning->isVisibleTo(this); }
void PasswordHintField::setReadOnly(bool readOnly) { m_field->setReadOnly(readOnly); }

} // namespace zd
