/*
 * Lets the user choose the vault that notes are moved or copied to, and hands back its path,
 * label, optional key and date choice. showVaultPickerDialog() opens the dialog and waits; the
 * dialog leaves its answer in a shared optional through finish() and then pops the route, so the
 * answer outlives the widget. The dialog's state lives in plain members, and each change is
 * followed by rebuild(), which throws the body away and draws it again from them. Listing,
 * browsing and password checking are coroutines that hold a QPointer to the dialog and test it
 * after each wait, because the user may close the dialog meanwhile.
 */
#include "views/dialogs/vault_picker_dialog.h"

#include "core/crypto/crypto.h"
#include "core/settings/vault_paths.h"
#include "l10n/localization_scope.h"
#include "services/vault/mk_params.h"
#include "services/vault_registry/vault_registry.h"
#include "theme/theme.h"
#include "theme/tokens.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// Code points from the private use area, which mean something only in the icon font. Code that
// draws them asks MaterialIcons::available() first and falls back to an ordinary character.
constexpr char32_t kLockIcon = 0xE897;
constexpr char32_t kFolderIcon = 0xE2C7;
constexpr char32_t kCheckIcon = 0xE5CA;
constexpr char32_t kMoveIcon = 0xE9A1;
constexpr char32_t kCopyIcon = 0xE173;
constexpr char32_t kShowIcon = 0xE8F4;
constexpr char32_t kHideIcon = 0xE8F5;

// A function-local static, so it is built on first use and starts empty. Empty means that the
// system's folder picker is used.
VaultPickerDialog::FolderChooser &folderChooserForTesting() {
    static VaultPickerDialog::FolderChooser chooser;
    return chooser;
}

// Derives the colours from the widget's own palette: the highlight colour is the seed, and a
// window colour with lightness below 0.5 selects the dark theme. A lightness of 0.1 gives dark,
// exactly 0.5 gives light.
ColorScheme schemeOf(const QWidget *w) {
    const QPalette palette = w->palette();
    const QColor seed = palette.color(QPalette::Highlight);
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return (dark ? Theme::getDarkTheme(seed) : Theme::getLightTheme(seed)).colorScheme;
}

// Keeps the alpha channel, which the dimmed colours depend on: black at 0.6 opacity becomes
// #99000000, since 0.6 of 255 is 153, or 99 in hexadecimal.
QString hex(const QColor &c) { return c.name(QColor::HexArgb); }

QLabel *iconLabel(char32_t glyph, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(glyph));
    } else {
        // Without the icon font a plain dot stands in for whichever glyph was asked for; the size
        // then has no effect.
        label->setText(QStringLiteral("\u25CF"));
    }
    label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(color)));
    // Mouse events pass through to the widget below, so a click on the icon of a row still counts
    // as a click on the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel *smallDimmed(const QString &text, const QColor &ink, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    QColor dim = ink;
    // Dims through opacity rather than a fixed grey, so the same 0.6 works on dark and light
    // surfaces.
    dim.setAlphaF(0.6);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(dim)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One clickable row of the list.
class VaultTile : public QFrame {
public:
    VaultTile(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A tap counts on release, with the left button, and only while the pointer is still inside
    // the row, so pressing a row and dragging off it selects nothing.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
            // The callback leads to rebuild(), which discards this very tile. Running a local copy
            // keeps the callable alive for the whole call, and returning straight afterwards
            // avoids touching the tile again.
            const std::function<void()> tap = m_onTap;
            tap();
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Has the coroutine signature that a FolderChooser needs but does not suspend: the static Qt call
// runs its own modal loop and returns when the user is done.
QCoro::Task<std::optional<QString>> systemFolderPicker(QWidget *parent) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, S::current().vaults_picker_choose_folder(),
                                                             QDir::homePath());
    // Qt reports a cancelled picker as an empty string. Turning it into nullopt lets
    // onBrowsePressed() tell a cancel from a chosen folder without knowing that convention.
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
}

} // namespace

// Passing an empty chooser brings the system picker back, since the default seam tests the stored
// one before using it.
void VaultPickerDialog::setFolderChooserForTesting(FolderChooser chooser) { folderChooserForTesting() = std::move(chooser); }

