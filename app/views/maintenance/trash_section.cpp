#include "views/maintenance/trash_section.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QDebug>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

using maintenance::glyph;
using maintenance::iconButton;

namespace {

constexpr char32_t kDeleteForever = 0xE92B;
constexpr char32_t kRefresh = 0xE5D5;
constexpr char32_t kEye = 0xE8F4;
constexpr char32_t kRestoreFromTrash = 0xE938;
constexpr char32_t kBin = 0xE872;

// The row's delete button: faint at rest, in the danger colour under the pointer.
class DeleteButton : public QToolButton {
public:
    DeleteButton(const ColorScheme &scheme, QWidget *parent) : QToolButton(parent) {
        m_rest = colorWithOpacity(scheme.onSurface, 0.45);
        m_hover = StatusColor::danger(scheme, scheme.surface, 3.0);
        setObjectName(QStringLiteral("trashRowDelete"));
        setAutoRaise(true);
        setToolTip(S::current().trash_delete());
        setAccessibleName(S::current().trash_delete());
        setFont(MaterialIcons::font(20));
        setText(MaterialIcons::text(kDeleteForever));
        setCursor(Qt::PointingHandCursor);
        paintIn(m_rest);
    }
    QColor shownColor() const { return m_shown; }

protected:
    void enterEvent(QEnterEvent *event) override {
        QToolButton::enterEvent(event);
        paintIn(m_hover);
    }
    void leaveEvent(QEvent *event) override {
        QToolButton::leaveEvent(event);
        paintIn(m_rest);
    }

private:
    void paintIn(const QColor &c) {
        m_shown = c;
        setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px; }").arg(c.name(QColor::HexArgb)));
    }
    QColor m_rest;
    QColor m_hover;
    QColor m_shown;
};

// One line of text cut with an ellipsis to the label's width.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setToolTip(m_full);
        setText(m_full);
    }
    const QString &fullText() const { return m_full; }
    // Wide enough for the whole title, narrow enough to give way to the buttons.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

QString titleOf(const TrashItem &item) { return item.title.isEmpty() ? S::current().trash_untitled() : item.title; }

