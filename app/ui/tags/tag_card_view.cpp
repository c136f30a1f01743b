/*
 * Builds the grid of tag cards and carries out the in-place rename. build() filters and sorts the
 * graph's nodes, puts a create tile first and makes one card per tag, wiring its callbacks to the
 * inputs the page handed over. A card only reports clicks, new names and menu requests;
 * handleRename changes the tag data in a coroutine and then refreshes the view. resizeEvent
 * rebuilds when the column count changes. The multi-selection has to be set before a rebuild,
 * because cards take it in while they are made.
 */
#include "ui/tags/tag_card_view.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "ui/common/material_icons.h"
#include "ui/tags/tag_cloud_view.h"
#include "views/tag_dialogs/tag_chip_label.h"
#include "views/tag_dialogs/tag_context_menus.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QDebug>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

constexpr char32_t kCardIcon = 0xE8F0;
// Upper bound for a tile; a wider view gets more columns, not wider tiles.
constexpr int kMaxTileWidth = 280;
constexpr int kGap = 12;

// There is no default branch, so a compiler that checks switches can report a variant missing
// here. A value outside the enum gives an empty label.
QString variantName(PillVariant v) {
    switch (v) {
    case PillVariant::filled: return QStringLiteral("Filled");
    case PillVariant::outlined: return QStringLiteral("Outlined");
    case PillVariant::soft: return QStringLiteral("Soft");
    case PillVariant::ghost: return QStringLiteral("Ghost");
    case PillVariant::glass: return QStringLiteral("Glass");
    case PillVariant::gradient: return QStringLiteral("Gradient");
    }
    return QString();
}

// Builds up to three lines: children, parents and last use. Ids the service cannot resolve are
// left out of the names.
QString tooltipFor(const TagService &service, const TagNode &tag) {
    const TagGraph &graph = service.graph();
    QStringList lines;
    const QStringList children = graph.getEffectiveChildren(tag.tagId);
    if (!children.isEmpty()) {
        QStringList names;
        for (const QString &c : children)
            if (const std::optional<TagNode> n = service.getTag(c))
                names << n->name;
        QString line = S::current().tags_includes() + QStringLiteral(": ") +
                       names.mid(0, 8).join(QStringLiteral(", "));
        // The rest is counted from the ids: with 11 children, the line names eight and ends in ",
        // +3".
        if (children.size() > 8)
            line += QStringLiteral(", +") + QString::number(children.size() - 8);
        lines << line;
    }
    const QString belongs = S::current().tags_belongs_to() + QStringLiteral(": ");
    // Parents set on the tag win. The inferred parent is looked up only when the tag lists none,
    // and its line is marked as inferred.
    if (!tag.parents.isEmpty()) {
        QStringList names;
        for (const QString &p : tag.parents)
            if (const std::optional<TagNode> n = service.getTag(p))
                names << n->name;
        if (!names.isEmpty())
            lines << belongs + names.join(QStringLiteral(", "));
    } else if (const std::optional<QString> inferred = graph.getInferredParent(tag.tagId)) {
        if (const std::optional<TagNode> n = service.getTag(*inferred))
            lines << belongs + n->name + QStringLiteral(" (") + S::current().tags_inferred() +
                         QLatin1Char(')');
    }
    if (tag.lastUsedAt)
        lines << tagCardLastUsedText(QDateTime::fromMSecsSinceEpoch(*tag.lastUsedAt), QDateTime::currentDateTime());
    return lines.join(QLatin1Char('\n'));
}

