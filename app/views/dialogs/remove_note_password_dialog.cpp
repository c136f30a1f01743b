/*
 * Guards the removal of a note's password with two steps: the user first proves the password, then
 * confirms in a second dialog. The function at the end runs both in order and answers true when
 * both succeed; it removes nothing itself, which is left to the caller. The widget is the body of
 * the second dialog and hands its answer back by popping its dialog route with a bool. An optional
 * paper colour runs through both steps and decides whether the body takes the note's colours or
 * the application's scheme with amber accents.
 */
#include "views/dialogs/remove_note_password_dialog.h"

#include "core/overlay/frost_style.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/dialogs/master_password_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kNpLockOpen = 0xE898;
constexpr char32_t kNpInfo = 0xE88E;
const QColor kNpAmber = QColor::fromRgba(0xFFFFC107);
const QColor kNpAmber700 = QColor::fromRgba(0xFFFFA000);
const QColor kNpAmber800 = QColor::fromRgba(0xFFFF8F00);
const QColor kNpAmber900 = QColor::fromRgba(0xFFFF6F00);

// The background is transparent so that whatever lies beneath shows through. A caller that sets
// its own style sheet replaces this one whole and must repeat the colour.
QLabel *npGlyphLabel(char32_t code, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(MaterialIcons::text(code), parent);
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

QLabel *npTextOf(const QString &text, QWidget *parent, const char *name, const QColor &color) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // Plain text keeps Qt from reading anything in the string as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

} // namespace

RemoveNotePasswordConfirm::RemoveNotePasswordConfirm(std::optional<QString> paperColorHex, QWidget *parent)
    : QWidget(parent), m_paper(paperColorHex.has_value()) {
    setObjectName(QStringLiteral("removeNotePasswordConfirm"));
    setMaximumWidth(400);
    const ColorScheme scheme = brandScheme(parent);
    // On paper, the ink is chosen for contrast with the paper colour, and the accent is that same
    // ink; amber is used without paper.
    const QColor paper = m_paper ? colorOfHex(*paperColorHex) : scheme.surface;
    const QColor ink = m_paper ? getHighContrastInkColor(paper) : scheme.onSurface;
    const QColor accent = m_paper ? ink : kNpAmber700;
    // Without paper the widget paints its own ground. With paper it stays unfilled, since
    // `showRemoveNotePasswordDialog` puts it in a frosted panel that gets the paper colour.
    if (!m_paper) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, scheme.surface);
        setPalette(palette);
        setStyleSheet(QStringLiteral("#removeNotePasswordConfirm { border-radius: 20px; }"));
    }
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    QLabel *tile = npGlyphLabel(kNpLockOpen, 20, accent, this);
    tile->setObjectName(QStringLiteral("removeNpTile"));
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    // Replaces the sheet from `npGlyphLabel`, so the text colour is given again along with the
    // tint and the rounded corners.
    tile->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                            .arg(cssColor(accent), cssColor(colorWithOpacity(m_paper ? ink : kNpAmber, m_paper ? 0.10 : 0.14))));
    titleRow->addWidget(tile);
    QLabel *title = npTextOf(S::current().removenp_title(), this, "removeNpTitle", ink);
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addWidget(npTextOf(S::current().removenp_text(), this, "removeNpText", ink));

    auto *notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("removeNpNotice"));
    // The object name in the selector limits the background and border to this frame. A bare rule
    // would also reach the labels inside it.
    notice->setStyleSheet(m_paper ? QStringLiteral("#removeNpNotice { background: %1; border-radius: 10px; }").arg(cssColor(colorWithOpacity(ink, 0.06)))
                                  : QStringLiteral("#removeNpNotice { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                        .arg(cssColor(colorWithOpacity(kNpAmber, 0.10)), cssColor(colorWithOpacity(kNpAmber, 0.40))));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    // Aligned to the top so that the glyph stays beside the heading when the notice wraps over
    // several lines.
    noticeRow->addWidget(npGlyphLabel(kNpInfo, 20, m_paper ? ink : kNpAmber800, notice), 0, Qt::AlignTop);
    auto *noticeTexts = new QVBoxLayout;
    QLabel *heading = npTextOf(S::current().removenp_please_note(), notice, "removeNpNoticeHeading", m_paper ? ink : kNpAmber900);
    QFont hf = heading->font();
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    noticeTexts->addWidget(heading);
    noticeTexts->addWidget(npTextOf(S::current().removenp_notice(), notice, "removeNpNoticeText", ink));
    noticeRow->addLayout(noticeTexts, 1);
    column->addWidget(notice);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(S::current().removenp_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("removeNpCancel"));
    m_cancel->setFlat(true);
    m_remove = new QPushButton(S::current().removenp_remove(), this);
    m_remove->setObjectName(QStringLiteral("removeNpRemove"));
    m_remove->setIcon(QIcon());
    // The button turns the colours round: on paper it is filled with the ink and lettered in the
    // paper colour, which keeps the same contrast as the text.
    const QColor fill = m_paper ? ink : kNpAmber700;
    const QColor onFill = m_paper ? paper : QColor(Qt::white);
    m_remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; padding: 8px 16px; }")
                                .arg(cssColor(fill), cssColor(onFill)));
    m_remove->setText(MaterialIcons::text(kNpLockOpen) + QLatin1Char(' ') + S::current().removenp_remove());
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_remove);
    column->addLayout(buttons);
    // The popped value is what `showFixedDialog` hands to the waiting coroutine as its answer, so
    // both buttons must pop a bool.
    connect(m_cancel, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QVariant(false)); });
    connect(m_remove, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QVariant(true)); });
}