// Fills in the seams the caller left empty, builds the fixed frame of title, body slot and
// buttons, and leaves everything that changes to rebuild().
VaultPickerDialog::VaultPickerDialog(QString currentVaultPath, VaultTransferMode mode, int noteCount, Seams seams,
                                     std::shared_ptr<std::optional<VaultPickerResult>> result, QWidget *parent)
    : QWidget(parent), m_currentVaultPath(std::move(currentVaultPath)), m_mode(mode), m_noteCount(noteCount),
      m_seams(std::move(seams)), m_result(std::move(result)) {
    setObjectName(QStringLiteral("vaultPickerDialog"));
    setMaximumWidth(kMaxWidth);
    if (!m_seams.chooseFolder)
        m_seams.chooseFolder = [](QWidget *parent) -> QCoro::Task<std::optional<QString>> {
            // The stand-in of tests is looked up when the folder picker is asked for.
            const FolderChooser chooser = folderChooserForTesting() ? folderChooserForTesting() : FolderChooser(systemFolderPicker);
            // The chooser is held in this coroutine's frame, so a callable with captures stays
            // alive until the folder has been chosen.
            QCoro::Task<std::optional<QString>> choosing = chooser(parent);
            std::optional<QString> chosen = co_await std::move(choosing);
            co_return chosen;
        };
    if (!m_seams.listRecent)
        m_seams.listRecent = []() -> QCoro::Task<QStringList> {
            // The registry lives in the coroutine frame and therefore outlasts the wait on its own
            // task below.
            VaultRegistry registry;
            QCoro::Task<QStringList> listing = registry.listRecent();
            QStringList out = co_await std::move(listing);
            co_return out;
        };
    if (!m_seams.beginAccess)
        m_seams.beginAccess = [](QString folder) -> QCoro::Task<bool> {
            VaultRegistry registry;
            QCoro::Task<bool> starting = registry.beginScopedAccess(folder);
            const bool started = co_await std::move(starting);
            co_return started;
        };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    const ColorScheme scheme = schemeOf(this);
    titleRow->addWidget(iconLabel(m_mode == VaultTransferMode::move ? kMoveIcon : kCopyIcon, 22, scheme.primary, this));
    QString title = m_mode == VaultTransferMode::move ? S::current().vaults_picker_move_title()
                                                      : S::current().vaults_picker_copy_title();
    // One note keeps the plain title; with 3 notes the title is passed through the counting text
    // together with the 3.
    if (m_noteCount > 1)
        title = S::current().vaults_picker_title_count(title, m_noteCount);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("vaultPickerTitle"));
    QFont f = m_title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);

    // The slot for the changing part. It takes the stretch, so the title and buttons keep their
    // height while rebuild() swaps its content.
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    column->addLayout(m_body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(S::current().vaults_picker_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("vaultPickerCancel"));
    // Pops without writing to the shared result, so the caller gets nullopt.
    connect(m_cancel, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, std::nullopt); });
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("vaultPickerConfirm"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this,
            [this] { runDetachedTask(onConfirm(), QStringLiteral("[VaultPicker] confirming")); });
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Must come after m_body and m_confirm exist, because rebuild() adds to the first and sets the
    // text and state of the second.
    rebuild();
    // Loading starts on the next turn of the event loop, after construction has finished. With the
    // dialog as the timer's context object, nothing runs if the dialog is destroyed before then.
    QTimer::singleShot(0, this, [this] { runDetachedTask(loadVaults(), QStringLiteral("[VaultPicker] loading the vaults")); });
}

VaultPickerDialog::~VaultPickerDialog() {
    *m_alive = false;
    m_passwordText.fill(QLatin1Char(' '));
}

QSize VaultPickerDialog::sizeHint() const {
    // The compact form takes the whole window it opens over.
    if (m_compact && parentWidget())
        return parentWidget()->size();
    // In the ordinary form the layout's own hint counts; the queued step at the end of rebuild()
    // sizes the dialog from it.
    return QWidget::sizeHint();
}

