/*
 * Builds the form that asks for a new vault's password, confirmation, optional hint, name and
 * folder, and keeps it in step with a controller that owns those values. Typing goes from a field
 * to the controller; its changed signal comes back through onController(), which starts a shake if
 * one was requested, and refresh() writes the state into the widgets. The constructor builds the
 * widgets before it attaches the controller, but key tracking and the subscription wait for the
 * first show. Submitting and choosing a folder are coroutines started through runFieldTask(),
 * which logs what they throw.
 */
#include "views/vault_onboarding/create_vault_fields.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/http/platform_paths.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"
#include "views/vault_onboarding/create_vault_form_controller.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEasingCurve>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

namespace {

constexpr char32_t kGlyphVisibility = 0xE8F4;
constexpr char32_t kGlyphVisibilityOff = 0xE8F5;
constexpr char32_t kGlyphWarning = 0xE002;
constexpr char32_t kGlyphCheck = 0xE86C;
constexpr char32_t kGlyphError = 0xE000;
constexpr char32_t kGlyphKey = 0xE73C;
constexpr char32_t kGlyphAdd = 0xE145;
constexpr char32_t kGlyphFolder = 0xE2C7;
constexpr char32_t kGlyphExpandLess = 0xE5CE;
constexpr char32_t kGlyphExpandMore = 0xE5CF;

QString glyphText(char32_t code) { return QString::fromUcs4(&code, 1); }

// The colour is written with its alpha, because a plain name() would drop it and make the muted
// icons opaque. For example, white with alpha 170 becomes #aaffffff.
QLabel *glyphLabel(char32_t code, const QColor &color, int px, QWidget *parent) {
    auto *label = new QLabel(glyphText(code), parent);
    label->setFont(MaterialIcons::font(px));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// Draws the glyph centred on a transparent square of px by px, since an action or button takes an
// icon and not a font. The painter is ended before the pixmap is handed to the icon.
QIcon glyphIcon(char32_t code, const QColor &color, int px = 20) {
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(px));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyphText(code));
    painter.end();
    return QIcon(pixmap);
}

QLabel *textLabel(const QString &text, QWidget *parent, const QString &objectName = QString()) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// Holds one child at its full size, moved sideways by the shake's offset.
class ShakeHost : public QWidget {
public:
    explicit ShakeHost(QWidget *parent) : QWidget(parent) {}
    // The host takes over the child's size policy and height, so that the layout treats it like
    // the field itself.
    void setChild(QWidget *child) {
        m_child = child;
        child->setParent(this);
        setSizePolicy(child->sizePolicy());
        setMinimumHeight(child->sizeHint().height());
    }
    void setOffset(double offset) {
        m_offset = qRound(offset);
        place();
    }
    QSize sizeHint() const override { return m_child ? m_child->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return m_child ? m_child->minimumSizeHint() : QSize(); }

protected:
    // The layout sizes the host and not the child, so the child is placed again after each resize,
    // at the current offset even in the middle of a shake.
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // The child keeps the host's size and is only shifted. At an offset of -10 its left 10 pixels
    // fall outside the host and are clipped, and the neighbours in the layout do not move.
    void place() {
        if (m_child)
            m_child->setGeometry(rect().translated(m_offset, 0));
    }
    QWidget *m_child = nullptr;
    int m_offset = 0;
};

// A row that reacts to a click anywhere on it.
class TapRow : public QWidget {
public:
    // onTap is called without a test, so it must not be empty. Strong focus lets the row be
    // reached with Tab, which the key handler needs.
    TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // The tap counts on release and only inside the row, so dragging off before letting go cancels
    // it.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            m_onTap();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// The callers drop the returned task, so an exception would otherwise go unnoticed; here it ends
// in the log. `what` is kept as a bare pointer across the wait and therefore has to be a string
// literal or something that lives as long.
QCoro::Task<void> runFieldTask(QCoro::Task<void> task, const char *what) {
    try {
        co_await task;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Onboarding]" << what << "failed:" << errorMessage(e);
    }
}

// The scheme follows the background the form is placed on, not the theme of the application. A
// lightness of exactly 0.5 counts as light.
ColorScheme schemeFor(const QColor &background, const QColor &accent) {
    return background.lightnessF() < 0.5 ? Theme::getDarkTheme(accent).colorScheme
                                         : Theme::getLightTheme(accent).colorScheme;
}

} // namespace

