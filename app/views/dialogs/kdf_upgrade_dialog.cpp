/*
 * Builds the content of the key-derivation upgrade dialog and of the plain notices, and runs them
 * as coroutines. Each show function hands showFixedDialog a builder that creates the content
 * without a parent and frames it through wrapVaultDialog. A button closes its route with
 * DialogRoute::pop, and the value given there comes back as the result of the awaited call. In the
 * upgrade dialog the chosen mode and the confirmation live in two members: input changes them
 * through the setters, and refresh() copies them back into the widgets. The framing size is taken
 * once, when the dialog is built.
 */
#include "views/dialogs/kdf_upgrade_dialog.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kKdfEncryption = 0xE63F; // enhanced encryption
constexpr char32_t kKdfInfo = 0xE88E;
const QColor kKdfAmber(0xFF, 0xB3, 0x00);

// The text is forced to plain because notices show strings handed in by callers; with Qt's default
// detection, something like "<b>" in them would be read as markup. The name must be Latin-1.
QLabel *kdfWrapped(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The glyph is ordinary label text, so it only appears as an icon in the font set here. The colour
// is held in the style sheet, and a caller that sets its own sheet replaces it and has to name the
// colour again.
QLabel *kdfIcon(char32_t code, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(MaterialIcons::text(code), parent);
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    return label;
}

QLabel *kdfTitleLabel(const QString &text, QWidget *parent) {
    auto *title = kdfWrapped(text, parent, "vaultDialogTitle");
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    return title;
}

QLabel *kdfDimmed(const QString &text, const ColorScheme &scheme, QWidget *parent, const char *name) {
    QLabel *label = kdfWrapped(text, parent, name);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
    return label;
}

ColorScheme kdfScheme(const QWidget *widget) { return brandScheme(widget); }

} // namespace

