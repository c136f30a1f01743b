/*
 * Lists the vaults of a hub, lets the user pick one in a dialog and hands the choice to an
 * awaiting caller. The dialog gets its entries from a loader function, which returns the same
 * candidate type that listLanHubJoinCandidates() gathers from a client. reload() shows a busy row
 * and starts runListing(), which replaces it with rows, an empty notice or an error. A generation
 * number ties a listing to the reload that started it, so outdated results are dropped. A row's
 * button emits chosen, upon which showLanHubJoinDialog() stores the candidate, closes the dialog
 * and returns it; cancelling returns nothing.
 */
#include "views/sync/lan_hub_join_dialog.h"

#include "core/lan_hub/lan_hub_protocol.h"
#include "core/sync/sync_errors.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd {

namespace {

// Takes the theme from the widget's actual window colour: a lightness of 0.2 gives the dark
// scheme, exactly 0.5 the light one. A null widget gets the light scheme.
ColorScheme hubJoinScheme(const QWidget *widget) {
    const bool dark = widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

// Material symbols of the dialog.
constexpr char32_t kHubJoinLock = 0xE899;
constexpr char32_t kHubJoinFolder = 0xE2C7;
constexpr char32_t kHubJoinError = 0xE000;
constexpr char32_t kHubJoinInbox = 0xE156;

// If the icon font is unavailable the label stays empty but keeps its width of size plus 4, 26 px
// for a size of 22, so the text beside it stays aligned from row to row.
QLabel *hubJoinGlyph(char32_t symbol, const char *name, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("hubJoinIcon_") + QString::fromLatin1(name));
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(symbol));
    }
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    label->setFixedWidth(size + 4);
    return label;
}

// The small tinted notice of the dialog: icon and message in one colour on an 8 % wash of it.
QWidget *hubJoinCallout(char32_t symbol, const char *icon, const QColor &color, const QString &message, const QString &name,
                        QWidget *parent) {
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    QColor wash = color;
    wash.setAlphaF(0.08);
    // The rule is tied to the frame's object name because QLabel derives from QFrame: a bare
    // QFrame rule would paint the wash again behind the icon and the text. The name must therefore
    // be usable as a style sheet id.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                           .arg(name, wash.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->addWidget(hubJoinGlyph(symbol, icon, 18, color, box), 0, Qt::AlignTop);
    auto *text = new QLabel(message, box);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    row->addWidget(text, 1);
    return box;
}

} // namespace

// Reads the vaults one after another. Client and id are taken by value so that they stay alive
// while the coroutine is suspended. A failure while fetching the ids is not caught here and ends
// the listing.
QCoro::Task<QList<LanHubJoinCandidate>> listLanHubJoinCandidates(std::shared_ptr<sync::SyncClient> client,
                                                                 QString currentVaultId) {
    QCoro::Task<QStringList> namesTask = client->listRemoteVaultIds();
    const QStringList names = co_await std::move(namesTask);
    QList<LanHubJoinCandidate> out;
    for (const QString &name : names) {
        if (!lan_hub::isValidLanHubVaultId(name))
            continue;
        LanHubJoinCandidate candidate;
        candidate.vaultId = name;
        candidate.isCurrent = name == currentVaultId;
        try {
            QCoro::Task<sync::RemoteListing> listTask = client->listRemoteFiles(name, QStringLiteral("notes"));
            const sync::RemoteListing listing = co_await std::move(listTask);
            // Counts names by suffix: of a.json.enc, b.json.enc and b.json, two are counted.
            for (const QString &entry : listing.names)
                if (entry.endsWith(QLatin1String(".json.enc")) && !entry.endsWith(QLatin1Char('/')))
                    ++candidate.noteCount;
            // Both requests must succeed for the vault to be listed; a failure here drops it
            // although its notes were already counted.
            QCoro::Task<bool> keyTask = client->remoteFileExists(name, QStringLiteral("mk.json"));
            candidate.hasKeyFile = co_await std::move(keyTask);
        } catch (const sync::AuthRequired &) {
            // Passed on, so this error ends the whole listing and is not mistaken for one
            // unreadable vault. Its handler has to stand before the general one.
            throw;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[LanHub] vault %1 left out of the join list: ").arg(name) +
                                        errorMessage(e);
            // The remaining vaults are still read. If none of them can be, the caller gets an
            // empty list, not an exception.
            continue;
        }
        out << candidate;
    }
    co_return out;
}