// Tests the characters one by one, so a pattern that needs two neighbours would never match. The
// cursor moves back by the number of characters removed before it. If '/' is forbidden, "a/b" with
// the cursor at 2 becomes "ab" with the cursor at 1; a character removed at or behind the cursor
// leaves it alone.
NoticingDenyFormatter::Result NoticingDenyFormatter::format(const QString &text, int cursor) const {
    Result out;
    out.cursor = cursor;
    int removedBefore = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (pattern.match(text.mid(i, 1)).hasMatch()) {
            out.rejected = true;
            if (i < cursor)
                ++removedBefore;
            continue;
        }
        out.text += text.at(i);
    }
    if (!out.rejected) {
        out.text = text;
        return out;
    }
    out.cursor = cursor - removedBefore;
    // Called once per edit, however many characters were removed, and not at all for clean text.
    if (onRejected)
        onRejected();
    return out;
}

double createVaultShakeOffsetAt(double t) {
    // The control points are those of the CSS ease-in-out curve. The curve is built once and
    // shared by later calls.
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }();
    const double e = easeInOut.valueForProgress(std::clamp(t, 0.0, 1.0));
    struct Step {
        double from, to, weight;
    };
    static constexpr Step steps[] = {{0, -10, 1}, {-10, 10, 2}, {10, -10, 2}, {-10, 10, 2}, {10, 0, 1}};
    double start = 0;
    for (const Step &s : steps) {
        const double span = s.weight / 8.0;
        // The last step takes whatever is left, so a rounding error in the sum or an eased value
        // slightly above 1 still lands in a step. The clamp below then keeps the result between
        // that step's ends.
        if (e <= start + span || &s == &steps[4]) {
            const double local = std::clamp((e - start) / span, 0.0, 1.0);
            return s.from + (s.to - s.from) * local;
        }
        start += span;
    }
    return 0;
}

// The order matters: build() has to create the widgets before setController() runs, because
// refresh() uses them without null checks. With a null controller the form is built but not
// filled.
CreateVaultFields::CreateVaultFields(CreateVaultFieldsConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)),
      m_capsLock(m_config.capsLockQuery ? m_config.capsLockQuery : CapsLockTracker::Query(&CapsLockTracker::askHost)) {
    m_nameFormatter.pattern = QRegularExpression(vaultNameForbiddenPattern());
    build();
    setController(m_config.controller);
}

// The application filter is removed only if the first show installed it. Disconnecting a
// subscription that was never made does nothing.
CreateVaultFields::~CreateVaultFields() {
    if (m_started)
        qApp->removeEventFilter(this);
    m_capsLock.stop();
    QObject::disconnect(m_subscription);
}

// May be called at any time, also with null. The old subscription is cut first, so a former
// controller can no longer trigger a refresh. After null the widgets keep what they last showed,
// and their handlers do nothing because each tests m_controller.
void CreateVaultFields::setController(CreateVaultFormController *controller) {
    QObject::disconnect(m_subscription);
    m_controller = controller;
    m_config.controller = controller;
    if (!controller)
        return;
    // Looks up m_controller when it is called instead of capturing the argument, so it follows a
    // later change of controller or its destruction.
    m_nameFormatter.onRejected = [this] {
        if (m_controller)
            m_controller->onNameCharRejected();
    };
    // Before the first show there is no subscription yet; showEvent() makes it. The current tick
    // is taken as the starting point, so shakes the controller counted earlier are not replayed
    // here.
    if (m_started) {
        m_subscription = connect(controller, &CreateVaultFormController::changed, this, &CreateVaultFields::onController);
        m_lastShakeTick = controller->shakeTick();
    }
    refresh();
}