// Shortens by whole path elements and keeps the first and the last two.
// "C:/Users/sam/Documents/projects/archive/2023/work-vault" has 55 characters and becomes
// "C:/.../2023/work-vault". Paths of up to 50 characters come back unchanged. The result has no
// fixed upper length, so the tile elides it to its width as well.
QString VaultPickerDialog::truncatePath(const QString &path) {
    if (path.size() <= 50)
        return path;
    const QString sep = QStringLiteral("/");
    QStringList elements;
    QString rest = path;
    // A leading slash becomes an element of its own, because the split below drops empty parts and
    // would lose the mark of an absolute path.
    if (rest.startsWith(sep)) {
        elements << sep;
        rest = rest.mid(1);
    }
    for (const QString &part : rest.split(sep, Qt::SkipEmptyParts))
        elements << part;
    // With three elements or fewer, the first and the last two already cover the whole path, so
    // there is nothing to leave out.
    if (elements.size() <= 3)
        return path;
    return elements.first() + sep + QStringLiteral("...") + sep + elements.at(elements.size() - 2) + sep + elements.last();
}

// Collects the rows in a local list and puts them into the dialog in one step at the end. A
// failure ends in an empty list and not in an error message, and Browse remains usable.
QCoro::Task<void> VaultPickerDialog::loadVaults() {
    QPointer<VaultPickerDialog> self(this);
    QList<VaultInfo> rows;
    try {
        QCoro::Task<QStringList> listing = m_seams.listRecent();
        const QStringList recent = co_await std::move(listing);
        if (!self)
            co_return;
        // Both sides of the comparison go through canonVaultPath(), so another spelling of the
        // current vault's path is meant to match too. A vault cannot be the target of its own
        // transfer.
        const QString current = canonVaultPath(m_currentVaultPath);
        for (const QString &path : recent) {
            if (canonVaultPath(path) == current)
                continue;
            // Remembered folders may have been deleted or be on a drive that is not connected;
            // those are left out of the list but not removed from the registry here.
            if (!QFileInfo(path).isDir())
                continue;
            rows.append(VaultInfo{path, readVaultDisplayLabelSync(path), isEncryptedVault(path), false});
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultPicker] the remembered vaults could not be read: ") + errorMessage(e);
        // An exception halfway through would otherwise leave a partial list that looks complete.
        rows.clear();
    }
    // Needed again after the check inside the try block: when the wait itself throws, that first
    // check is skipped and the dialog may be gone.
    if (!self)
        co_return;
    // Replaces the rows outright. While m_loading is set rebuild() draws neither rows nor the
    // Browse button, so there is no browsed row or selection to lose here.
    m_rows = rows;
    m_loading = false;
    rebuild();
}

// Selects a row and drops what belonged to the previous choice. The password goes too, so one
// typed for a vault is not tried on another; clicking the selected row again also empties the
// field.
void VaultPickerDialog::onVaultSelected(int index) {
    if (index < 0 || index >= m_rows.size())
        return;
    m_selected = index;
    m_passwordText.clear();
    m_passwordError.reset();
    m_browseError.reset();
    rebuild();
}