// The stored text as it is, selectable and scrolling, in at most 640 × 480, with "Close".
QWidget *buildPreview(const QString &title, const QString &text, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("trashPreview"));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, box);
    heading->setObjectName(QStringLiteral("trashPreviewTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    column->addWidget(heading);
    auto *body = new QPlainTextEdit(box);
    body->setObjectName(QStringLiteral("trashPreviewText"));
    body->setReadOnly(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setPlainText(text);
    body->setMaximumSize(640, 480);
    body->setMinimumSize(360, 200);
    column->addWidget(body, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(S::current().trash_close(), box);
    close->setObjectName(QStringLiteral("trashPreviewClose"));
    QObject::connect(close, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
    row->addWidget(close);
    column->addLayout(row);
    return box;
}

} // namespace

namespace trash_section {

QString formatDate(const QDateTime &time, const QDateTime &now) {
    const qint64 days = time.msecsTo(now) / (24LL * 3600 * 1000);
    if (days <= 0)
        return S::current().trash_today();
    if (days == 1)
        return S::current().trash_yesterday();
    if (days < 7)
        return S::current().trash_days_ago(int(days));
    return smartDateText(time, now);
}

QString subtitle(const TrashItem &item, const QDateTime &now) {
    const QString tags = item.tags.isEmpty() ? S::current().trash_no_tags() : item.tags.join(QStringLiteral(", "));
    return formatDate(QDateTime::fromMSecsSinceEpoch(item.updated), now) + QStringLiteral(" · ") + tags;
}

} // namespace trash_section

TrashSection::TrashSection(MaintenanceCenterPanelState &state, TrashSectionInputs inputs)
    : QObject(&state), m_state(state), m_inputs(std::move(inputs)) {
    connect(&m_state, &MaintenanceCenterPanelState::changed, this, &TrashSection::onStateChanged);
}

TrashSection *TrashSection::install(MaintenanceCenterPanel &panel, TrashSectionInputs inputs) {
    auto *section = new TrashSection(panel.state(), std::move(inputs));
    QPointer<TrashSection> guard(section);
    panel.setSectionBuilder(VaultSection::trash, [guard](MaintenanceCenterPanelState &, QWidget *parent) -> QWidget * {
        if (!guard)
            return nullptr;
        return guard->buildTrashContent(maintenance::schemeFor(parent), parent);
    });
    // A centre opened on the trash loads it at once.
    section->onStateChanged();
    return section;
}

void TrashSection::onStateChanged() {
    const VaultSection now = m_state.selectedSection;
    const bool switchedHere = now == VaultSection::trash && m_lastSection != VaultSection::trash;
    m_lastSection = now;
    if (switchedHere && m_items.isEmpty() && !m_loading)
        runDetachedTask(loadTrash(), QStringLiteral("[VaultCenter] loading the trash"));
}

void TrashSection::showFeedback(bool isError, QString message) {
    m_state.trashFeedback = InlineFeedback{isError, std::move(message)};
    m_state.notify();
}

QCoro::Task<void> TrashSection::loadTrash() {
    if (!m_inputs.onLoadTrash)
        co_return;
    QPointer<TrashSection> self(this);
    m_loading = true;
    ++m_loads;
    m_state.notify();
    QList<TrashItem> items;
    std::optional<QString> failure;
    try {
        items = co_await m_inputs.onLoadTrash();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] loading the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    m_loading = false;
    if (failure) {
        showFeedback(true, S::current().trash_failed_to_load() + *failure);
        co_return;
    }
    m_items = std::move(items);
    m_state.notify();
}

QCoro::Task<void> TrashSection::previewTrashItem(TrashItem item, QWidget *context) {
    if (!m_inputs.onPreviewTrashItem)
        co_return;
    QPointer<TrashSection> self(this);
    QPointer<QWidget> where(context);
    std::optional<QString> text;
    std::optional<QString> failure;
    try {
        text = co_await m_inputs.onPreviewTrashItem(item.id);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] trash preview failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_preview_failed() + *failure);
        co_return;
    }
    if (!text) {
        showFeedback(false, S::current().trash_cannot_preview());
        co_return;
    }
    if (!where)
        co_return;
    const QString title = titleOf(item);
    const QString shown = *text;
    MovableDialogOptions options;
    options.barrierDismissible = true;
    QCoro::Task<std::optional<QVariant>> dialog =
        showMovableDialog(where, [title, shown](QWidget *parent) { return buildPreview(title, shown, parent); }, options);
    co_await std::move(dialog);
}

QCoro::Task<void> TrashSection::restoreTrashItem(TrashItem item) {
    if (!m_inputs.onRestoreTrashItem)
        co_return;
    QPointer<TrashSection> self(this);
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onRestoreTrashItem(item.id));
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] restoring from the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_restore_failed() + *failure);
        co_return;
    }
    showFeedback(false, S::current().trash_restored());
    co_await loadTrash();
}

QCoro::Task<void> TrashSection::permanentDeleteItem(TrashItem item, QWidget *context) {
    if (!m_inputs.onDeleteTrashItemForever)
        co_return;
    QPointer<TrashSection> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().trash_permanent_delete();
    texts.text = S::current().trash_confirm_permanent_delete();
    texts.no = S::current().trash_cancel();
    texts.yes = S::current().trash_delete();
    texts.objectName = QStringLiteral("trashDeleteConfirm");
    const ColorScheme scheme = maintenance::schemeFor(context);
    texts.yesColor = StatusColor::danger(scheme, scheme.surface, 3.0);
    const bool yes = co_await askFixedConfirm(context, texts);
    if (!yes || !self || m_state.disposed())
        co_return;
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onDeleteTrashItemForever(item.id));
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] deleting from the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_operation_failed() + *failure);
        co_return;
    }
    showFeedback(false, S::current().trash_deleted_permanently());
    co_await loadTrash();
}

QCoro::Task<void> TrashSection::emptyTrash(QWidget *context) {
    if (!m_inputs.onEmptyTrash)
        co_return;
    QPointer<TrashSection> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().trash_empty_trash();
    texts.text = S::current().trash_confirm_empty();
    texts.no = S::current().trash_cancel();
    texts.yes = S::current().trash_empty_trash();
    texts.objectName = QStringLiteral("trashEmptyConfirm");
    const ColorScheme scheme = maintenance::schemeFor(context);
    texts.yesColor = StatusColor::danger(scheme, scheme.surface, 3.0);
    const bool yes = co_await askFixedConfirm(context, texts);
    if (!yes || !self || m_state.disposed())
        co_return;
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onEmptyTrash());
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] emptying the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_empty_failed() + *failure);
        co_return;
    }
    showFeedback(false, S::current().trash_emptied());
    co_await loadTrash();
}