// Runs once, from the constructor. Colours set here are fixed from the configuration, while
// whatever depends on the controller (visibility, texts, error borders, eye icons) is left for
// refresh().
void CreateVaultFields::build() {
    const ColorScheme scheme = schemeFor(m_config.backgroundColor, m_config.accentColor);
    const QColor bg = m_config.backgroundColor;
    const QColor danger = StatusColor::danger(scheme, bg, 3.0);
    const QColor secondary = bg.lightnessF() < 0.5 ? QColor(255, 255, 255, 170) : QColor(0, 0, 0, 150);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);

    const QString intro =
        S::current().vault_onboarding_your_notes_are_encrypted_on();
    if (firstRun()) {
        auto *title = textLabel(S::current().vault_onboarding_set_a_password_for_your(), this, QStringLiteral("create_vault_title"));
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.3);
        title->setFont(bold);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        auto *sub = textLabel(intro, this, QStringLiteral("create_vault_intro"));
        sub->setAlignment(Qt::AlignHCenter);
        column->addWidget(sub);
    } else {
        column->addWidget(textLabel(intro, this, QStringLiteral("create_vault_intro")));
    }

    // Makes a masked field with an empty trailing action. The icon and the tooltip of the eye are
    // filled in by refresh(), which knows whether the text is hidden. The eye's object name is the
    // field's with "_eye" added.
    const auto makePasswordField = [this](const QString &objectName, const QString &placeholder, QAction **eye) {
        auto *field = new QLineEdit(this);
        field->setObjectName(objectName);
        field->setPlaceholderText(placeholder);
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                   Qt::ImhSensitiveData);
        *eye = field->addAction(QIcon(), QLineEdit::TrailingPosition);
        (*eye)->setObjectName(objectName + QStringLiteral("_eye"));
        return field;
    };
    m_password = makePasswordField(QStringLiteral("create_vault_password"), S::current().vault_onboarding_vault_password(), &m_passwordEye);
    m_confirm = makePasswordField(QStringLiteral("create_vault_confirm"), S::current().vault_onboarding_confirm_password(), &m_confirmEye);
    // The eyes stay usable while busy.
    connect(m_passwordEye, &QAction::triggered, this, [this] {
        // The flag is flipped in the controller and not on the field. refresh() reads it there and
        // sets echo mode, icon and tooltip together, so the three cannot disagree.
        if (m_controller)
            m_controller->toggle([c = m_controller.data()] { c->obscurePassword = !c->obscurePassword; });
    });
    connect(m_confirmEye, &QAction::triggered, this, [this] {
        if (m_controller)
            m_controller->toggle([c = m_controller.data()] { c->obscureConfirm = !c->obscureConfirm; });
    });

    auto *shakeHost = new ShakeHost(this);
    shakeHost->setChild(m_password);
    // Stored as a plain QWidget pointer because ShakeHost is local to this file. The animation
    // handlers cast it back with static_cast, so nothing but a ShakeHost may be put here.
    m_passwordHost = shakeHost;
    column->addWidget(m_passwordHost);
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->setPassword(text);
    });
    // Enter in the first field moves on to the confirmation; submitting is left to the
    // confirmation and the hint.
    connect(m_password, &QLineEdit::returnPressed, this, [this] { m_confirm->setFocus(); });

    // The feedback parts may come from the host, and each of them can be missing. That is why
    // every use below and in refresh() tests the pointer or the function first.
    m_feedback = m_config.feedback ? m_config.feedback(this) : makeNewPasswordFeedback(this);

    auto *status = new QWidget(this);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_capsWarning = new QLabel(status);
    m_capsWarning->setObjectName(QStringLiteral("create_vault_caps"));
    // Rich text lets one label mix the icon font for the sign with the normal font for the words.
    // The translated text is escaped, so a '<' or '&' in it is shown and not read as markup.
    m_capsWarning->setTextFormat(Qt::RichText);
    const QString capsHtml = QStringLiteral("<span style=\"font-family:'%1'\">%2</span> %3")
                                 .arg(MaterialIcons::family(), glyphText(kGlyphWarning),
                                      S::current().vault_onboarding_caps_lock_is_on().toHtmlEscaped());
    m_capsWarning->setText(capsHtml);
    m_capsWarning->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColor::warning(scheme, bg).name()));
    statusRow->addWidget(m_capsWarning);
    // Shares the line with the caps-lock warning and the strength display. refresh() shows it only
    // while the password is empty and caps lock is off.
    m_guidance = textLabel(S::current().vault_onboarding_use_a_phrase_youll_remember(), status,
                           QStringLiteral("pwd_guidance"));
    m_guidance->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondary)));
    statusRow->addWidget(m_guidance, 1);
    statusRow->addStretch();
    if (m_feedback.strength)
        statusRow->addWidget(m_feedback.strength, 0, Qt::AlignRight);
    column->addWidget(status);
    if (m_feedback.commonNotice)
        column->addWidget(m_feedback.commonNotice);

    column->addWidget(m_confirm);
    connect(m_confirm, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->setConfirmation(text);
    });
    connect(m_confirm, &QLineEdit::returnPressed, this, &CreateVaultFields::runSubmit);
    if (m_feedback.match)
        column->addWidget(m_feedback.match, 0, Qt::AlignLeft);

    // A hint needs both its container and its edit field. If either is missing, the "add a hint"
    // button is not made, and refresh() tests m_addHint for that case.
    if (m_feedback.hint && m_feedback.hintEdit) {
        column->addWidget(m_feedback.hint);
        connect(m_feedback.hintEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
            if (!m_controller)
                return;
            m_controller->setHint(text);
            // A warning belongs to the text it was given for, so the first edit after it takes it
            // away. The new text is stored before that.
            if (m_controller->hintWarned)
                m_controller->toggle([c = m_controller.data()] { c->hintWarned = false; });
        });
        connect(m_feedback.hintEdit, &QLineEdit::returnPressed, this, &CreateVaultFields::runSubmit);
        m_addHint = new QPushButton(glyphIcon(kGlyphAdd, m_config.accentColor), S::current().vault_onboarding_add_a_password_hint(), this);
        m_addHint->setObjectName(QStringLiteral("create_vault_add_hint"));
        m_addHint->setFlat(true);
        m_addHint->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; }")
                                     .arg(m_config.accentColor.name()));
        connect(m_addHint, &QPushButton::clicked, this, [this] {
            // Unlike the eyes, this button does nothing during a running creation, so the form
            // does not gain a field halfway through.
            if (!m_controller || m_controller->busy())
                return;
            m_controller->toggle([c = m_controller.data()] { c->showHint = true; });
            // The button goes away with the tap: the typing that follows belongs in the hint,
            // not in whatever the focus would pass on to (a Space there opens the location).
            if (m_feedback.hintEdit)
                m_feedback.hintEdit->setFocus(Qt::OtherFocusReason);
        });
        column->addWidget(m_addHint, 0, Qt::AlignLeft);
    }

    auto *keyNote = new QWidget(this);
    auto *keyRow = new QHBoxLayout(keyNote);
    keyRow->setContentsMargins(0, 4, 0, 4);
    keyRow->addWidget(glyphLabel(kGlyphKey, secondary, 18, keyNote), 0, Qt::AlignTop);
    auto *keyText = textLabel(
        S::current().vault_onboarding_if_you_forget_it_only(), keyNote,
        QStringLiteral("create_vault_key_note"));
    keyText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondary)));
    keyRow->addWidget(keyText, 1);
    column->addWidget(keyNote);

    column->addWidget(buildLocationSection());

    // The general error line is separate from the help under the name and the path. It starts
    // without text and is shown only while the controller reports an error.
    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addWidget(glyphLabel(kGlyphError, danger, 18, m_errorRow), 0, Qt::AlignTop);
    m_errorText = textLabel(QString(), m_errorRow, QStringLiteral("create_vault_error"));
    m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColor::danger(scheme, bg).name()));
    errorLayout->addWidget(m_errorText, 1);
    column->addWidget(m_errorRow);

    // The animation itself runs linearly from 0 to 1, because createVaultShakeOffsetAt() already
    // applies the easing. Setting a curve here as well would ease the movement twice.
    m_shake = new QVariantAnimation(this);
    m_shake->setDuration(400);
    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shakeOffset = createVaultShakeOffsetAt(value.toDouble());
        static_cast<ShakeHost *>(m_passwordHost)->setOffset(m_shakeOffset);
    });
    // Sets the field back to exactly 0, whatever the last computed step was.
    connect(m_shake, &QVariantAnimation::finished, this, [this] {
        m_shakeOffset = 0;
        static_cast<ShakeHost *>(m_passwordHost)->setOffset(0);
    });

}