LanHubJoinDialog::LanHubJoinDialog(LanHubCandidateLoader load, QWidget *parent)
    : QWidget(parent), m_load(std::move(load)) {
    setObjectName(QStringLiteral("lanHubJoinDialog"));
    setMaximumWidth(560);
    setMinimumWidth(360);
    const ColorScheme scheme = hubJoinScheme(parent ? parent->window() : this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    auto *title = new QLabel(S::current().hub_join_title(), this);
    title->setObjectName(QStringLiteral("hubJoinTitle"));
    QFont f = title->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    col->addWidget(title);
    auto *explain = new QLabel(S::current().hub_join_explain(), this);
    explain->setObjectName(QStringLiteral("hubJoinExplain"));
    explain->setWordWrap(true);
    QFont small = explain->font();
    small.setPixelSize(13);
    explain->setFont(small);
    explain->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name(QColor::HexArgb)));
    col->addWidget(explain);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("hubJoinScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(420);
    auto *inner = new QWidget(scroll);
    m_slot = new QVBoxLayout(inner);
    m_slot->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(S::current().hub_cancel(), this);
    cancel->setObjectName(QStringLiteral("hubJoinCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &LanHubJoinDialog::cancelled);
    buttons->addWidget(cancel);
    col->addLayout(buttons);
    // Comes last because reload() puts its busy row into m_slot, which must exist by then.
    reload();
}

LanHubJoinDialog::~LanHubJoinDialog() = default;

// Takes over the widget: adding it to m_slot gives it a parent. The old content is hidden at once
// but deleted later, from the event loop, so that a handler still running in it is not cut off.
void LanHubJoinDialog::showContent(QWidget *content) {
    if (m_content) {
        m_slot->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_slot->addWidget(content);
    content->show();
}

void LanHubJoinDialog::reload() {
    // Raising the number makes a listing still in progress outdated: if number 4 is being read and
    // reload() runs again, m_generation becomes 5 and the result of 4 is dropped.
    const int generation = ++m_generation;
    auto *busy = new QWidget;
    busy->setObjectName(QStringLiteral("hubJoinReading"));
    auto *row = new QHBoxLayout(busy);
    row->setContentsMargins(0, 12, 0, 12);
    auto *spin = new QProgressBar(busy);
    spin->setRange(0, 0);
    spin->setFixedSize(18, 18);
    spin->setTextVisible(false);
    row->addWidget(spin);
    auto *text = new QLabel(S::current().hub_join_reading(), busy);
    text->setObjectName(QStringLiteral("hubJoinReadingText"));
    row->addWidget(text, 1);
    showContent(busy);
    runDetachedTask(runListing(generation), QStringLiteral("[LanHub] join list"));
}

QCoro::Task<void> LanHubJoinDialog::runListing(int generation) {
    // Taken before the first suspension, while the dialog still exists; it may be destroyed while
    // the loader is awaited.
    QPointer<LanHubJoinDialog> self(this);
    std::optional<QList<LanHubJoinCandidate>> candidates;
    QString failure;
    try {
        QCoro::Task<QList<LanHubJoinCandidate>> task = m_load();
        candidates = co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] reading the hub's vaults failed: ") + errorMessage(e);
        failure = errorMessage(e);
    }
    // self is tested first, because reading m_generation of a destroyed dialog would be undefined
    // behaviour. An outdated listing leaves the content and m_listingsDone untouched.
    if (!self || generation != m_generation)
        co_return;
    const ColorScheme scheme = hubJoinScheme(window());
    // An unset optional means the loader failed, an empty list that it worked and found nothing,
    // so the two get different notices.
    if (!candidates) {
        showContent(hubJoinCallout(kHubJoinError, "error", StatusColor::danger(scheme, scheme.surface),
                                   S::current().hub_join_read_failed(failure), QStringLiteral("hubJoinError"), nullptr));
    } else if (candidates->isEmpty()) {
        QColor dim = scheme.onSurface;
        dim.setAlphaF(0.6);
        showContent(hubJoinCallout(kHubJoinInbox, "inbox", dim, S::current().hub_join_empty(), QStringLiteral("hubJoinEmpty"), nullptr));
    } else {
        showContent(buildRows(*candidates));
    }
    // Counts listings whose outcome was put into the dialog, errors and empty lists included.
    ++m_listingsDone;
}

QWidget *LanHubJoinDialog::buildRows(const QList<LanHubJoinCandidate> &candidates) {
    const ColorScheme scheme = hubJoinScheme(window());
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("hubJoinList"));
    auto *col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    bool first = true;
    for (const LanHubJoinCandidate &c : candidates) {
        // A divider goes above a row unless it is the first, so three vaults have two dividers.
        if (!first) {
            auto *divider = new QFrame(list);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.outlineVariant.value_or(scheme.outline).name(QColor::HexArgb)));
            col->addWidget(divider);
        }
        first = false;
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("hubJoinRow"));
        row->setProperty("vaultId", c.vaultId);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 8, 4, 8);
        QColor iconColor = scheme.primary;
        QColor titleColor = scheme.onSurface;
        if (c.isCurrent) {
            iconColor.setAlphaF(0.5);
            titleColor.setAlphaF(0.5);
        }
        line->addWidget(hubJoinGlyph(c.hasKeyFile ? kHubJoinLock : kHubJoinFolder, c.hasKeyFile ? "lock" : "folder", 22, iconColor, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel(row);
        title->setObjectName(QStringLiteral("hubJoinRowTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        const QString full = S::current().hub_join_vault_title(c.shortId());
        // The title is measured with the bold font the label draws with and shortened with an
        // ellipsis at 320 px; the tooltip keeps the full text.
        title->setText(QFontMetrics(bold).elidedText(full, Qt::ElideRight, 320));
        title->setToolTip(full);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(titleColor.name(QColor::HexArgb)));
        texts->addWidget(title);
        auto *count = new QLabel(S::current().hub_join_note_count(c.noteCount), row);
        count->setObjectName(QStringLiteral("hubJoinRowCount"));
        texts->addWidget(count);
        line->addLayout(texts, 1);
        // The current vault gets a label where the others have a button, so it is listed but
        // cannot be chosen.
        if (c.isCurrent) {
            auto *current = new QLabel(S::current().hub_join_current(), row);
            current->setObjectName(QStringLiteral("hubJoinRowCurrent"));
            QColor dim = scheme.onSurface;
            dim.setAlphaF(0.5);
            current->setStyleSheet(QStringLiteral("color: %1;").arg(dim.name(QColor::HexArgb)));
            line->addWidget(current);
        } else {
            auto *join = new QPushButton(S::current().hub_join_join(), row);
            join->setObjectName(QStringLiteral("hubJoinRowJoin"));
            join->setAutoDefault(false);
            join->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 14px; padding: 5px 14px; }")
                                    .arg(scheme.primary.name(), scheme.onPrimary.name()));
            // Copied because the click comes after the list passed to buildRows() is gone; that
            // list is a local of runListing().
            const LanHubJoinCandidate picked = c;
            connect(join, &QPushButton::clicked, this, [this, picked] { emit chosen(picked); });
            line->addWidget(join);
        }
        col->addWidget(row);
    }
    col->addStretch(1);
    return list;
}