// The context may be null, since the show functions pass a guarded pointer that can have been
// cleared; colours and size then come from the parent. With no window at all, 800 by 600 is
// assumed, which selects the panel form.
QWidget *wrapVaultDialog(QWidget *content, int maxWidth, QWidget *context, QWidget *parent) {
    const ColorScheme scheme = kdfScheme(context ? context : parent);
    QWidget *window = context ? context->window() : parent;
    const QSize area = window ? window->size() : QSize(800, 600);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("vaultDialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the viewport would paint its own background over the panel or surface behind
    // it.
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here, which is why the builders can create it
    // without a parent.
    scroll->setWidget(content);
    content->setMaximumWidth(maxWidth);
    // The limit itself belongs to the panel form: a window 599 wide is covered whole, one 600 wide
    // gets the panel.
    if (area.width() < kVaultDialogNarrowBelow) {
        // Over the whole window, square, on the surface colour.
        auto *full = new QWidget(parent);
        full->setObjectName(QStringLiteral("vaultDialogFull"));
        // A plain child widget does not paint its background by itself, so the palette colour set
        // below would not show without this.
        full->setAutoFillBackground(true);
        QPalette palette = full->palette();
        palette.setColor(QPalette::Window, scheme.surface);
        full->setPalette(palette);
        // The size is fixed to that of the window at this moment; nothing here follows a later
        // resize.
        full->setFixedSize(area);
        auto *column = new QVBoxLayout(full);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(scroll);
        return full;
    }
    FrostedPanelOptions options;
    options.borderRadius = 16;
    options.padding = QMarginsF(24, 20, 24, 20);
    auto *panel = FrostedPanel::level(FrostStyle::dialog, scroll, scheme.onSurface, scheme.surface, options, parent);
    panel->setObjectName(QStringLiteral("vaultDialogPanel"));
    // The 48 are the two side paddings of 24, so the content can reach maxWidth inside them. With
    // maxWidth 480, a window 1000 wide gives min(528, 920) = 528, and one 600 wide gives min(528,
    // 520) = 520.
    const int width = std::min(maxWidth + 48, area.width() - 80);
    panel->setMaximumSize(width, std::max(120, area.height() - 48));
    // The 40 are the paddings of 20 above and below. Content asking for 500 gives 540; in a window
    // 560 high the panel is cut to 512 and the content scrolls.
    const int natural = content->sizeHint().height() + 40;
    panel->resize(width, std::min(natural, area.height() - 48));
    return panel;
}

// ---- the upgrade dialog

KdfUpgradeDialogState::KdfUpgradeDialogState(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kdfUpgradeDialog"));
    const ColorScheme scheme = kdfScheme(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto *tile = kdfIcon(kKdfEncryption, 22, scheme.primary, this);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    // This replaces the sheet that kdfIcon has set, so the text colour is named again beside the
    // tint and the rounding.
    tile->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                            .arg(cssColor(scheme.primary), cssColor(colorWithOpacity(scheme.primary, 0.12))));
    titleRow->addWidget(tile);
    titleRow->addWidget(kdfTitleLabel(S::current().kdf_upgrade_title(), this), 1);
    column->addLayout(titleRow);
    column->addWidget(kdfDimmed(S::current().kdf_upgrade_explanation(), scheme, this, "kdfUpgradeExplanation"));

    auto *warning = new QFrame(this);
    warning->setObjectName(QStringLiteral("kdfUpgradeWarning"));
    // The id selector limits the border and the tint to the frame; a bare rule would be inherited
    // by the labels inside it as well.
    warning->setStyleSheet(QStringLiteral("#kdfUpgradeWarning { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(cssColor(colorWithOpacity(kKdfAmber, 0.10)), cssColor(colorWithOpacity(kKdfAmber, 0.45))));
    auto *warnRow = new QHBoxLayout(warning);
    warnRow->setContentsMargins(12, 10, 12, 10);
    warnRow->setSpacing(10);
    warnRow->addWidget(kdfIcon(kKdfInfo, 20, kKdfAmber, warning), 0, Qt::AlignTop);
    auto *warnTexts = new QVBoxLayout;
    warnTexts->setSpacing(4);
    QLabel *heading = kdfWrapped(S::current().kdf_upgrade_update_devices_first(), warning, "kdfUpgradeWarningHeading");
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    heading->setFont(bold);
    warnTexts->addWidget(heading);
    warnTexts->addWidget(kdfWrapped(S::current().kdf_upgrade_old_devices_stop(), warning, "kdfUpgradeWarningLine1"));
    warnTexts->addWidget(kdfWrapped(S::current().kdf_upgrade_nothing_lost(), warning, "kdfUpgradeWarningLine2"));
    warnTexts->addWidget(kdfWrapped(S::current().kdf_upgrade_no_way_back(), warning, "kdfUpgradeWarningLine3"));
    warnRow->addLayout(warnTexts, 1);
    column->addWidget(warning);

    // The whole line flips the confirmation; the box itself sets it to its new value.
    class ConfirmLine : public QWidget {
    public:
        ConfirmLine(KdfUpgradeDialogState *owner, QWidget *parent) : QWidget(parent), m_owner(owner) {}

    protected:
        // A click on the text reaches this handler because a plain label lets mouse events pass to
        // its parent. The check box keeps the clicks it handles, so one click does not flip the
        // value twice.
        void mouseReleaseEvent(QMouseEvent *) override { m_owner->setDevicesConfirmed(!m_owner->devicesConfirmed()); }

    private:
        KdfUpgradeDialogState *m_owner;
    };
    auto *line = new ConfirmLine(this, this);
    line->setObjectName(QStringLiteral("kdfUpgradeConfirmLine"));
    line->setCursor(Qt::PointingHandCursor);
    m_confirmLine = line;
    auto *lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    m_confirm = new QCheckBox(line);
    m_confirm->setObjectName(QStringLiteral("kdfUpgradeConfirm"));
    // Only changes made by the user on the box arrive here, as refresh() blocks the box's signals
    // while it writes to it.
    connect(m_confirm, &QCheckBox::toggled, this, [this](bool on) { setDevicesConfirmed(on); });
    lineRow->addWidget(m_confirm);
    lineRow->addWidget(kdfWrapped(S::current().kdf_upgrade_devices_confirmed(), line, "kdfUpgradeConfirmText"), 1);
    column->addWidget(line);

    column->addWidget(modeTile(KdfUpgradeMode::changePassword, S::current().kdf_upgrade_mode_change(),
                               S::current().kdf_upgrade_mode_change_desc()));
    column->addWidget(modeTile(KdfUpgradeMode::keepPassword, S::current().kdf_upgrade_mode_keep(),
                               S::current().kdf_upgrade_mode_keep_desc()));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(S::current().kdf_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("kdfUpgradeCancel"));
    m_upgrade = new QPushButton(S::current().kdf_upgrade(), this);
    m_upgrade->setObjectName(QStringLiteral("kdfUpgradeConfirmButton"));
    m_upgrade->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_upgrade);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    // The member is tested again although the button is disabled without the confirmation, so the
    // emission depends on the state and not on how the button looks.
    connect(m_upgrade, &QPushButton::clicked, this, [this] {
        if (m_devicesConfirmed)
            emit finished(m_mode);
    });
    // This has to stay last: refresh() uses the check box and the upgrade button without testing
    // them for null.
    refresh();
}

// Each radio button sits in its own tile, and Qt's automatic exclusion works only among siblings,
// so the two do not know of each other. Choosing one calls setMode(), and refresh() then clears
// the other. The button is also stored in the member that belongs to its mode, where modeButton()
// and refresh() find it.
QWidget *KdfUpgradeDialogState::modeTile(KdfUpgradeMode mode, const QString &title, const QString &subtitle) {
    auto *tile = new QWidget(this);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 0, 0, 0);
    auto *radio = new QRadioButton(title, tile);
    radio->setObjectName(mode == KdfUpgradeMode::changePassword ? QStringLiteral("kdfModeChange") : QStringLiteral("kdfModeKeep"));
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(radio);
    QLabel *sub = kdfDimmed(subtitle, kdfScheme(this), tile, "kdfModeSubtitle");
    QFont f = sub->font();
    f.setPixelSize(12);
    sub->setFont(f);
    sub->setContentsMargins(24, 0, 0, 0);
    column->addWidget(sub);
    row->addLayout(column, 1);
    (mode == KdfUpgradeMode::changePassword ? m_change : m_keep) = radio;
    // Only the switch to on carries a choice; the off signal names no new mode and is dropped.
    connect(radio, &QRadioButton::toggled, this, [this, mode](bool on) {
        if (on)
            setMode(mode);
    });
    return tile;
}

QRadioButton *KdfUpgradeDialogState::modeButton(KdfUpgradeMode mode) const {
    return mode == KdfUpgradeMode::changePassword ? m_change : m_keep;
}

// Both the check box and the click on the line end here. An unchanged value returns early, so
// repeated calls cost nothing.
void KdfUpgradeDialogState::setDevicesConfirmed(bool on) {
    if (m_devicesConfirmed == on)
        return;
    m_devicesConfirmed = on;
    refresh();
}

void KdfUpgradeDialogState::setMode(KdfUpgradeMode mode) {
    m_mode = mode;
    refresh();
}

// Copies the two state members into the widgets and is the one place that enables the upgrade
// button. The blockers matter because setChecked() emits toggled, which would lead back through
// setMode() or setDevicesConfirmed() into this method.
void KdfUpgradeDialogState::refresh() {
    const QSignalBlocker blockConfirm(m_confirm);
    m_confirm->setChecked(m_devicesConfirmed);
    if (m_change && m_keep) {
        const QSignalBlocker a(m_change), b(m_keep);
        m_change->setChecked(m_mode == KdfUpgradeMode::changePassword);
        m_keep->setChecked(m_mode == KdfUpgradeMode::keepPassword);
    }
    m_upgrade->setEnabled(m_devicesConfirmed);
}

// ---- the notices

VaultNoticeDialog::VaultNoticeDialog(const QString &title, const QString &text, const std::optional<QString> &warning,
                                     QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("vaultNoticeDialog"));
    const ColorScheme scheme = kdfScheme(parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(kdfTitleLabel(title, this));
    column->addWidget(kdfWrapped(text, this, "vaultNoticeText"));
    // Without a warning no label is made, so m_warning stays null and warningLabel() returns null.
    if (warning) {
        m_warning = kdfWrapped(*warning, this, "vaultNoticeWarning");
        m_warning->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(cssColor(scheme.error)));
        column->addWidget(m_warning);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(S::current().kdf_ok(), this);
    m_ok->setObjectName(QStringLiteral("vaultNoticeOk"));
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    // The route is closed without a value; the functions that show a notice discard the answer
    // anyway.
    connect(m_ok, &QPushButton::clicked, this, [this] { DialogRoute::pop(this); });
}

// The flag decides whether the base class receives the recovery text as its warning line or none
// at all.
KdfUpgradeDoneDialog::KdfUpgradeDoneDialog(bool recoveryKeyInvalidated, QWidget *parent)
    : VaultNoticeDialog(S::current().kdf_done_title(), S::current().kdf_done_text(),
                        recoveryKeyInvalidated ? std::optional<QString>(S::current().kdf_recovery_invalidated()) : std::nullopt,
                        parent),
      m_recoveryKeyInvalidated(recoveryKeyInvalidated) {
    // The base constructor has already run and set its own object name, which this replaces.
    setObjectName(QStringLiteral("kdfUpgradeDoneDialog"));
}

QCoro::Task<std::optional<KdfUpgradeMode>> showKdfUpgradeDialog(QWidget *context) {
    // The builder may run when the context is already destroyed; the guarded pointer then yields
    // null and wrapVaultDialog uses the parent.
    QPointer<QWidget> where(context);
    DialogBuilder builder = [where](QWidget *parent) -> QWidget * {
        auto *dialog = new KdfUpgradeDialogState;
        QObject::connect(dialog, &KdfUpgradeDialogState::finished, dialog, [dialog](std::optional<KdfUpgradeMode> mode) {
            // The mode travels through the route as an int, 0 for changePassword and 1 for
            // keepPassword. Cancel sends no value.
            DialogRoute::pop(dialog, mode ? std::optional<QVariant>(QVariant(int(*mode))) : std::nullopt);
        });
        return wrapVaultDialog(dialog, 480, where.data(), parent);
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder, options);
    // An invalid variant has to be caught here, because toInt() would turn it into 0, which is
    // changePassword, a choice the user never made.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return KdfUpgradeMode(answer->toInt());
}

QCoro::Task<void> showKdfUpgradeDoneDialog(QWidget *context, bool recoveryKeyInvalidated) {
    QPointer<QWidget> where(context);
    DialogBuilder builder = [where, recoveryKeyInvalidated](QWidget *parent) -> QWidget * {
        return wrapVaultDialog(new KdfUpgradeDoneDialog(recoveryKeyInvalidated), 400, where.data(), parent);
    };
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, builder);
    (void)co_await std::move(showing);
}

// The strings are taken by value, so the coroutine keeps its own copies while it is suspended, and
// the builder captures further copies. A caller may pass temporaries.
QCoro::Task<void> showVaultNoticeDialog(QWidget *context, QString title, QString text, std::optional<QString> warning) {
    QPointer<QWidget> where(context);
    DialogBuilder builder = [where, title, text, warning](QWidget *parent) -> QWidget * {
        return wrapVaultDialog(new VaultNoticeDialog(title, text, warning), 400, where.data(), parent);
    };
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, builder);
    (void)co_await std::move(showing);
}

} // namespace zd