// Lays out three parts whose visibility refresh() controls: the sandbox row, the header that folds
// the section, and the name and path fields behind it.
QWidget *CreateVaultFields::buildLocationSection() {
    const QColor bg = m_config.backgroundColor;
    const QColor secondary = bg.lightnessF() < 0.5 ? QColor(255, 255, 255, 170) : QColor(0, 0, 0, 150);
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Only in the macOS sandbox, which this system never runs in; kept for that build.
    m_sandboxRow = new QWidget(section);
    m_sandboxRow->setObjectName(QStringLiteral("create_vault_sandbox_location"));
    auto *sandboxLayout = new QHBoxLayout(m_sandboxRow);
    sandboxLayout->setContentsMargins(0, 0, 0, 0);
    sandboxLayout->addWidget(glyphLabel(kGlyphFolder, secondary, 18, m_sandboxRow), 0, Qt::AlignTop);
    auto *sandboxTexts = new QVBoxLayout;
    m_sandboxText = textLabel(QString(), m_sandboxRow);
    sandboxTexts->addWidget(m_sandboxText);
    auto *sandboxSmall = textLabel(S::current().vault_onboarding_choose_a_folder_to_store(),
                                   m_sandboxRow);
    QFont small = sandboxSmall->font();
    small.setPointSize(11);
    sandboxSmall->setFont(small);
    sandboxTexts->addWidget(sandboxSmall);
    sandboxLayout->addLayout(sandboxTexts, 1);
    m_sandboxChoose = new QPushButton(S::current().vault_onboarding_choose(), m_sandboxRow);
    m_sandboxChoose->setFlat(true);
    connect(m_sandboxChoose, &QPushButton::clicked, this,
            [this] { (void)runFieldTask(pickSandboxRoot(), "sandbox folder choice"); });
    sandboxLayout->addWidget(m_sandboxChoose);
    layout->addWidget(m_sandboxRow);

    // Opening and closing is ignored while busy. Only the controller's flag is flipped; refresh()
    // then swaps the arrow, the summary and the fields.
    m_moreHeader = new TapRow(
        [this] {
            if (m_controller && !m_controller->busy())
                m_controller->toggle([c = m_controller.data()] { c->locationExpanded = !c->locationExpanded; });
        },
        section);
    m_moreHeader->setObjectName(QStringLiteral("create_vault_more"));
    auto *header = new QHBoxLayout(m_moreHeader);
    header->setContentsMargins(0, 4, 0, 4);
    header->addWidget(glyphLabel(kGlyphFolder, secondary, 20, m_moreHeader));
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(0);
    headerTexts->addWidget(new QLabel(S::current().vault_onboarding_vault_name_and_location(), m_moreHeader));
    // Shown only while the section is closed, so the chosen place can be read without opening it.
    m_moreSummary = new QLabel(m_moreHeader);
    m_moreSummary->setObjectName(QStringLiteral("create_vault_more_summary"));
    m_moreSummary->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondary)));
    headerTexts->addWidget(m_moreSummary);
    header->addLayout(headerTexts, 1);
    m_chevron = glyphLabel(kGlyphExpandMore, secondary, 22, m_moreHeader);
    m_chevron->setObjectName(QStringLiteral("create_vault_more_chevron"));
    header->addWidget(m_chevron);
    layout->addWidget(m_moreHeader);

    // Name and path sit in one container, so that a single setVisible() folds both.
    m_locationFields = new QWidget(section);
    auto *fields = new QVBoxLayout(m_locationFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addWidget(buildNameField());
    fields->addWidget(buildPathField());
    layout->addWidget(m_locationFields);
    return section;
}

