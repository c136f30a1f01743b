/*
 * Shows, changes and removes the first sync binding found in a copy of the app settings. That copy
 * stays as it was when the block was built: picking or removing a destination only calls the
 * `onChange` callback, so a new choice appears once the owner builds a block with the new
 * settings. `rebuild` draws everything below the heading from that copy, from the shared status
 * board and from the clock, and runs again on each `changed` signal of the board. `pickProfile` is
 * a coroutine that waits for a dialog, so the block may be gone when it resumes.
 */
#include "views/settings/also_sync_to.h"

#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "ui/common/inline_settings_callout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_views.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using sync::ConnectionKind;
using sync::ConnectionProfile;
using sync::SyncBinding;

namespace {
// `rebuild` also uses this text to find the matching status entry, so it has to stay in step with
// the labels those entries carry.
QString labelOf(const ConnectionProfile &p) { return p.name.isEmpty() ? p.url : p.name; }

// One line that never widens the page: what does not fit is cut with an ellipsis (the whole
// text stays the label's text and its tooltip).
class AlsoSyncElidedLine : public QLabel {
public:
    AlsoSyncElidedLine(const QString &text, QWidget *parent) : QLabel(text, parent) {
        // Ignored makes the layout disregard the natural width of the text. Together with the zero
        // minimum width below, it keeps a long error message from pushing the card wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Set once from the constructor's text; a later `setText` would leave the old tooltip, so
        // `rebuild` makes a new line each time.
        setToolTip(text);
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    // Replaces QLabel's own painting and cuts the text anew at each paint, so a resize needs no
    // extra handling.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&p, area, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};
} // namespace

AlsoSyncToBlock::AlsoSyncToBlock(SettingsDialogState &state, std::function<void(const QList<SyncBinding> &)> onChange,
                                 AppSettings settings, QWidget *parent)
    : QWidget(parent), m_state(state), m_onChange(std::move(onChange)), m_settings(std::move(settings)),
      m_now([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("alsoSyncTo"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *heading = new QLabel(S::current().setdlg_also_sync_to(), this);
    QFont f = heading->font();
    f.setPointSize(13);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    // With `this` as the receiver, the connection ends when the block is destroyed, while the
    // shared board can go on emitting.
    connect(&SecondaryLegStatusBoard::instance(), &SecondaryLegStatusBoard::changed, this, &AlsoSyncToBlock::rebuild);
    rebuild();
}

void AlsoSyncToBlock::setNowForTesting(std::function<QDateTime()> now) {
    m_now = std::move(now);
    rebuild();
}

// Only the first binding counts for this block; further ones in the settings are not shown.
std::optional<SyncBinding> AlsoSyncToBlock::binding() const {
    const QList<SyncBinding> all = syncBindingsOf(m_settings);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Empty when the binding has no profile id, when no saved profile has that id, or when the profile
// is not a WebDAV one.
std::optional<ConnectionProfile> AlsoSyncToBlock::profileOf(const SyncBinding &binding) const {
    for (const ConnectionProfile &p : sync::profilesOf(m_settings))
        if (binding.connectionProfileId && p.id == *binding.connectionProfileId && p.kind == ConnectionKind::webdav)
            return p;
    return std::nullopt;
}

// Unset primary fields compare as empty strings, and only outer spaces are ignored: a URL that
// ends in a slash still differs from the same URL without it.
bool AlsoSyncToBlock::sameAsPrimary(const ConnectionProfile &profile) const {
    return m_settings.syncProvider == QLatin1String("webdav") &&
           profile.url.trimmed() == m_settings.webdavUrl.value_or(QString()).trimmed() &&
           profile.user.trimmed() == m_settings.webdavUser.value_or(QString()).trimmed();
}

// Both times are turned into local time before their dates are compared. In a zone two hours ahead
// of UTC, 22:30 UTC on Monday is 00:30 on Tuesday, so on Tuesday morning it counts as today and
// shows the time alone.
QString AlsoSyncToBlock::fmtTime(const QDateTime &time, const QDateTime &now) {
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return timeText(local);
    return smartDateTimeText(local, now);
}

void AlsoSyncToBlock::rebuild() {
    // The cast relies on the constructor having installed a QVBoxLayout before its first call to
    // `rebuild`.
    auto *col = static_cast<QVBoxLayout *>(layout());
    if (m_card) {
        col->removeWidget(m_card);
        // The old card remains a child of the block until the event loop deletes it, so it must be
        // hidden now or it would show beside the new one. Deferred deletion also keeps a button
        // alive if its own click leads to a rebuild.
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = new QWidget(this);
    auto *inner = new QVBoxLayout(m_card);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    const ColorScheme scheme = settingsSchemeFor(this);
    const std::optional<SyncBinding> b = binding();
    if (!b) {
        auto *add = new QPushButton(MaterialIcons::text(0xE145) + QStringLiteral(" ") +
                                        S::current().setdlg_also_sync_add(),
                                    m_card);
        add->setObjectName(QStringLiteral("alsoSyncToAdd"));
        add->setFlat(true);
        add->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(scheme.primary.name()));
        connect(add, &QPushButton::clicked, this,
                [this] { runDetachedTask(pickProfile(), QStringLiteral("[Settings] choose an extra destination")); });
        inner->addWidget(add);
    } else {
        const std::optional<ConnectionProfile> p = profileOf(*b);
        // If the profile no longer exists, the bare id stands in as the label, so the destination
        // can still be seen and removed.
        const QString label = p ? labelOf(*p) : b->connectionProfileId.value_or(QString());
        std::optional<SecondaryLegStatus> status;
        for (const SecondaryLegStatus &st : SecondaryLegStatusBoard::instance().statuses())
            if (st.label == label) {
                status = st;
                break;
            }
        auto *card = new QFrame(m_card);
        card->setObjectName(QStringLiteral("alsoSyncToCard"));
        // The selector names this one frame, so the background and the rounded corners do not
        // spread to the labels inside it.
        card->setStyleSheet(QStringLiteral("QFrame#alsoSyncToCard { background: %1; border-radius: 8px; }")
                                .arg(successTintBg(scheme).name()));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(10, 8, 6, 8);
        auto *icon = new QLabel(MaterialIcons::text(0xE2C3), card);
        icon->setFont(MaterialIcons::font(20));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(label, card);
        title->setObjectName(QStringLiteral("alsoSyncToLabel"));
        QFont tf = title->font();
        tf.setPointSize(13);
        tf.setWeight(QFont::Medium);
        title->setFont(tf);
        texts->addWidget(title);
        QString line;
        bool isError = false;
        // The order decides what is shown: an error wins over an earlier success, so an entry with
        // both `lastError` and `lastSuccessAt` reads as failed.
        if (!status) {
            line = S::current().setdlg_also_sync_starts_on_close();
        } else if (status->lastError) {
            line = S::current().setdlg_last_sync_failed() +
                   *status->lastError;
            isError = true;
        } else if (!status->lastSuccessAt) {
            line = S::current().setdlg_not_synced_yet();
        } else {
            line = S::current().setdlg_last_synced() + fmtTime(*status->lastSuccessAt, m_now());
        }
        auto *statusLine = new AlsoSyncElidedLine(line, card);
        statusLine->setObjectName(QStringLiteral("alsoSyncToStatus"));
        QFont sf = statusLine->font();
        sf.setPointSize(11);
        statusLine->setFont(sf);
        statusLine->setStyleSheet(
            QStringLiteral("color: %1;").arg((isError ? scheme.error : scheme.onSurfaceVariant).name()));
        texts->addWidget(statusLine);
        row->addLayout(texts, 1);
        auto *stop = new QToolButton(card);
        stop->setObjectName(QStringLiteral("alsoSyncToRemove"));
        stop->setText(MaterialIcons::text(0xE5CD));
        stop->setFont(MaterialIcons::font(18));
        stop->setAutoRaise(true);
        stop->setToolTip(S::current().setdlg_stop_syncing_to_this_destination());
        // An empty list is handed over because the callback takes the complete list of bindings,
        // not a change to it.
        connect(stop, &QToolButton::clicked, this, [this] {
            if (m_onChange)
                m_onChange({});
        });
        row->addWidget(stop);
        inner->addWidget(card);
        // Without a status entry there is nothing to judge as stale, so a destination that has not
        // been tried yet gets no warning.
        if (status && secondaryLegStale(m_now(), *status)) {
            const QString warn =
                S::current().setdlg_also_sync_stale(label);
            auto *callout = InlineSettingsCallout::build(QStringLiteral("info"), StatusColor::warningBase(scheme), warn,
                                                         scheme.surface, m_card);
            callout->setObjectName(QStringLiteral("alsoSyncToStale"));
            inner->addWidget(callout);
        }
    }
    auto *foot = settingsHint(S::current().setdlg_also_sync_scope_note(),
                              m_card);
    inner->addWidget(foot);
    col->addWidget(m_card);
    // A widget created under a parent that is already on screen starts hidden, which is the case
    // for rebuilds after the first display.
    m_card->show();
}

QCoro::Task<void> AlsoSyncToBlock::pickProfile() {
    QPointer<AlsoSyncToBlock> self(this);
    if (!isVisible())
        co_return;
    QList<ConnectionProfile> candidates;
    for (const ConnectionProfile &p : sync::profilesOf(m_settings))
        if (p.kind == ConnectionKind::webdav)
            candidates << p;
    // Runs parallel to `candidates`: `same[i]` belongs to `candidates[i]`, so both lists must keep
    // the same order and length.
    QList<bool> same;
    for (const ConnectionProfile &p : candidates)
        same << sameAsPrimary(p);
    // Both lists are captured by value, so building the dialog reads nothing from the block.
    DialogBuilder builder = [candidates, same](QWidget *parent) -> QWidget * {
        auto *w = new QFrame(parent);
        w->setObjectName(QStringLiteral("alsoSyncToChooser"));
        w->setAutoFillBackground(true);
        w->setFixedWidth(360 + 24);
        auto *col = new QVBoxLayout(w);
        auto *title = new QLabel(S::current().setdlg_choose_a_webdav_connection(),
                                 w);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        col->addWidget(title);
        if (candidates.isEmpty()) {
            auto *none = new QLabel(
                S::current().setdlg_no_webdav_profile_hint(),
                w);
            none->setObjectName(QStringLiteral("alsoSyncToNone"));
            none->setWordWrap(true);
            col->addWidget(none);
        }
        for (int i = 0; i < candidates.size(); ++i) {
            const ConnectionProfile &p = candidates[i];
            const QString sub = same[i] ? S::current().setdlg_same_as_the_primary_destination()
                                        : p.url;
            auto *row = new QPushButton(labelOf(p) + QStringLiteral("\n") + sub, w);
            row->setObjectName(QStringLiteral("alsoSyncToChoice_") + p.id);
            row->setFlat(true);
            // The primary destination stays in the list but cannot be picked; its second line
            // gives the reason in place of the URL.
            row->setEnabled(!same[i]);
            const QString id = p.id;
            // The id passed to `pop` is the value that `showFixedDialog` returns to the waiting
            // coroutine.
            QObject::connect(row, &QPushButton::clicked, w, [w, id] { DialogRoute::pop(w, QVariant(id)); });
            col->addWidget(row);
        }
        auto *cancel = new QPushButton(S::current().also_sync_cancel(),
                                       w);
        cancel->setObjectName(QStringLiteral("alsoSyncToCancel"));
        QObject::connect(cancel, &QPushButton::clicked, w, [w] { DialogRoute::pop(w); });
        col->addWidget(cancel, 0, Qt::AlignRight);
        return w;
    };
    // This copy lives in the coroutine frame, so the function being called stays alive even if the
    // call destroys the block and its `m_onChange`.
    auto onChange = m_onChange;
    const std::optional<QVariant> chosen = co_await showFixedDialog(this, builder);
    // A dialog closed without a choice leaves the bindings as they are, and so does a block
    // destroyed during the wait.
    if (!self || !chosen)
        co_return;
    SyncBinding b;
    b.provider = QStringLiteral("webdav");
    b.connectionProfileId = chosen->toString();
    if (onChange)
        onChange({b});
}

} // namespace zd