QCoro::Task<std::optional<LanHubJoinCandidate>> showLanHubJoinDialog(QWidget *context, LanHubCandidateLoader load) {
    if (!context)
        co_return std::nullopt;
    // Carries the candidate from the dialog to this coroutine, while the route's own result is
    // just a yes. Shared ownership keeps it valid for the lambdas and for the code after the wait.
    auto picked = std::make_shared<std::optional<LanHubJoinCandidate>>();
    const DialogBuilder builder = [load, picked](QWidget *parent) -> QWidget * {
        auto *dialog = new LanHubJoinDialog(load, nullptr);
        QObject::connect(dialog, &LanHubJoinDialog::chosen, dialog, [dialog, picked](const LanHubJoinCandidate &c) {
            *picked = c;
            // Runs after the candidate is stored, since closing may resume the code that reads it.
            DialogRoute::pop(dialog, QVariant(true));
        });
        // Closes without a value, which the check after the wait treats as no choice.
        QObject::connect(dialog, &LanHubJoinDialog::cancelled, dialog, [dialog] { DialogRoute::pop(dialog); });
        const ColorScheme scheme = hubJoinScheme(parent ? parent->window() : nullptr);
        // Without a parent window the width counts as 0, which leads to the plain shell.
        const int windowWidth = parent && parent->window() ? parent->window()->width() : 0;
        QWidget *shell = nullptr;
        if (windowWidth >= 600) {
            FrostedPanelOptions o;
            o.borderRadius = 16;
            shell = FrostedPanel::level(FrostStyle::floating, dialog, scheme.onSurface, scheme.surface, o, parent);
            shell->setObjectName(QStringLiteral("hubJoinFrostedShell"));
        } else {
            auto *plain = new QFrame(parent);
            plain->setObjectName(QStringLiteral("hubJoinPlainShell"));
            plain->setStyleSheet(QStringLiteral("QFrame#hubJoinPlainShell { background: %1; border-radius: 16px; }")
                                     .arg(scheme.surface.name()));
            auto *l = new QVBoxLayout(plain);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(dialog);
            shell = plain;
        }
        shell->setMaximumWidth(560);
        return shell;
    };
    FixedDialogOptions options;
    options.barrierDismissible = false;
    options.useRootNavigator = false;
    QCoro::Task<std::optional<QVariant>> shown = showFixedDialog(context, builder, options);
    const std::optional<QVariant> answer = co_await std::move(shown);
    // A missing answer and one that is not true both mean nothing was chosen, so the stored
    // candidate is read after a confirmed choice alone.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    const std::optional<LanHubJoinCandidate> result = *picked;
    co_return result;
}

} // namespace zd