QWidget *CreateVaultFields::buildNameField() {
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(new QLabel(S::current().vault_onboarding_vault_name(), box));
    m_name = new QLineEdit(box);
    m_name->setObjectName(QStringLiteral("create_vault_name"));
    m_name->setPlaceholderText(S::current().vault_onboarding_e_g_work_journal_personal());
    connect(m_name, &QLineEdit::textEdited, this, &CreateVaultFields::nameEdited);
    layout->addWidget(m_name);
    // One label serves three purposes: the usual advice, the notice about a refused character and
    // the error. It is always visible and gets its text and colour from refresh().
    m_nameHelp = textLabel(QString(), box, QStringLiteral("create_vault_name_help"));
    layout->addWidget(m_nameHelp);
    return box;
}

// Builds the path line with its status icon, the Browse button, the error text and the note that
// the folder will be created. refresh() shows the error or the note, never both.
QWidget *CreateVaultFields::buildPathField() {
    const QColor secondary =
        m_config.backgroundColor.lightnessF() < 0.5 ? QColor(255, 255, 255, 170) : QColor(0, 0, 0, 150);
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(new QLabel(S::current().vault_onboarding_storage_location(), box));
    auto *row = new QHBoxLayout;
    m_path = new QLineEdit(box);
    m_path->setObjectName(QStringLiteral("create_vault_path"));
    m_path->setPlaceholderText(S::current().vault_onboarding_path_placeholder());
    // The action carries the verdict on the path as icon and tooltip, and also as data: "ok",
    // "warning", "error" or an empty string when it is hidden.
    m_pathStatus = m_path->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_pathStatus->setObjectName(QStringLiteral("create_vault_path_status"));
    connect(m_path, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_controller)
            return;
        // The text is stored first, so that onPathEdited() already finds the new location. This
        // runs for typing only; a folder chosen through browse() enters by setPickedPath()
        // instead.
        m_controller->setLocation(text);
        m_controller->onPathEdited();
    });
    row->addWidget(m_path, 1);
    m_browse = new QPushButton(glyphIcon(kGlyphFolder, m_config.accentColor), S::current().vault_onboarding_browse(), box);
    m_browse->setObjectName(QStringLiteral("create_vault_browse"));
    m_browse->setMinimumHeight(56);
    connect(m_browse, &QPushButton::clicked, this, [this] { (void)runFieldTask(browse(), "folder choice"); });
    row->addWidget(m_browse);
    layout->addLayout(row);
    m_pathError = textLabel(QString(), box, QStringLiteral("create_vault_path_error"));
    layout->addWidget(m_pathError);
    m_createLine = new QWidget(box);
    auto *createRow = new QHBoxLayout(m_createLine);
    createRow->setContentsMargins(0, 0, 0, 0);
    createRow->addWidget(glyphLabel(kGlyphCheck, secondary, 14, m_createLine));
    auto *createText = textLabel(S::current().vault_onboarding_directory_will_be_created_automatically(), m_createLine,
                                 QStringLiteral("create_vault_path_created"));
    createText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondary)));
    createRow->addWidget(createText, 1);
    layout->addWidget(m_createLine);
    return box;
}