// Picks a folder and then tries the cases in order: cancelled, the current vault, a vault already
// listed, no access, not a vault, and finally a new row. The cheap comparisons come before access
// is requested.
QCoro::Task<void> VaultPickerDialog::onBrowsePressed() {
    // One folder picker at a time: m_browsing also disables the button, but a second call can
    // still arrive before the redraw.
    if (m_browsing)
        co_return;
    QPointer<VaultPickerDialog> self(this);
    m_browsing = true;
    m_browseError.reset();
    rebuild();
    std::optional<QString> chosen;
    try {
        QCoro::Task<std::optional<QString>> choosing = m_seams.chooseFolder(window());
        chosen = co_await std::move(choosing);
    } catch (...) {
        // The flag must be cleared before the exception goes on, or the Browse button would stay
        // disabled for the rest of the dialog's life.
        if (self) {
            m_browsing = false;
            rebuild();
        }
        throw; // the application's error handling reports it
    }
    if (!self)
        co_return;
    m_browsing = false;
    if (!chosen) {
        rebuild();
        co_return;
    }
    const QString path = *chosen;
    const QString canon = canonVaultPath(path);
    if (canon == canonVaultPath(m_currentVaultPath)) {
        m_browseError = S::current().vaults_picker_current_vault();
        rebuild();
        co_return;
    }
    // A folder that is already listed is selected where it stands, so the list gets no second row
    // for it. Nothing is awaited in this loop, so the index is still valid when it is used.
    for (int i = 0; i < m_rows.size(); ++i)
        if (canonVaultPath(m_rows.at(i).path) == canon) {
            onVaultSelected(i);
            co_return;
        }
    bool accessible = true;
    try {
        // Here only an exception counts as refused access; the returned bool is discarded, and the
        // checks on the folder's content below decide the rest.
        QCoro::Task<bool> starting = m_seams.beginAccess(path);
        (void)co_await std::move(starting);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultPicker] no access to the browsed folder: ") + errorMessage(e);
        accessible = false;
    }
    if (!self)
        co_return;
    if (!accessible) {
        m_browseError = S::current().vaults_picker_no_access();
        rebuild();
        co_return;
    }
    const bool encrypted = isEncryptedVault(path);
    // An encrypted vault is recognised by isEncryptedVault(); an unencrypted one has to contain a
    // "notes" folder. An ordinary folder without it is turned down, so notes do not end up in an
    // arbitrary place.
    if (!encrypted && !QFileInfo(QDir(path).filePath(QStringLiteral("notes"))).isDir()) {
        m_browseError = S::current().vaults_picker_not_a_vault();
        rebuild();
        co_return;
    }
    // Prepending moves each existing row down by one, so an earlier selection of 2 would now mean
    // a different vault. The onVaultSelected(0) that follows sets the selection anew before
    // anything is drawn.
    m_rows.prepend(VaultInfo{path, readVaultDisplayLabelSync(path), encrypted, true});
    m_browseError.reset();
    onVaultSelected(0);
}

// Reached from the confirm button and from Return in the password field. An unencrypted target
// finishes at once; an encrypted one finishes only when its password has produced a key, which
// travels with the result.
QCoro::Task<void> VaultPickerDialog::onConfirm() {
    if (!m_selected || *m_selected >= m_rows.size())
        co_return;
    // The row is copied and the date choice is read before the wait, so the result describes what
    // was confirmed even if the rows or selection change during verification.
    const VaultInfo row = m_rows.at(*m_selected);
    const bool preserve = effectivePreserveCreationDate();
    if (!row.isEncrypted) {
        finish(VaultPickerResult{row.path, row.label, std::nullopt, preserve, row.isBrowsed});
        co_return;
    }
    // An empty field is answered here without running the key derivation; the field's label
    // doubles as the prompt shown beneath it.
    if (m_passwordText.isEmpty()) {
        m_passwordError = S::current().vaults_picker_password_label();
        rebuild();
        co_return;
    }
    QPointer<VaultPickerDialog> self(this);
    const QString password = m_passwordText;
    // Set before the redraw, which then disables the confirm button and shows the verifying text.
    m_verifying = true;
    m_passwordError.reset();
    rebuild();
    std::optional<QString> error;
    std::optional<QByteArray> key;
    // Handlers are tried in order, so the specific ones stand ahead of the std::exception one.
    // Each sets `error`, and `key` stays empty when the check throws, so exactly one of the two is
    // set afterwards.
    try {
        QCoro::Task<QByteArray> verifying = verifyTargetVaultPassword(row.path, password);
        key = co_await std::move(verifying);
    } catch (const UnsupportedKdfException &e) {
        qWarning().noquote() << QStringLiteral("[VaultPicker] the target's key derivation is not supported: ") + e.toString();
        error = S::current().vaults_picker_newer_version();
    } catch (const KdfParamsOutOfRange &e) {
        qWarning().noquote() << QStringLiteral("[VaultPicker] the target's key derivation is out of range: ") + errorMessage(e);
        error = S::current().vaults_picker_newer_version();
    } catch (const TargetNeverOpenedException &e) {
        qInfo().noquote() << QStringLiteral("[VaultPicker] the target's password cannot be checked: ") + errorMessage(e);
        error = S::current().vaults_fixes_open_once_first();
    } catch (const std::exception &e) {
        // A wrong password is told apart by the "wrong_password" marker in the message text.
        // Changing that marker where it is thrown would turn this case into the general failure
        // message.
        const QString text = errorMessage(e);
        error = text.contains(QLatin1String("wrong_password")) ? S::current().vaults_picker_wrong_password()
                                                               : S::current().vaults_transfer_failed(text);
    }
    // The dialog was closed during the check. No one will receive the key any more, so its bytes
    // are wiped before the coroutine ends.
    if (!self) {
        if (key)
            crypto::wipe(*key);
        co_return;
    }
    if (key) {
        finish(VaultPickerResult{row.path, row.label, key, preserve, row.isBrowsed});
        co_return;
    }
    // Only a failed check gets here. The typed password is kept in m_passwordText, so the redrawn
    // field still holds it and the user can correct it.
    m_verifying = false;
    m_passwordError = error;
    rebuild();
}

