/*
 * Builds the dialogs that edit a tag: adding, confirming a delete, setting a sort order, renaming
 * and choosing parent tags. A show function makes a builder for its content, hands it to a shared
 * dialog host and waits; the content ends the wait by popping an optional variant, which the
 * function turns into a typed result, with none for a dismissal. Four of the dialogs are put
 * together from one common frame, while the parent chooser is a frame of its own that redraws
 * itself from a list of selected ids. The dialogs only report what the user chose and leave the
 * tag graph as it was, so applying the answer is up to the caller. The one call here that changes
 * tags is the rename wrapper at the end, which shows no dialog.
 */
#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "core/tags/tag_graph.h"
#include "services/notes/signal_service.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/tag_dialogs/scroll_more_fade.h"
#include "views/tag_dialogs/tag_ui_support.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace zd {

namespace {

QString tCancel() { return S::current().tag_dialog_cancel(); }

// The weight arrives as an int so that the default can be written plainly; the cast is needed
// because Qt 6 takes the enum in setWeight.
QFont sized(int px, int weight = QFont::Normal, bool italic = false) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    return f;
}

// The frame every tag dialog shares: a title, the caller's content and a button row.
class TagDialogBody : public QFrame {
public:
    TagDialogBody(QWidget *parent, const QString &title) : QFrame(parent) {
        const ColorScheme scheme = tagUiScheme(parent);
        m_scheme = scheme;
        setObjectName(QStringLiteral("tagDialog"));
        // The frame rule is tied to the object name, so child frames don't inherit the background
        // and rounded corners. The QLabel rule has no name and colours the labels inside, unless a
        // label sets its own style, as muted() does.
        setStyleSheet(QStringLiteral("QFrame#tagDialog{background:%1;border-radius:16px}QLabel{color:%2}")
                          .arg(cssColor(scheme.surface), cssColor(scheme.onSurface)));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(24, 20, 24, 16);
        m_column->setSpacing(12);
        auto *heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("tagDialogTitle"));
        heading->setFont(sized(18, QFont::DemiBold));
        heading->setWordWrap(true);
        m_column->addWidget(heading);
        m_content = new QVBoxLayout;
        m_content->setSpacing(8);
        // The stretch of 1 gives spare height to the content, which keeps the button row at the
        // bottom. The stretch added first to that row pushes its buttons to the right.
        m_column->addLayout(m_content, 1);
        m_buttons = new QHBoxLayout;
        m_buttons->addStretch(1);
        m_column->addLayout(m_buttons);
    }

    QVBoxLayout *content() const { return m_content; }
    const ColorScheme &scheme() const { return m_scheme; }

    // Only creates the label. The caller must add it to content(), and the moment of that call
    // decides where it stands among the fields.
    QLabel *muted(const QString &text, const QString &name) {
        auto *label = new QLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setFont(sized(12));
        label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(m_scheme.onSurfaceVariant)));
        return label;
    }

    // Unlike muted(), this puts its widgets into the content column at once, so the order of calls
    // is the order on screen. An empty label leaves out the caption. The new field also takes the
    // focus, so with several fields the last one made would have it.
    QLineEdit *field(const QString &label, const QString &hint, const QString &text) {
        if (!label.isEmpty()) {
            auto *caption = new QLabel(label, this);
            caption->setFont(sized(12));
            m_content->addWidget(caption);
        }
        auto *edit = new QLineEdit(text, this);
        edit->setObjectName(QStringLiteral("tagDialogField"));
        edit->setPlaceholderText(hint);
        edit->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:6px;padding:6px}")
                                .arg(cssColor(m_scheme.outline)));
        m_content->addWidget(edit);
        edit->setFocus();
        return edit;
    }

    // The two filled kinds mark the confirming button, with danger for a deletion. errorText gives
    // a destructive side choice the error colour without the weight of a main button.
    enum class Kind { text, filled, danger, errorText };
    // Appends to the button row, so buttons stand from left to right in the order they are
    // created. The caller connects the click.
    QPushButton *button(const QString &text, const QString &name, Kind kind) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // In a QDialog an auto-default button is pressed by Enter. With that off, Enter in a field
        // runs only the handler tied to returnPressed and can't also trigger Cancel or Clear.
        b->setAutoDefault(false);
        QString css;
        switch (kind) {
        case Kind::filled:
            css = QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                      .arg(cssColor(m_scheme.primary), cssColor(m_scheme.onPrimary));
            break;
        case Kind::danger:
            css = QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                      .arg(cssColor(m_scheme.error), cssColor(m_scheme.onError));
            break;
        case Kind::errorText:
            css = QStringLiteral("QPushButton{background:transparent;color:%1;border:none;padding:6px 12px}")
                      .arg(cssColor(m_scheme.error));
            break;
        case Kind::text:
            css = QStringLiteral("QPushButton{background:transparent;color:%1;border:none;padding:6px 12px}")
                      .arg(cssColor(m_scheme.primary));
            break;
        }
        b->setStyleSheet(css);
        m_buttons->addWidget(b);
        return b;
    }

    // Ends the dialog with its answer. An empty optional means cancelled, while an optional
    // holding an invalid variant is still an answer, so readers that use both must test for both,
    // as showSortOrderDialog does.
    void close(std::optional<QVariant> value) { DialogRoute::pop(this, std::move(value)); }