// The work below is done on the first show only. m_started records it for setController(), which
// subscribes by itself from then on, and for the destructor, which has to remove the filter.
void CreateVaultFields::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Installed on the application so that caps lock is noticed whichever widget has the focus,
    // not just the fields of this form.
    qApp->installEventFilter(this);
    // The tracker's callback holds a guarded pointer, so an answer that comes after the form is
    // gone is ignored.
    m_capsLock.start([guard = QPointer<CreateVaultFields>(this)] {
        if (guard)
            guard->refresh();
    });
    if (m_controller) {
        m_subscription = connect(m_controller, &CreateVaultFormController::changed, this, &CreateVaultFields::onController);
        m_lastShakeTick = m_controller->shakeTick();
    }
    refresh();
    // Focus is asked for on the next turn of the event loop, once the show has been handled.
    QTimer::singleShot(0, this, [this] { m_password->setFocus(Qt::OtherFocusReason); });
}

bool CreateVaultFields::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // One event reaches the filter once per object it passes through; take it at the
        // object it was sent to.
        if (watched->isWidgetType() && watched == QApplication::focusWidget())
            handleKeyEvent(static_cast<QKeyEvent *>(event));
    }
    // The filter only listens. Returning true would take the key away from the widget it was meant
    // for.
    return false;
}

// Translates a Qt key event for the tracker. Release is tested before auto-repeat, so a release
// that Qt marks as repeated still counts as "up"; only a repeated press becomes "repeat". The form
// is redrawn only when the tracker reports a change.
void CreateVaultFields::handleKeyEvent(QKeyEvent *event) {
    CapsKeyEvent caps;
    caps.type = event->type() == QEvent::KeyRelease ? CapsKeyEvent::Type::up
                : event->isAutoRepeat()             ? CapsKeyEvent::Type::repeat
                                                    : CapsKeyEvent::Type::down;
    caps.isCapsLockKey = event->key() == Qt::Key_CapsLock;
    caps.text = event->text();
    caps.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (m_capsLock.handleKeyEvent(caps))
        refresh();
}

// The controller asks for a shake by changing a counter, which is compared with the last value
// seen. Other changes leave the counter alone and do not shake, and several steps between two
// signals give one shake.
void CreateVaultFields::onController() {
    if (!m_controller)
        return;
    if (m_controller->shakeTick() != m_lastShakeTick) {
        m_lastShakeTick = m_controller->shakeTick();
        ++m_shakeRuns;
        // start() has no effect on an animation that is already running, so it is stopped first to
        // begin again from 0.
        m_shake->stop();
        m_shake->start();
    }
    refresh();
}

// Enter and the host share the same onSubmit, and the form itself checks nothing before calling
// it. Without a callback Enter does nothing.
void CreateVaultFields::runSubmit() {
    if (m_config.onSubmit)
        (void)runFieldTask(m_config.onSubmit(), "create-vault submit");
}

// Cleans what was typed before the controller sees it, so a forbidden character never reaches the
// stored name by this way. The cursor position is read before format() runs, because the field may
// be rewritten afterwards.
void CreateVaultFields::nameEdited(const QString &text) {
    if (!m_controller)
        return;
    const auto formatted = m_nameFormatter.format(text, m_name->cursorPosition());
    if (formatted.rejected) {
        // setText() puts the cursor at the end, so the corrected position is set after it. The
        // blocker keeps listeners from seeing this rewrite as a change.
        const QSignalBlocker block(m_name);
        m_name->setText(formatted.text);
        m_name->setCursorPosition(formatted.cursor);
    }
    // Typing nothing but a forbidden character leaves the name as it was. Returning here keeps
    // onNameEdited() for real changes, so it does not follow directly on the rejection just
    // reported.
    if (formatted.text == m_controller->name())
        return;
    m_controller->setName(formatted.text);
    m_controller->onNameEdited();
}

// Opens the folder choice at the path now in the field. The picker is copied into a local, so it
// stays alive in the coroutine while the dialog is open, even if the form does not.
QCoro::Task<void> CreateVaultFields::browse() {
    QPointer<CreateVaultFields> self(this);
    const QString start = m_path->text().trimmed();
    auto picker = m_config.folderPicker ? m_config.folderPicker : &pickFolder;
    const std::optional<QString> picked = co_await picker(this, start);
    // The wait may have outlasted the form or its controller, so both are tested before use. No
    // result and an empty result both mean that nothing was chosen, and the old path stays.
    if (!self || !picked || picked->isEmpty() || !self->m_controller)
        co_return;
    self->m_controller->setPickedPath(*picked);
}

// Touches no member after the wait, so unlike browse() it needs no guard for a form that has gone
// away.
QCoro::Task<void> CreateVaultFields::pickSandboxRoot() {
    if (m_controller)
        co_await m_controller->ensureSandboxLocationForce();
}