// One card; clicks, double clicks and the in-place rename field.
class TagCard : public QFrame {
public:
    // Reads the service once, here. The card keeps only the id and name, so later changes to the
    // tag show when the view builds new cards.
    TagCard(const TagService &tags, const TagNode &tag, bool selected, bool multi, int noteCount, QWidget *parent)
        : QFrame(parent), m_tagId(tag.tagId), m_name(tag.name) {
        setObjectName(QStringLiteral("tagCard:") + tag.tagId);
        const ColorScheme s = tagUiScheme(parent);
        const TagStyle style = tags.getStyle(tag.tagId);
        const QColor colour = tagUiPrimaryColor(tags, tag.tagId, parent);
        QColor bg = tagUiWithAlpha(s.surfaceContainerHigh.value_or(s.surface), 0.5);
        // The tick decides the fill before the selection does, while the border follows the
        // selection alone. A card that is both ticked and selected therefore has the ticked fill
        // inside a 2-pixel border in the tag's colour.
        if (multi)
            bg = tagUiWithAlpha(s.primaryContainer, 0.6);
        else if (selected)
            bg = tagUiWithAlpha(colour, tagUiDark(parent) ? 0.2 : 0.1);
        const QColor border = selected ? colour : tagUiWithAlpha(s.outlineVariant.value_or(s.outline), 0.3);
        setStyleSheet(QStringLiteral("#%1{background:%2;border:%3px solid %4;border-radius:12px}")
                          .arg(objectName(), cssColor(bg))
                          .arg(selected ? 2 : 1)
                          .arg(cssColor(border)));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        auto *top = new QHBoxLayout;
        // The chip and the rename field share this row; startRename and finish swap which of the
        // two is visible.
        chip = new TagChipLabel(tag.tagId, tag.name, style, this, {.selected = selected});
        top->addWidget(chip);
        rename = new QLineEdit(tag.name, this);
        rename->setObjectName(QStringLiteral("tagCardRename"));
        rename->setFixedHeight(28);
        rename->hide();
        rename->installEventFilter(this);
        top->addWidget(rename, 1);
        top->addStretch(1);
        if (multi) {
            auto *check = new QLabel(MaterialIcons::text(0xE5CA), this);
            check->setObjectName(QStringLiteral("tagCardCheck"));
            check->setFont(MaterialIcons::font(14));
            check->setFixedSize(20, 20);
            check->setAlignment(Qt::AlignCenter);
            check->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:10px")
                                     .arg(cssColor(s.primary), cssColor(s.onPrimary)));
            top->addWidget(check);
        }
        column->addLayout(top);
        column->addStretch(1);
        auto *stats = new QHBoxLayout;
        // Captures by reference, which holds because it is called only while this constructor
        // runs.
        auto stat = [&](char32_t icon, int n, const QString &name) {
            auto *glyph = new QLabel(MaterialIcons::text(icon), this);
            glyph->setFont(MaterialIcons::font(14));
            auto *text = new QLabel(QString::number(n), this);
            text->setObjectName(name);
            for (QLabel *l : {glyph, text})
                l->setStyleSheet(QStringLiteral("color:%1;font-size:12px;border:none;background:transparent").arg(cssColor(s.onSurfaceVariant)));
            stats->addWidget(glyph);
            stats->addWidget(text);
            stats->addSpacing(12);
        };
        stat(0xE873, noteCount, QStringLiteral("tagCardNotes"));
        const int children = int(tags.graph().getEffectiveChildren(tag.tagId).size());
        // A note count of zero is shown, but a child count of zero is left out.
        if (children > 0)
            stat(0xF1BB, children, QStringLiteral("tagCardChildren"));
        stats->addStretch(1);
        auto *variant = new QLabel(variantName(style.variant), this);
        variant->setObjectName(QStringLiteral("tagCardVariant"));
        variant->setStyleSheet(QStringLiteral("font-size:10px;color:%1;background:%2;border-radius:4px;border:none;padding:1px 4px")
                                   .arg(cssColor(s.onSurfaceVariant), cssColor(s.surfaceContainerHigh.value_or(s.surface))));
        stats->addWidget(variant);
        column->addLayout(stats);
        auto *swatch = new QLabel(this);
        swatch->setFixedSize(16, 16);
        swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;border:1px solid %2")
                                  .arg(cssColor(colour), cssColor(tagUiWithAlpha(s.outline, 0.3))));
        column->addWidget(swatch);
        setToolTip(tooltipFor(tags, tag));
    }

    // The callbacks are set by build() after construction; the handlers below check for an empty
    // one before calling it.
    std::function<void(bool ctrl)> onClick;
    std::function<void(QString)> onRename;
    std::function<void(QPoint)> onContextMenu;
    TagChipLabel *chip;
    QLineEdit *rename;

    // Starts again from m_name, so text left over from a cancelled attempt does not come back.
    // m_renaming is what lets the event filter act on the field.
    void startRename() {
        m_renaming = true;
        chip->hide();
        rename->setText(m_name);
        rename->show();
        rename->setFocus();
        rename->selectAll();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A double click ends with a second release, which arrives after startRename has run. The
        // m_renaming test keeps that release from counting as another click and selecting the tag
        // while its name is being edited.
        if (event->button() == Qt::LeftButton && !m_renaming && onClick)
            onClick(event->modifiers().testFlag(Qt::ControlModifier));
        QFrame::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton)
            startRename();
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        if (onContextMenu)
            onContextMenu(event->globalPos());
        event->accept();
    }
    // Escape cancels, Enter and a loss of focus submit. The two keys are consumed here, so Escape
    // does not travel on to the page, where it would clear the search or the selection. FocusOut
    // is passed on, because the field needs it too.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == rename && m_renaming) {
            if (event->type() == QEvent::KeyPress) {
                auto *ke = static_cast<QKeyEvent *>(event);
                if (ke->key() == Qt::Key_Escape) {
                    finish(false);
                    return true;
                }
                if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                    finish(true);
                    return true;
                }
            } else if (event->type() == QEvent::FocusOut) {
                finish(true);
            }
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    void finish(bool submit) {
        if (!m_renaming)
            return;
        // Cleared before the field is hidden: hiding a focused field sends it FocusOut, and with
        // the flag still set the filter would call finish(true) and submit a name that Escape had
        // just cancelled.
        m_renaming = false;
        const QString text = rename->text().trimmed();
        rename->hide();
        chip->show();
        // Blank or unchanged text counts as a cancel. The callback comes last, when the card is
        // back in its normal state, since a rename can lead to a rebuild of the view.
        if (submit && !text.isEmpty() && text != m_name && onRename)
            onRename(text);
    }

    QString m_tagId;
    QString m_name;
    bool m_renaming = false;
};