private:
    // Held as a copy, so the helpers can go on using the colours found at construction without
    // asking the parent again.
    ColorScheme m_scheme;
    QVBoxLayout *m_column;
    QVBoxLayout *m_content;
    QHBoxLayout *m_buttons;
};

// Accepts a whole decimal number with spaces around it, so " 7 " gives 7. None comes back for an
// empty text, for "1.5" or "abc", and for a number too large for 64 bits, because toLongLong
// reports failure for these.
std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// ---- set membership ----

// A candidate row: the whole row toggles, not just the box and its text.
class CandidateRow : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // QAbstractButton asks this to decide whether a mouse position counts as a press, and
    // QCheckBox by itself accepts only its indicator and label area.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// Lets the user pick the parents of one tag. m_selection is the single source of truth: the
// handlers change it and then call syncSelection(), which brings the check boxes and chips in
// line. The graph is read but not written, and the selection leaves only through Apply.
class SetParentBody : public QFrame {
public:
    SetParentBody(QWidget *parent, const TagService &tags, QString tagId)
        : QFrame(parent), m_tags(tags), m_tagId(std::move(tagId)) {
        const TagGraph &graph = m_tags.graph();
        m_scheme = tagUiScheme(parent);
        // The tag and everything below it get no row, since taking one of them as a parent would
        // close a loop. If A contains B and B contains C, the dialog for A offers none of the
        // three. The tag goes in before the walk, so a path leading back to it stops there.
        m_excluded.insert(m_tagId);
        collectDescendants(graph, m_tagId, m_excluded);
        // The selection starts from the current parents. A tag missing from the graph starts with
        // none and so shows as top-level. A parent that has no row in the list still gets a chip
        // and is still returned by Apply.
        if (const TagNode *node = graph.getNode(m_tagId))
            m_selection = node->parents;
        const QWidget *window = parent ? parent->window() : nullptr;
        // Without a window to measure, a size of 1000 by 800 is assumed, which leads to the wide
        // layout.
        const QSize screen = window ? window->size() : QSize(1000, 800);
        const bool narrow = screen.width() < 600;
        const QSize content = setParentDialogContentSize(screen);

        setObjectName(QStringLiteral("tagDialog"));
        setStyleSheet(QStringLiteral("QFrame#tagDialog{background:%1;border-radius:16px}QLabel,QCheckBox{color:%2}")
                          .arg(cssColor(m_scheme.surface), cssColor(m_scheme.onSurface)));
        auto *column = new QVBoxLayout(this);
        const int inset = narrow ? 16 : 40;
        column->setContentsMargins(inset, 24, inset, 24);
        column->setSpacing(10);

        auto *title = new QLabel(this);
        title->setObjectName(QStringLiteral("tagDialogTitle"));
        title->setFont(sized(18, QFont::DemiBold));
        title->setWordWrap(true);
        // A long tag name wraps to at most two lines of height; the rest is cut off, so the title
        // can't eat into the fixed height that the candidate list needs.
        title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
        title->setText(S::current().tag_dialog_edit_memberships(m_tagId));
        column->addWidget(title);

        auto *info = new QFrame(this);
        const QColor tint = tagUiWithAlpha(m_scheme.primaryContainer, 0.3);
        info->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:8px}").arg(cssColor(tint)));
        auto *infoRow = new QHBoxLayout(info);
        auto *infoIcon = new QLabel(MaterialIcons::text(0xE97A), info);
        infoIcon->setFont(MaterialIcons::font(18));
        infoIcon->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(m_scheme.primary)));
        auto *infoText = new QLabel(S::current().tag_dialog_multi_membership_supported_select_multiple(),
                                    info);
        infoText->setWordWrap(true);
        infoText->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(m_scheme.onPrimaryContainer)));
        infoRow->addWidget(infoIcon);
        infoRow->addWidget(infoText, 1);
        column->addWidget(info);

        m_chips = new QWidget(this);
        m_chipsLayout = new QVBoxLayout(m_chips);
        m_chipsLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_chips);

        auto *divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);

        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("tagDialogCandidates"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const TagNode *node : graph.nodes()) {
            if (m_excluded.contains(node->tagId))
                continue;
            auto *box = new CandidateRow(node->name, list);
            box->setObjectName(QStringLiteral("candidate:") + node->tagId);
            const QColor dot = tagUiPrimaryColor(m_tags, node->tagId, this);
            box->setStyleSheet(QStringLiteral("QCheckBox{padding:4px}QCheckBox::indicator{margin-right:6px}"
                                              "QCheckBox{border-left:8px solid %1}")
                                   .arg(cssColor(dot)));
            const QString candidate = node->tagId;
            // clicked fires for user actions but not for setChecked(), so the calls to
            // setChecked() in toggle() and syncSelection() don't come back here. The id is
            // captured as a copy, which frees the handler from the node pointer of the loop.
            connect(box, &QCheckBox::clicked, this, [this, box, candidate](bool checked) { toggle(box, candidate, checked); });
            m_boxes.insert(candidate, box);
            rows->addWidget(box);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(new ScrollMoreFade(scroll, 32, this), 1);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(tCancel(), this);
        cancel->setObjectName(QStringLiteral("tagDialogCancel"));
        auto *apply = new QPushButton(S::current().tag_dialog_apply(), this);
        apply->setObjectName(QStringLiteral("tagDialogConfirm"));
        apply->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                                 .arg(cssColor(m_scheme.primary), cssColor(m_scheme.onPrimary)));
        connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::pop(this); });
        // The selection is read at the click, not when the handler is connected. An empty list is
        // a real answer meaning no parents, and differs from Cancel, which pops no value.
        connect(apply, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QVariant(m_selection)); });
        buttons->addWidget(cancel);
        buttons->addWidget(apply);
        column->addLayout(buttons);

        const QMargins m = column->contentsMargins();
        // The size from setParentDialogContentSize() leaves out the margins, so they are added
        // here. A window of 1000 by 800 gives 360 + 80 by 420 + 48, thus 440 by 468; one of 400 by
        // 800 gives 336 + 32 by 480 + 48, thus 368 by 528.
        setFixedSize(content.width() + m.left() + m.right(), content.height() + m.top() + m.bottom());
        // Must come after the rows and the chip area exist, because it ticks the boxes of the
        // current parents and fills the chips for the first time.
        syncSelection();
    }