// Rewrites the whole style of a field, with or without the error border. At rest the border is 1px
// wide in both cases and merely transparent without an error, so an error that appears does not
// shift the text.
void CreateVaultFields::applyDecoration(QLineEdit *field, bool hasError) {
    const QColor text = m_config.backgroundColor.lightnessF() < 0.5 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    QColor fill = text;
    fill.setAlphaF(0.06);
    QColor focus = m_config.accentColor;
    focus.setAlphaF(0.5);
    const QColor error = StatusColor::danger(schemeFor(m_config.backgroundColor, m_config.accentColor),
                                               m_config.backgroundColor, 3.0);
    const int radius = firstRun() ? 14 : 12;
    const QString rest = hasError ? QStringLiteral("1px solid %1").arg(error.name()) : QStringLiteral("1px solid transparent");
    const QString focused = hasError ? QStringLiteral("2px solid %1").arg(error.name())
                                     : QStringLiteral("2px solid %1").arg(cssColor(focus));
    // The first arg() fills %1 and %2 together, then the radius and the focus border follow in the
    // order of their numbers.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: %2; border-radius: %3px; padding: 10px 12px; "
                                        "lineedit-password-character: 8226; }"
                                        "QLineEdit:focus { border: %4; }")
                             .arg(cssColor(fill), rest)
                             .arg(radius)
                             .arg(focused));
    // Records the error state on the field. The style sheet above has no selector for it, so no
    // repolish is needed.
    field->setProperty("zdError", hasError);
}