QCoro::Task<bool> showRemoveNotePasswordDialog(QWidget *context, PasswordCheck validate, std::optional<QString> passwordHint,
                                               std::optional<QString> paperColorHex) {
    // The widget may be deleted while either dialog is open, so it is held through a pointer that
    // turns null.
    QPointer<QWidget> where(context);
    MasterPasswordOptions options;
    options.passwordHint = std::move(passwordHint);
    options.onValidate = std::move(validate);
    // Copied, not moved, because the builder below needs the colour again. The hint and the check
    // are used once and are moved.
    options.paperColorHex = paperColorHex;
    QCoro::Task<MasterPasswordResult> asking = showMasterPasswordDialog(context, MasterPasswordMode::unlockNote, std::move(options));
    const MasterPasswordResult proved = co_await std::move(asking);
    // A right password is not enough: if the calling widget has been deleted or hidden in the
    // meantime, the question is dropped and the answer is false.
    if (!proved.isSuccess() || !where || !where->isVisible())
        co_return false;
    // The builder holds its own copy of the colour and makes the dialog's content under the parent
    // it is given.
    DialogBuilder builder = [paperColorHex](QWidget *parent) -> QWidget * {
        auto *body = new RemoveNotePasswordConfirm(paperColorHex);
        // Without paper the body is the whole content, as it paints its own surface.
        if (!paperColorHex) {
            body->setParent(parent);
            return body;
        }
        const QColor paper = colorOfHex(*paperColorHex);
        const QColor ink = getHighContrastInkColor(paper);
        FrostedPanelOptions panelOptions;
        panelOptions.borderRadius = 16;
        // The ink is worked out just as in the body's constructor, so panel and text match. The
        // panel repeats the body's 400 width limit, as it is now the outer widget.
        auto *panel = FrostedPanel::level(FrostStyle::dialog, body, ink, paper, panelOptions, parent);
        panel->setObjectName(QStringLiteral("removeNpPanel"));
        panel->setMaximumWidth(400);
        return panel;
    };
    FixedDialogOptions dialogOptions;
    dialogOptions.barrierDismissible = false;
    QCoro::Task<std::optional<QVariant>> confirming = showFixedDialog(where.data(), builder, dialogOptions);
    const std::optional<QVariant> answer = co_await std::move(confirming);
    // No answer at all, when the dialog ended without either button, counts as false just like
    // "Cancel".
    co_return answer && answer->toBool();
}

} // namespace zd