private:
    // Runs after the box has already changed its state. Adding a parent is checked against the
    // graph as it stands, not against the other pending choices. Removing one needs no check,
    // since taking a link away can't create a loop.
    void toggle(QCheckBox *box, const QString &candidate, bool checked) {
        if (checked) {
            if (m_tags.graph().wouldCreateCycle(m_tagId, candidate).hasCycle) {
                SignalService::instance().emitSignal(SignalType::Error, tagCycleRefusalText());
                // Undoes the tick that the click has already made. The selection hasn't been
                // touched yet, so no sync is needed before returning.
                box->setChecked(false);
                return;
            }
            if (!m_selection.contains(candidate))
                m_selection.append(candidate);
        } else {
            m_selection.removeAll(candidate);
        }
        syncSelection();
    }

    // Redraws everything that depends on m_selection. Boxes are kept and updated in place, while
    // the chip area is emptied and built anew. Call it after any change to the selection, or the
    // chips and ticks will show an older state than Apply returns.
    void syncSelection() {
        for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
            const bool on = m_selection.contains(it.key());
            it.value()->setChecked(on);
            QFont f = it.value()->font();
            f.setWeight(on ? QFont::DemiBold : QFont::Normal);
            it.value()->setFont(f);
        }
        // takeAt() hands the layout item to the caller, so it is deleted here. Its widget goes
        // through deleteLater() because this can run inside the click of a chip's close button or
        // of the clear button, and deleting that button at once would destroy the sender during
        // its own signal.
        while (QLayoutItem *item = m_chipsLayout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        if (m_selection.isEmpty()) {
            auto *top = new QLabel(S::current().tag_dialog_top_level_no_memberships(),
                                   m_chips);
            top->setObjectName(QStringLiteral("tagDialogTopLevel"));
            top->setFont(sized(13, QFont::Normal, true));
            m_chipsLayout->addWidget(top);
            return;
        }
        auto *flow = new QWidget(m_chips);
        auto *row = new QHBoxLayout(flow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // as_const keeps the loop from detaching the implicitly shared list. Chips follow the
        // order of the selection: the stored parents first, then the ones ticked since.
        for (const QString &parent : std::as_const(m_selection)) {
            auto *chip = new QFrame(flow);
            chip->setObjectName(QStringLiteral("chip:") + parent);
            chip->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:10px}")
                                    .arg(cssColor(tagUiWithAlpha(tagUiPrimaryColor(m_tags, parent, this), 0.2))));
            auto *chipRow = new QHBoxLayout(chip);
            chipRow->setContentsMargins(8, 2, 4, 2);
            chipRow->addWidget(new QLabel(parent, chip));
            auto *close = new QToolButton(chip);
            close->setObjectName(QStringLiteral("chipClose:") + parent);
            close->setText(MaterialIcons::text(0xE5CD));
            close->setFont(MaterialIcons::font(14));
            close->setAutoRaise(true);
            // The id is captured by value. A reference into m_selection would be left dangling by
            // the removal it asks for, and the chip that owns this handler is itself replaced by
            // the sync.
            connect(close, &QToolButton::clicked, this, [this, parent] {
                m_selection.removeAll(parent);
                syncSelection();
            });
            chipRow->addWidget(close);
            row->addWidget(chip);
        }
        row->addStretch(1);
        m_chipsLayout->addWidget(flow);
        auto *clear = new QPushButton(
                                          S::current().tag_dialog_clear_all_memberships(),
                                      m_chips);
        clear->setObjectName(QStringLiteral("tagDialogClearAll"));
        clear->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;text-align:left}")
                                 .arg(cssColor(m_scheme.error)));
        connect(clear, &QPushButton::clicked, this, [this] {
            m_selection.clear();
            syncSelection();
        });
        m_chipsLayout->addWidget(clear);
    }

    // A reference, so the service must outlive the dialog.
    const TagService &m_tags;
    QString m_tagId;
    ColorScheme m_scheme;
    // Ids that get no row: the tag itself and its descendants. Filled once in the constructor and
    // not updated while the dialog is open.
    QSet<QString> m_excluded;
    QStringList m_selection;
    // Candidate id to its row, which lets syncSelection() find the box for an id. The boxes belong
    // to the list widget, not to this map.
    QHash<QString, QCheckBox *> m_boxes;
    QWidget *m_chips;
    QVBoxLayout *m_chipsLayout;
};

} // namespace