// Brings every widget in line with the controller and the caps-lock tracker. It writes no state
// back to the controller, so it can run after any change; without a controller it leaves the form
// as it is.
void CreateVaultFields::refresh() {
    CreateVaultFormController *c = m_controller;
    if (!c)
        return;
    const ColorScheme scheme = schemeFor(m_config.backgroundColor, m_config.accentColor);
    const QColor bg = m_config.backgroundColor;
    const bool busy = c->busy();

    // Writes only when the texts differ. While the user types, the controller already holds the
    // same text, and an unconditional setText() would throw the cursor to the end on each key. The
    // blocker keeps the write from being announced as a change.
    const auto syncText = [](QLineEdit *field, const QString &text) {
        if (field->text() != text) {
            const QSignalBlocker block(field);
            field->setText(text);
        }
    };
    syncText(m_password, c->password());
    syncText(m_confirm, c->confirmation());
    syncText(m_name, c->name());
    syncText(m_path, c->location());
    if (m_feedback.hintEdit)
        syncText(m_feedback.hintEdit, c->hint());

    const QColor iconColor = bg.lightnessF() < 0.5 ? QColor(255, 255, 255, 190) : QColor(0, 0, 0, 160);
    // The icon shows the present state and the tooltip the action: hidden text has the crossed-out
    // eye and offers to show the password. While busy the text cannot be edited but can still be
    // revealed.
    const auto setEcho = [&](QLineEdit *field, QAction *eye, bool obscure) {
        field->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
        field->setReadOnly(busy);
        eye->setIcon(glyphIcon(obscure ? kGlyphVisibilityOff : kGlyphVisibility, iconColor));
        eye->setToolTip(obscure ? S::current().vault_onboarding_show_password() : S::current().vault_onboarding_hide_password());
    };
    setEcho(m_password, m_passwordEye, c->obscurePassword);
    setEcho(m_confirm, m_confirmEye, c->obscureConfirm);
    applyDecoration(m_password, false);
    applyDecoration(m_confirm, false);

    const bool caps = m_capsLock.isOn();
    const bool hasPassword = !c->password().isEmpty();
    m_capsWarning->setVisible(caps);
    // The caps-lock warning takes the place of the advice, and the advice ends with the first
    // character typed. The strength display depends on the password alone and can stand next to
    // the warning.
    m_guidance->setVisible(!caps && !hasPassword);
    if (m_feedback.strength) {
        m_feedback.strength->setVisible(hasPassword);
        if (hasPassword && m_feedback.setStrength)
            m_feedback.setStrength(c->password(), c->isCommonPassword());
    }
    if (m_feedback.commonNotice)
        m_feedback.commonNotice->setVisible(hasPassword && c->isCommonPassword());
    if (m_feedback.match) {
        // An untouched confirmation is not judged; the comparison appears with its first
        // character.
        m_feedback.match->setVisible(!c->confirmation().isEmpty());
        if (m_feedback.setMatch)
            m_feedback.setMatch(c->password(), c->confirmation());
    }
    if (m_feedback.hint) {
        m_feedback.hint->setVisible(c->showHint);
        if (m_feedback.setHintWarning)
            m_feedback.setHintWarning(c->hintWarned);
        if (m_feedback.setHintReadOnly)
            m_feedback.setHintReadOnly(busy);
    }
    if (m_addHint) {
        m_addHint->setVisible(!c->showHint);
        m_addHint->setEnabled(!busy);
    }

    // Location section.
    const bool locked = c->lockedPath().has_value();
    m_sandboxRow->setVisible(c->sandboxed() && !locked);
    // isVisibleTo() asks whether the row would show if the form did. isVisible() would be false
    // during the first refresh, which runs before the form is on the screen.
    if (m_sandboxRow->isVisibleTo(this)) {
        // cleanPath() drops a trailing slash before the parent is taken. /data/notes/work/ thus
        // gives /data/notes; with the slash left in place, path() would return the vault folder
        // itself.
        const QString parent = QFileInfo(QDir::cleanPath(expandTildePath(c->location()))).path();
        m_sandboxText->setText(S::current().vault_onboarding_notes_will_be_saved_in() + friendlyFolder(parent));
        m_sandboxChoose->setEnabled(!busy);
    }
    m_moreSummary->setText(c->locationSummary());
    m_moreSummary->setVisible(!c->locationExpanded);
    m_chevron->setText(glyphText(c->locationExpanded ? kGlyphExpandLess : kGlyphExpandMore));
    m_locationFields->setVisible(c->locationExpanded);

    const QColor errorText = StatusColor::danger(scheme, bg);
    const QColor secondary = bg.lightnessF() < 0.5 ? QColor(255, 255, 255, 170) : QColor(0, 0, 0, 150);
    m_name->setReadOnly(busy);
    // An empty name is not reported as an error until the user has tried to submit, so a fresh
    // form does not open in red.
    const std::optional<QString> nameError =
        (!c->name().isEmpty() || c->submitted()) ? c->nameError() : std::optional<QString>();
    applyDecoration(m_name, nameError.has_value());
    if (nameError) {
        m_nameHelp->setText(*nameError);
        m_nameHelp->setStyleSheet(QStringLiteral("color: %1;").arg(errorText.name()));
    } else if (c->nameCharNotice()) {
        m_nameHelp->setText(S::current().vault_onboarding_vault_name_cant_contain_or());
        m_nameHelp->setStyleSheet(QStringLiteral("color: %1;").arg(errorText.name()));
    } else {
        m_nameHelp->setText(S::current().vault_onboarding_give_your_vault_a_memorable());
        m_nameHelp->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondary)));
    }

    m_path->setReadOnly(busy || locked);
    m_browse->setVisible(!locked);
    m_browse->setEnabled(!busy);
    const QString trimmedPath = c->location().trimmed();
    std::optional<QString> pathError;
    // Same rule as for the name: an empty path is judged only after an attempt to submit, and a
    // locked one not at all.
    if (!locked && (!trimmedPath.isEmpty() || c->submitted()))
        pathError = c->pathError();
    applyDecoration(m_path, pathError.has_value());
    m_pathError->setVisible(pathError.has_value());
    if (pathError) {
        m_pathError->setText(*pathError);
        m_pathError->setStyleSheet(QStringLiteral("color: %1;").arg(errorText.name()));
    }
    m_createLine->setVisible(!locked && !pathError);
    // The cases run from strongest to weakest: nothing to judge, an error, a place inside the
    // sandbox container, and otherwise fine. A path that has an error is therefore never shown as
    // a mere warning. Each branch sets visibility and data, so nothing stays over from the former
    // state.
    if (locked || trimmedPath.isEmpty()) {
        m_pathStatus->setVisible(false);
        m_pathStatus->setData(QString());
    } else if (pathError) {
        m_pathStatus->setVisible(true);
        m_pathStatus->setIcon(glyphIcon(kGlyphError, StatusColor::danger(scheme, bg, 3.0)));
        m_pathStatus->setToolTip(*pathError);
        m_pathStatus->setData(QStringLiteral("error"));
    } else if (c->sandboxed() && isInsideSandboxContainer(trimmedPath)) {
        m_pathStatus->setVisible(true);
        m_pathStatus->setIcon(glyphIcon(kGlyphWarning, StatusColor::warning(scheme, bg, 3.0)));
        m_pathStatus->setToolTip(S::current().vault_onboarding_this_location_is_inside_the());
        m_pathStatus->setData(QStringLiteral("warning"));
    } else {
        m_pathStatus->setVisible(true);
        m_pathStatus->setIcon(glyphIcon(kGlyphCheck, StatusColor::success(scheme, bg, 3.0)));
        m_pathStatus->setToolTip(QString());
        m_pathStatus->setData(QStringLiteral("ok"));
    }

    m_errorRow->setVisible(c->error().has_value());
    m_errorText->setText(c->error().value_or(QString()));
}

} // namespace zd