void cardToast(const QString &text) {
    SnackBarDescription bar;
    bar.content = text;
    AppToast::instance().showLegacySnackBar(bar);
}

} // namespace

// Units are cut, not rounded: 3599 seconds give 59 minutes and 86399 seconds give 23 hours. A time
// later than `now` makes the difference negative and reads as just now.
QString tagCardLastUsedText(const QDateTime &time, const QDateTime &now) {
    const qint64 secs = time.secsTo(now);
    if (secs < 60)
        return S::current().tags_just_now();
    if (secs < 3600) {
        return S::current().tags_minutes_ago(secs / 60);
    }
    if (secs < 86400) {
        return S::current().tags_hours_ago(secs / 3600);
    }
    const qint64 days = secs / 86400;
    if (days < 7)
        return S::current().tags_days_ago(days);
    const QLocale locale;
    // The year is dropped from the date only when it is the same as that of `now`.
    if (time.date().year() == now.date().year())
        return locale.toString(time.date(), QStringLiteral("MMM d"));
    return locale.toString(time.date(), QLocale::ShortFormat);
}

// Only stores the values; the cards on screen change at the next rebuild.
void TagCardView::setMultiSelection(QStringList selected, std::function<void(QString, bool)> onToggle) {
    m_multi = std::move(selected);
    m_onToggle = std::move(onToggle);
}

void TagCardView::resizeEvent(QResizeEvent *event) {
    TagCenterView::resizeEvent(event);
    // The same rounded-up division as in build(), where 32 stands for the two 16-pixel side
    // margins of the grid. The two have to agree, or a resize would see a changed count each time
    // and rebuild. While the count holds, tiles keep the size of their last build.
    const int columns = std::max(1, (width() - 32 + kGap) / (kMaxTileWidth + kGap) + ((width() - 32 + kGap) % (kMaxTileWidth + kGap) ? 1 : 0));
    if (columns != m_columns && content())
        rebuild();
}