QString tagCycleRefusalText() {
    return S::current().tag_dialog_cannot_add_would_create_a();
}

// Gives the content size without margins. Windows narrower than 600 get their width less 64 and 60
// percent of their height, so 400 by 800 gives 336 by 480. From 600 upwards the size is fixed at
// 360 by 420, whatever the height. The limit matches the one that picks the margins in
// SetParentBody.
QSize setParentDialogContentSize(const QSize &screen) {
    if (screen.width() < 600)
        return QSize(screen.width() - 64, int(screen.height() * 0.6));
    return QSize(360, 420);
}

// Walks the effective children depth first and adds them to `into`, which also serves as the
// record of visited tags. If B and C both contain D, D is added through B and skipped through C,
// and a loop in the graph ends the same way. The starting tag isn't added by itself. Ids already
// in the set are not descended into, so their children are missed unless they are reached another
// way.
void collectDescendants(const TagGraph &graph, const QString &tagId, QSet<QString> &into) {
    for (const QString &child : graph.getEffectiveChildren(tagId)) {
        if (into.contains(child))
            continue;
        into.insert(child);
        collectDescendants(graph, child, into);
    }
}

// Completes with the trimmed name, or none when cancelled. `parentId` affects only the title and
// the line naming the parent; it isn't part of the answer, and no check is made here for a name
// already in use.
QCoro::Task<std::optional<QString>> showAddTagDialog(QWidget *context, std::optional<QString> parentId,
                                                     QString initialText) {
    const DialogBuilder builder = [parentId, initialText](QWidget *parent) {
        auto *body = new TagDialogBody(parent, parentId ? S::current().tag_dialog_add_included_tag()
                                                        : S::current().tag_dialog_add_top_level_tag());
        if (parentId)
            body->content()->addWidget(body->muted(S::current().tag_dialog_new_tag_will_belong_to(*parentId),
                                                   QStringLiteral("tagDialogParentLine")));
        QLineEdit *edit = body->field(S::current().tag_dialog_new_name(),
                                      S::current().tag_dialog_enter_tag_name(),
                                      initialText);
        // Shared by Enter and the Add button. A blank name does nothing and leaves the dialog
        // open, so a name that comes back is not empty.
        auto submit = [body, edit] {
            const QString name = edit->text().trimmed();
            if (!name.isEmpty())
                body->close(name);
        };
        QObject::connect(edit, &QLineEdit::returnPressed, body, submit);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        QObject::connect(body->button(S::current().tag_dialog_add(), QStringLiteral("tagDialogConfirm"),
                                      TagDialogBody::Kind::filled),
                         &QPushButton::clicked, body, submit);
        body->setMinimumWidth(320);
        return body;
    };
    // The builder and every argument are made before the wait: g++ 12 destroys temporaries
    // of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    // An answer that can't be read as text is treated like a cancel.
    if (!answer || !answer->canConvert<QString>())
        co_return std::nullopt;
    co_return answer->toString();
}

