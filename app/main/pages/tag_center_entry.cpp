/*
 * Puts a header button in front of the tag center dialog. A click starts openTagCenter, which
 * takes the tag service from the open vault's session, shows the dialog and waits until it closes.
 * The click handler does not await the task, so openTagCenter catches and logs standard exceptions
 * itself.
 */
#include "main/pages/tag_center_entry.h"

#include "main/home/home_page_state.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "ui/common/material_icons.h"
#include "ui/library/home_page_library.h"
#include "ui/tags/tag_center_page.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QDebug>
#include <QPointer>
#include <QToolButton>

namespace zd {

QCoro::Task<void> openTagCenter(QPointer<QWidget> anchor, HomePageState *state) {
    try {
        VaultSession *session = state->session();
        if (!session) {
            qWarning().noquote() << QStringLiteral("[Tags] the tag center was asked for while no vault is open");
            co_return;
        }
        HomePageLibrary *library = state;
        TagService *tags = &session->tags();
        // The dialog gets a function rather than a finished list, so a call reads the library's
        // notes as they are at that moment. It captures raw pointers: the page state and the vault
        // session have to stay alive as long as it can be called.
        TagCenterNotes notes = [library, tags] {
            QList<QStringList> out;
            for (const auto &note : library->notes())
                if (note)
                    out.append(note->tags(*tags));
            return out;
        };
        auto dialog = TagCenterPage::showAsDialog(*tags, anchor, notes);
        const std::optional<QString> tagId = co_await std::move(dialog);
        if (tagId)
            qInfo().noquote() << QStringLiteral("[Tags] the tag center asked for the notes of %1").arg(*tagId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Tags] the tag center failed: ") + QString::fromUtf8(e.what());
    }
}

QToolButton *makeTagCenterButton(HomePageState &state, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("tagCenterButton"));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setFont(MaterialIcons::font(18));
    button->setText(MaterialIcons::text(0xE892));
    button->setToolTip(S::current().pages_tag_management_center());
    HomePageState *page = &state;
    // The button is also the context object, so the connection ends with it.
    QObject::connect(button, &QToolButton::clicked, button, [button, page] { openTagCenter(QPointer<QWidget>(button), page); });
    return button;
}

} // namespace zd