QWidget *TagCardView::build() {
    const TagCenterViewInputs &in = inputs();
    // The pointers lead into the graph and are used only during this call; the callbacks below
    // capture the id instead, as they run long after it.
    QList<const TagNode *> tags;
    for (const TagNode *node : tagService().graph().nodes())
        if (matches(node->name, in.searchQuery))
            tags.append(node);
    // Compares UTF-16 code units, so capitals sort before small letters: "Zoo" comes before
    // "apple".
    std::sort(tags.begin(), tags.end(), [](const TagNode *a, const TagNode *b) { return a->name < b->name; });
    // Emptied before the early return, so cards() is empty as well when nothing matches.
    m_cards.clear();
    if (tags.isEmpty())
        return new TagCenterEmptyState(kCardIcon, in.searchQuery, in.onCreateTag, this);
    const ColorScheme s = tagUiScheme(this);
    const int avail = std::max(kMaxTileWidth, width() - 32);
    // Adding one gap to the width lets each column count as tile plus gap. A view 900 wide has 868
    // available: 880 / 292 rounds up to 4 columns, the tiles become (868 - 36) / 4 = 208 wide, and
    // 208 / 1.6 makes them 130 high.
    m_columns = std::max(1, (avail + kGap) / (kMaxTileWidth + kGap) + ((avail + kGap) % (kMaxTileWidth + kGap) ? 1 : 0));
    const int tileWidth = std::min(kMaxTileWidth, (avail - (m_columns - 1) * kGap) / m_columns);
    const int tileHeight = int(tileWidth / 1.6);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("tagCardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *gridHost = new QWidget(scroll);
    auto *grid = new QGridLayout(gridHost);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(kGap);
    grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *create = new QPushButton(QStringLiteral("+") + QChar(u'\n') + S::current().tags_new_tag(), gridHost);
    create->setObjectName(QStringLiteral("tagCardCreate"));
    create->setFixedSize(tileWidth, tileHeight);
    create->setStyleSheet(QStringLiteral("QPushButton{border:1.5px dashed %1;border-radius:12px;color:%2;font-size:13px}")
                              .arg(cssColor(s.outlineVariant.value_or(s.outline)), cssColor(s.onSurfaceVariant)));
    connect(create, &QPushButton::clicked, this, [this] {
        if (inputs().onCreateTag)
            inputs().onCreateTag(std::nullopt);
    });
    grid->addWidget(create, 0, 0);
    // Cell 0 holds the create tile. With 4 columns, index 5 lands in row 1, column 1.
    int index = 1;
    for (const TagNode *node : tags) {
        const QString id = node->tagId;
        m_cards << id;
        auto *card = new TagCard(tagService(), *node, in.selectedTagId == id, m_multi.contains(id), in.noteCounts.value(id, 0),
                                 gridHost);
        card->setFixedSize(tileWidth, tileHeight);
        const bool multi = m_multi.contains(id);
        // `multi` is the tick at build time, so a toggle sends its opposite. This relies on the
        // page rebuilding after a toggle; otherwise a second Control-click would send the same
        // value again.
        card->onClick = [this, id, multi](bool ctrl) {
            if (ctrl) {
                if (m_onToggle)
                    m_onToggle(id, !multi);
            } else if (inputs().onTagSelected) {
                inputs().onTagSelected(id);
            }
        };
        // The chip reports its own clicks, and these select the tag without looking at Control.
        connect(card->chip, &TagChipLabel::clicked, this, [this, id] {
            if (inputs().onTagSelected)
                inputs().onTagSelected(id);
        });
        card->onRename = [this, id](QString name) { handleRename(id, name); };
        card->onContextMenu = [this, id](QPoint p) { showContextMenu(id, p); };
        grid->addWidget(card, index / m_columns, index % m_columns);
        ++index;
    }
    scroll->setWidget(gridHost);
    return scroll;
}

// Runs as a coroutine whose task is not kept, so failures have to be dealt with inside it.
void TagCardView::handleRename(const QString &oldId, const QString &newName) {
    QPointer<TagCardView> self(this);
    // The lambda captures nothing: it is gone once the call returns, while its parameters live on
    // in the coroutine's frame. The service is held by reference and has to outlive the rename.
    [](QPointer<TagCardView> view, TagService &tags, QString oldTag, QString name) -> QCoro::Task<void> {
        try {
            // Compared with the old id here, whereas the card compared the text with the name it
            // shows.
            if (name == oldTag || !tags.getTag(oldTag))
                co_return;
            TagIdRenameOptions options;
            options.mergeIntoLive = false;
            options.carryDetails = true;
            // Made into a local before it is awaited: g++ 12 destroys temporaries of a
            // co_await expression twice.
            auto renaming = tags.renameTagId(oldTag, name, options);
            const TagIdRenameOutcome outcome = co_await std::move(renaming);
            // The view may have been destroyed during the wait, for instance by a switch to
            // another mode.
            if (!view)
                co_return;
            if (outcome == TagIdRenameOutcome::nameTaken) {
                cardToast(tagAlreadyExistsText(name));
                co_return;
            }
            // Rebuilt after this failure too, so the cards show the state the service was left in.
            if (outcome == TagIdRenameOutcome::notesFailed) {
                cardToast(S::current().tags_rename_failed_some_notes_could());
                view->refreshAndRebuild();
                co_return;
            }
            if (outcome == TagIdRenameOutcome::missing)
                co_return;
            cardToast(S::current().tags_rename() + QStringLiteral(": ") + oldTag +
                  QString::fromUtf16(u" \u2192 ") + name);
            view->refreshAndRebuild();
        } catch (const std::exception &e) {
            // An exception is logged and shown even if the view is gone, as neither step needs it.
            qWarning().noquote() << QStringLiteral("[Tags] renaming %1 failed: %2").arg(oldTag, QString::fromUtf8(e.what()));
            cardToast(QString::fromUtf8(e.what()));
        }
    }(self, tagService(), oldId, newName);
}

} // namespace zd