// Has three outcomes: true for Delete, false for Cancel, and none when the dialog goes away
// without a button. Callers must look at the value inside, since a mere test for presence would
// also pass on Cancel.
QCoro::Task<std::optional<bool>> showDeleteConfirmDialog(QWidget *context, QString tagId) {
    const DialogBuilder builder = [tagId](QWidget *parent) {
        auto *body = new TagDialogBody(parent, S::current().tag_dialog_confirm_delete());
        QString text = S::current().tag_dialog_delete_tag_question(tagId);
        auto *label = new QLabel(text, body);
        label->setObjectName(QStringLiteral("tagDialogMessage"));
        label->setWordWrap(true);
        body->content()->addWidget(label);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(false); });
        QObject::connect(body->button(S::current().tag_dialog_delete(),
                                      QStringLiteral("tagDialogConfirm"), TagDialogBody::Kind::danger),
                         &QPushButton::clicked, body, [body] { body->close(true); });
        body->setMinimumWidth(280);
        body->setMaximumWidth(560);
        return body;
    };
    // The builder and every argument are made before the wait: g++ 12 destroys temporaries
    // of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

// Completes with the number entered, with -1 when the order is to be cleared, or with none when
// nothing should change. A typed -1 therefore reads the same as a clear.
QCoro::Task<std::optional<qint64>> showSortOrderDialog(QWidget *context, std::optional<qint64> current) {
    const DialogBuilder builder = [current](QWidget *parent) {
        auto *body = new TagDialogBody(parent, S::current().tag_dialog_set_sort_order());
        body->content()->addWidget(body->muted(
            S::current().tag_dialog_lower_numbers_appear_first_leave(),
            QStringLiteral("tagDialogExplanation")));
        QLineEdit *edit = body->field(S::current().tag_dialog_sort_order(), QStringLiteral("0"),
                                      current ? QString::number(*current) : QString());
        // Only a hint for on-screen keyboards. Other text can still be typed or pasted, which is
        // why finish() parses the result.
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // 300 for the content plus the frame's left and right margins of 24 each.
        body->setMaximumWidth(300 + 48);
        // Clearing is offered only when there is an order to clear.
        if (current) {
            QObject::connect(body->button(S::current().tag_dialog_clear_order(),
                                          QStringLiteral("tagDialogClear"), TagDialogBody::Kind::errorText),
                             &QPushButton::clicked, body, [body] { body->close(qint64(-1)); });
        }
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        // "OK" trims first, so a text of spaces clears; Enter takes the text as typed, so
        // only a truly empty field clears.
        auto finish = [body](const QString &text) {
            // Text that is neither a number nor empty closes the dialog with an invalid variant,
            // which the code after the wait turns into none, so "abc" changes nothing. Three
            // spaces become -1 through the button, which trims them to an empty text, but an
            // invalid variant through Enter.
            if (const std::optional<qint64> n = parseInteger(text))
                body->close(*n);
            else if (text.isEmpty())
                body->close(qint64(-1));
            else
                body->close(QVariant());
        };
        QObject::connect(body->button(QStringLiteral("OK"), QStringLiteral("tagDialogConfirm"), TagDialogBody::Kind::filled),
                         &QPushButton::clicked, body, [edit, finish] { finish(edit->text().trimmed()); });
        QObject::connect(edit, &QLineEdit::returnPressed, body, [edit, finish] { finish(edit->text()); });
        return body;
    };
    // The builder and every argument are made before the wait: g++ 12 destroys temporaries
    // of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toLongLong();
}