QWidget *TrashSection::buildTrashContent(const ColorScheme &scheme, QWidget *parent) {
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("trashSection"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QPointer<TrashSection> self(this);
    QPointer<QWidget> where(content);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(MaintenanceCenterPanel::buildSectionTitle(S::current().maint_trash(), content));
    header->addStretch(1);
    if (!m_items.isEmpty()) {
        auto *empty = new QPushButton(MaterialIcons::text(kDeleteForever) + QStringLiteral("  ") + S::current().trash_empty_trash(),
                                      content);
        empty->setObjectName(QStringLiteral("trashEmpty"));
        empty->setFlat(true);
        empty->setCursor(Qt::PointingHandCursor);
        empty->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(StatusColor::danger(scheme, scheme.surface, 3.0).name()));
        connect(empty, &QPushButton::clicked, this, [self, where] {
            if (self)
                runDetachedTask(self->emptyTrash(where), QStringLiteral("[VaultCenter] emptying the trash"));
        });
        header->addWidget(empty);
    }
    QToolButton *refresh = iconButton(kRefresh, S::current().trash_refresh_list(), "trashRefresh", scheme.onSurfaceVariant, content);
    connect(refresh, &QToolButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->loadTrash(), QStringLiteral("[VaultCenter] reloading the trash"));
    });
    header->addWidget(refresh);
    column->addLayout(header);

    if (QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(m_state.trashFeedback, scheme, content)) {
        feedback->setObjectName(QStringLiteral("trashFeedback"));
        column->addWidget(feedback);
    }

    if (m_loading) {
        auto *busy = new QProgressBar(content);
        busy->setObjectName(QStringLiteral("trashLoading"));
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(160);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    } else if (m_items.isEmpty()) {
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("trashIsEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(0, 32, 0, 32);
        v->addWidget(glyph(kBin, 48, colorWithOpacity(scheme.onSurface, 0.2), empty), 0, Qt::AlignHCenter);
        auto *text = new QLabel(S::current().trash_is_empty(), empty);
        text->setObjectName(QStringLiteral("trashIsEmptyText"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
        v->addWidget(text, 0, Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(4);
        for (const TrashItem &item : m_items)
            rows->addWidget(buildRow(item, scheme, content));
        column->addLayout(rows);
    }
    column->addStretch(1);
    return content;
}

QWidget *TrashSection::buildRow(const TrashItem &item, const ColorScheme &scheme, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("trashRow"));
    row->setProperty("noteId", item.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 4, 4);
    line->setSpacing(4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(titleOf(item), row);
    title->setObjectName(QStringLiteral("trashRowTitle"));
    texts->addWidget(title);
    auto *sub = new QLabel(trash_section::subtitle(item), row);
    sub->setObjectName(QStringLiteral("trashRowSubtitle"));
    sub->setTextFormat(Qt::PlainText);
    sub->setMinimumWidth(40);
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(scheme.onSurfaceVariant)));
    texts->addWidget(sub);
    line->addLayout(texts, 1);

    QPointer<TrashSection> self(this);
    QPointer<QWidget> where(row);
    QToolButton *preview = iconButton(kEye, S::current().trash_preview(), "trashRowPreview", scheme.onSurfaceVariant, row);
    connect(preview, &QToolButton::clicked, this, [self, item, where] {
        if (self)
            runDetachedTask(self->previewTrashItem(item, where), QStringLiteral("[VaultCenter] trash preview"));
    });
    line->addWidget(preview);
    QToolButton *restore =
        iconButton(kRestoreFromTrash, S::current().trash_restore(), "trashRowRestore", scheme.onSurfaceVariant, row);
    connect(restore, &QToolButton::clicked, this, [self, item] {
        if (self)
            runDetachedTask(self->restoreTrashItem(item), QStringLiteral("[VaultCenter] restoring from the trash"));
    });
    line->addWidget(restore);
    auto *remove = new DeleteButton(scheme, row);
    connect(remove, &QToolButton::clicked, this, [self, item, where] {
        if (self)
            runDetachedTask(self->permanentDeleteItem(item, where), QStringLiteral("[VaultCenter] deleting from the trash"));
    });
    line->addWidget(remove);
    return row;
}

} // namespace zd