// The result has to be stored before the pop: the pop ends the wait in showVaultPickerDialog(),
// which then reads the shared optional. The `true` merely says that there is something to read.
void VaultPickerDialog::finish(VaultPickerResult result) {
    if (m_result)
        *m_result = std::move(result);
    DialogRoute::pop(this, QVariant(true));
}

// Draws one row from m_rows. The index is fixed into the click handler and the object name, which
// works because a change to the rows is followed by a rebuild() that makes new tiles.
QWidget *VaultPickerDialog::buildVaultTile(int index) {
    const VaultInfo &info = m_rows.at(index);
    // m_selected is an optional; while nothing is selected the comparison is false for each index.
    const bool selected = m_selected == index;
    const ColorScheme scheme = schemeOf(this);
    QPointer<VaultPickerDialog> self(this);
    auto *tile = new VaultTile([self, index] {
        if (self)
            self->onVaultSelected(index);
    }, m_content);
    tile->setObjectName(QStringLiteral("vaultPickerRow_%1").arg(index));
    tile->setAccessibleName(info.label);
    // The rule is tied to the tile's object name, so the border and background do not spread to
    // the labels inside it.
    if (selected)
        tile->setStyleSheet(QStringLiteral("#vaultPickerRow_%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                                .arg(index)
                                .arg(hex(SidebarTokens::selectedFill(scheme)), hex(SidebarTokens::selectedBorder(scheme))));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    QColor iconColor = scheme.onSurface;
    iconColor.setAlphaF(0.6);
    row->addWidget(iconLabel(info.isEncrypted ? kLockIcon : kFolderIcon, 20, selected ? scheme.primary : iconColor, tile));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *labelRow = new QHBoxLayout;
    labelRow->setSpacing(6);
    auto *label = new QLabel(tile);
    label->setObjectName(QStringLiteral("vaultPickerRowLabel"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The 140 pixels taken off leave room for the margins, the icons and the spacing beside the
    // text.
    label->setText(label->fontMetrics().elidedText(info.label, Qt::ElideRight, kMaxWidth - 140));
    if (selected) {
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(hex(scheme.primary)));
    }
    labelRow->addWidget(label);
    if (info.isBrowsed) {
        QLabel *mark = smallDimmed(S::current().vaults_picker_browsed_mark(), scheme.onSurface, tile);
        mark->setObjectName(QStringLiteral("vaultPickerBrowsedMark"));
        labelRow->addWidget(mark);
    }
    labelRow->addStretch(1);
    texts->addLayout(labelRow);
    QLabel *path = smallDimmed(QString(), scheme.onSurface, tile);
    path->setObjectName(QStringLiteral("vaultPickerRowPath"));
    path->setText(path->fontMetrics().elidedText(truncatePath(info.path), Qt::ElideRight, kMaxWidth - 140));
    path->setToolTip(info.path);
    texts->addWidget(path);
    row->addLayout(texts, 1);
    if (selected)
        row->addWidget(iconLabel(kCheckIcon, 18, scheme.primary, tile));
    return tile;
}

QWidget *VaultPickerDialog::buildPreserveCheckbox() {
    const ColorScheme scheme = schemeOf(this);
    auto *box = new QWidget(m_content);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_preserve = new QCheckBox(S::current().vaults_picker_preserve_date(), box);
    m_preserve->setObjectName(QStringLiteral("vaultPickerPreserve"));
    m_preserve->setChecked(effectivePreserveCreationDate());
    // The choice is open only when copying. For a move the box is greyed out and the line below it
    // explains why.
    m_preserve->setEnabled(m_mode == VaultTransferMode::copy);
    // Connected after setChecked(), so drawing the box does not count as a choice by the user. The
    // mode test keeps a move from changing the stored preference.
    connect(m_preserve, &QCheckBox::toggled, this, [this](bool on) {
        if (m_mode == VaultTransferMode::copy)
            m_preserveCreationDate = on;
    });
    column->addWidget(m_preserve);
    if (m_mode == VaultTransferMode::move) {
        QLabel *note = smallDimmed(S::current().vaults_picker_move_preserves_date(), scheme.onSurface, box);
        note->setObjectName(QStringLiteral("vaultPickerMovePreserves"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return box;
}

// Draws the body again from the members. Whatever must survive a redraw, such as the typed
// password, its visibility, the selection and the errors, has to be kept in a member and not in a
// widget.
void VaultPickerDialog::rebuild() {
    // Must be read first, since hiding the old content takes the focus away from its field.
    const bool passwordHadFocus = m_password && m_password->hasFocus();
    if (m_content) {
        // Out of the dialog now (a click on one of its rows may still be on the stack), gone
        // on the next turn.
        QWidget *old = m_content;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The old field and checkbox still exist until the deferred deletion. Clearing the pointers
    // keeps later code from reaching them, also when the new body has no such widgets.
    m_password = nullptr;
    m_preserve = nullptr;
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("vaultPickerBody"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const ColorScheme scheme = schemeOf(this);

    if (m_loading) {
        auto *progress = new QLabel(QStringLiteral("\u2026"), m_content);
        progress->setObjectName(QStringLiteral("vaultPickerLoading"));
        progress->setAlignment(Qt::AlignCenter);
        column->addWidget(progress);
    } else {
        if (m_rows.isEmpty()) {
            auto *empty = new QWidget(m_content);
            empty->setObjectName(QStringLiteral("vaultPickerEmpty"));
            auto *line = new QHBoxLayout(empty);
            line->setContentsMargins(0, 8, 0, 8);
            QColor dim = scheme.onSurface;
            dim.setAlphaF(0.4);
            line->addWidget(iconLabel(kFolderIcon, 20, dim, empty));
            auto *text = new QLabel(S::current().vaults_picker_no_vaults(), empty);
            text->setObjectName(QStringLiteral("vaultPickerEmptyText"));
            text->setStyleSheet(QStringLiteral("color: %1;").arg(hex(dim)));
            line->addWidget(text, 1);
            column->addWidget(empty);
        } else {
            auto *scroll = new QScrollArea(m_content);
            scroll->setObjectName(QStringLiteral("vaultPickerList"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto *list = new QWidget(scroll);
            auto *rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(4);
            for (int i = 0; i < m_rows.size(); ++i)
                rows->addWidget(buildVaultTile(i));
            rows->addStretch(1);
            scroll->setWidget(list);
            scroll->setMaximumHeight(kListMaxHeight);
            // The list asks for its natural height up to kListMaxHeight: a few rows show without
            // scrolling, and a longer list stays at the limit and scrolls.
            scroll->setMinimumHeight(std::min(kListMaxHeight, list->sizeHint().height()));
            column->addWidget(scroll);
        }
        auto *browse = new QToolButton(m_content);
        browse->setObjectName(QStringLiteral("vaultPickerBrowse"));
        browse->setToolButtonStyle(Qt::ToolButtonTextOnly);
        browse->setAutoRaise(true);
        // While the folder picker is open an ellipsis marks the button as busy. Otherwise the icon
        // font supplies a separate label below, or a plain square precedes the text.
        const QString glyph = m_browsing ? QStringLiteral("\u2026 ")
                                         : (MaterialIcons::available() ? QString() : QStringLiteral("\u25A1 "));
        browse->setText(glyph + S::current().vaults_picker_browse());
        if (!m_browsing && MaterialIcons::available()) {
            // The folder glyph in the icon font before the text.
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(iconLabel(kFolderIcon, 18, scheme.primary, m_content));
            row->addWidget(browse, 1);
            column->addLayout(row);
        } else {
            column->addWidget(browse);
        }
        browse->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(hex(scheme.primary)));
        browse->setEnabled(!m_browsing);
        connect(browse, &QToolButton::clicked, this,
                [this] { runDetachedTask(onBrowsePressed(), QStringLiteral("[VaultPicker] browsing")); });
        if (m_browseError) {
            auto *error = new QLabel(*m_browseError, m_content);
            error->setObjectName(QStringLiteral("vaultPickerBrowseError"));
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: %1;").arg(hex(scheme.error)));
            column->addWidget(error);
        }
        if (passwordNeeded()) {
            auto *divider = new QFrame(m_content);
            divider->setFrameShape(QFrame::HLine);
            column->addWidget(divider);
            auto *label = new QLabel(S::current().vaults_picker_password_label(), m_content);
            column->addWidget(label);
            auto *fieldRow = new QHBoxLayout;
            fieldRow->setSpacing(6);
            fieldRow->addWidget(iconLabel(kLockIcon, 18, scheme.onSurface, m_content));
            m_password = new QLineEdit(m_content);
            m_password->setObjectName(QStringLiteral("vaultPickerPassword"));
            m_password->setAccessibleName(S::current().vaults_picker_password_label());
            m_password->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
            // The text is restored before textChanged is connected, so putting it back does not
            // run the handler.
            m_password->setText(m_passwordText);
            // Mirrors each keystroke into the member, because the field itself is replaced at the
            // next rebuild().
            connect(m_password, &QLineEdit::textChanged, this, [this](const QString &text) { m_passwordText = text; });
            connect(m_password, &QLineEdit::returnPressed, this,
                    [this] { runDetachedTask(onConfirm(), QStringLiteral("[VaultPicker] confirming")); });
            fieldRow->addWidget(m_password, 1);
            auto *eye = new QToolButton(m_content);
            eye->setObjectName(QStringLiteral("vaultPickerShowPassword"));
            eye->setAutoRaise(true);
            eye->setToolTip(m_passwordHidden ? S::current().vaults_picker_show_password()
                                             : S::current().vaults_picker_hide_password());
            if (MaterialIcons::available()) {
                eye->setFont(MaterialIcons::font(18));
                eye->setText(MaterialIcons::text(m_passwordHidden ? kShowIcon : kHideIcon));
            } else {
                eye->setText(QStringLiteral("\u25CE"));
            }
            // Switches the field in place, without a redraw, so the cursor stays where it is. The
            // flag is kept in a member so that the next field built starts in the same state.
            connect(eye, &QToolButton::clicked, this, [this] {
                m_passwordHidden = !m_passwordHidden;
                if (m_password)
                    m_password->setEchoMode(m_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
            });
            fieldRow->addWidget(eye);
            column->addLayout(fieldRow);
            if (m_passwordError) {
                auto *error = new QLabel(*m_passwordError, m_content);
                error->setObjectName(QStringLiteral("vaultPickerPasswordError"));
                error->setWordWrap(true);
                error->setStyleSheet(QStringLiteral("color: %1;").arg(hex(scheme.error)));
                column->addWidget(error);
            }
        }
        // Without a chosen target there is nothing to confirm, so the date option appears only
        // after a selection.
        if (m_selected)
            column->addWidget(buildPreserveCheckbox());
    }
    m_body->addWidget(m_content);
    // A child added to a parent that is already on screen stays hidden until it is shown, and the
    // focus call below needs a visible field.
    m_content->show();

    const QString confirmText = m_verifying ? S::current().vaults_picker_verifying()
                                            : (m_mode == VaultTransferMode::move ? S::current().vaults_picker_move()
                                                                                 : S::current().vaults_picker_copy());
    m_confirm->setText(confirmText);
    m_confirm->setEnabled(m_selected.has_value() && !m_verifying);
    // Selecting an encrypted vault puts the cursor straight into its password field. During
    // verification the focus is returned only if the field had it, so it is not pulled away from
    // another control such as Cancel.
    if (m_password && (passwordHadFocus || !m_verifying))
        m_password->setFocus();

    // The content changed its size: the dialog takes its new size, centred, 40 pixels from
    // the window's sides and 24 from its top and bottom.
    QPointer<VaultPickerDialog> self(this);
    // Queued so that it runs once the new content is in the layout, and, for the call from the
    // constructor, after the dialog has been given its route. Without a route or body it does
    // nothing.
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->m_compact)
            return;
        DialogRoute *route = DialogRoute::of(self);
        QWidget *body = route ? route->body() : nullptr;
        if (!body)
            return;
        // Two margins of 40 across and two of 24 down. A route of 800 by 600 leaves 720 by 552; a
        // body wanting 460 by 300 then sits at x 170, y 150. In a tiny window the room could turn
        // negative, hence the floor of 1 by 1 below.
        const QSize room = route->size() - QSize(80, 48);
        const QSize size = body->sizeHint().expandedTo(body->minimumSizeHint()).boundedTo(room.expandedTo(QSize(1, 1)));
        body->setGeometry(QRect(QPoint((route->width() - size.width()) / 2, (route->height() - size.height()) / 2), size));
    }, Qt::QueuedConnection);
}

// Opens the picker and completes when it closes. nullopt covers a missing context, a cancel and a
// dismissal alike; otherwise the result may carry a key, which from then on is the caller's to
// handle.
QCoro::Task<std::optional<VaultPickerResult>> showVaultPickerDialog(QWidget *context, QString currentVaultPath,
                                                                    VaultTransferMode mode, int noteCount,
                                                                    VaultPickerDialog::Seams seams) {
    if (!context)
        co_return std::nullopt;
    // Shared between this coroutine and the dialog, so it can still be read after the dialog has
    // been destroyed.
    auto result = std::make_shared<std::optional<VaultPickerResult>>();
    const DialogBuilder builder = [currentVaultPath, mode, noteCount, seams, result](QWidget *parent) -> QWidget * {
        auto *view = new VaultPickerDialog(currentVaultPath, mode, noteCount, seams, result);
        // The view has no parent yet at this point, so the colours are taken from the window it
        // will open over whenever there is one.
        const ColorScheme scheme = schemeOf(parent ? parent : view);
        const QColor surface = scheme.surfaceContainerHigh.value_or(scheme.surface);
        if (parent && parent->width() < VaultPickerDialog::kCompactBelowWidth) {
            // Narrow windows: the dialog fills the window with square corners.
            view->setCompactForm(true);
            // Lifts the width limit set in the constructor, which would keep the dialog from
            // filling the window.
            view->setMaximumWidth(QWIDGETSIZE_MAX);
            // A plain widget paints no background of its own; with this set it fills itself with
            // the palette's Window colour, which is set to the surface colour next.
            view->setAutoFillBackground(true);
            QPalette p = view->palette();
            p.setColor(QPalette::Window, surface);
            view->setPalette(p);
            view->setParent(parent);
            return view;
        }
        FrostedPanelOptions options;
        options.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, view, scheme.onSurface, surface, options, parent);
        panel->setMaximumWidth(VaultPickerDialog::kMaxWidth + 40);
        // Leaves 24 pixels above and below but does not go under 200: a parent 600 high allows
        // 552, one 220 high would give 172 and gets 200.
        if (parent)
            panel->setMaximumHeight(std::max(200, parent->height() - 48));
        // Asks for the full width where it fits and otherwise for the parent's width less 40
        // pixels on each side, so a parent 500 wide never forces more than 420.
        panel->setMinimumWidth(std::min(VaultPickerDialog::kMaxWidth, parent ? parent->width() - 80 : VaultPickerDialog::kMaxWidth));
        return panel;
    };
    FixedDialogOptions options;
    // A click outside the dialog closes it and has the same outcome as Cancel, since nothing has
    // been written to the result.
    options.barrierDismissible = true;
    const std::optional<QVariant> answer = co_await showFixedDialog(context, builder, options);
    // Each way of closing without a choice fails one of these tests. The last one also protects
    // the double dereference below, which goes through the shared pointer and then the optional.
    if (!answer || !answer->toBool() || !*result)
        co_return std::nullopt;
    co_return **result;
}

} // namespace zd