// Completes with a new name that is trimmed, not empty and different from `current`, or none when
// cancelled. The rename itself is left to the caller.
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget *context, QString current) {
    const DialogBuilder builder = [current](QWidget *parent) {
        auto *body = new TagDialogBody(parent, S::current().tag_dialog_rename_tag());
        QLineEdit *edit = body->field(S::current().tag_dialog_new_name(), QString(), current);
        // With the old name selected, typing replaces it straight away.
        edit->selectAll();
        body->content()->addWidget(
            body->muted(S::current().tag_dialog_note_this_will_modify_all(),
                        QStringLiteral("tagDialogNote")));
        auto submit = [body, edit, current] {
            const QString name = edit->text().trimmed();
            // Compared after trimming, so " work " for the tag "work" counts as unchanged and the
            // dialog stays open. The comparison is case-sensitive, so "Work" is accepted.
            if (!name.isEmpty() && name != current)
                body->close(name);
        };
        QObject::connect(edit, &QLineEdit::returnPressed, body, submit);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        QObject::connect(body->button(S::current().tag_dialog_rename(), QStringLiteral("tagDialogConfirm"),
                                      TagDialogBody::Kind::filled),
                         &QPushButton::clicked, body, submit);
        body->setMinimumWidth(320);
        return body;
    };
    // The builder and every argument are made before the wait: g++ 12 destroys temporaries
    // of a co_await expression twice.
    auto dialog = showFixedDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer || !answer->canConvert<QString>())
        co_return std::nullopt;
    co_return answer->toString();
}

// Completes with the full new list of parents, not just the changes. An empty list means the tag
// should become top-level, while none means the dialog was cancelled and the memberships should
// stay.
QCoro::Task<std::optional<QStringList>> showSetParentDialog(const TagService &tags, QWidget *context, QString tagId) {
    // The builder captures a pointer, and the dialog body keeps using the service while this
    // coroutine is suspended, so the service must live until the dialog has closed.
    const TagService *service = &tags;
    const DialogBuilder builder = [service, tagId](QWidget *parent) { return new SetParentBody(parent, *service, tagId); };
    auto dialog = showMovableDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toStringList();
}

// Passes the rename on to the service and returns its outcome unchanged. The names are taken by
// value, so they stay alive in the coroutine frame during the wait; the service is a reference and
// must outlive it.
QCoro::Task<TagIdRenameOutcome> renameTag(TagService &service, QString oldId, QString newName) {
    auto rename = service.renameTagId(oldId, newName);
    const TagIdRenameOutcome outcome = co_await std::move(rename);
    co_return outcome;
}

} // namespace zd
