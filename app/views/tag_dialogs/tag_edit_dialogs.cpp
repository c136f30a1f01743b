#include "views/tag_dialogs/tag_edit_dialogs.h"
#include "theme/colors.h"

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

QString tCancel() { return tagUiTextFr(u"Cancel", u"Abbrechen", u"\u53D6\u6D88", u"Annuler"); }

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
        m_column->addLayout(m_content, 1);
        m_buttons = new QHBoxLayout;
        m_buttons->addStretch(1);
        m_column->addLayout(m_buttons);
    }

    QVBoxLayout *content() const { return m_content; }
    const ColorScheme &scheme() const { return m_scheme; }

    QLabel *muted(const QString &text, const QString &name) {
        auto *label = new QLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setFont(sized(12));
        label->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(m_scheme.onSurfaceVariant)));
        return label;
    }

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

    enum class Kind { text, filled, danger, errorText };
    QPushButton *button(const QString &text, const QString &name, Kind kind) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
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

    void close(std::optional<QVariant> value) { DialogRoute::pop(this, std::move(value)); }

private:
    ColorScheme m_scheme;
    QVBoxLayout *m_column;
    QVBoxLayout *m_content;
    QHBoxLayout *m_buttons;
};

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
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

class SetParentBody : public QFrame {
public:
    SetParentBody(QWidget *parent, const TagService &tags, QString tagId)
        : QFrame(parent), m_tags(tags), m_tagId(std::move(tagId)) {
        const TagGraph &graph = m_tags.graph();
        m_scheme = tagUiScheme(parent);
        m_excluded.insert(m_tagId);
        collectDescendants(graph, m_tagId, m_excluded);
        if (const TagNode *node = graph.getNode(m_tagId))
            m_selection = node->parents;
        const QWidget *window = parent ? parent->window() : nullptr;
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
        title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
        const QString quoted = tagUiQuoted(m_tagId);
        title->setText(tagUiText(u"Edit Memberships for ", u"Zugeh\u00F6rigkeiten von ", u"\u7F16\u8F91 ") + quoted +
                       tagUiText(u"", u" bearbeiten", u" \u7684\u6240\u5C5E"));
        column->addWidget(title);

        auto *info = new QFrame(this);
        const QColor tint = tagUiWithAlpha(m_scheme.primaryContainer, 0.3);
        info->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:8px}").arg(cssColor(tint)));
        auto *infoRow = new QHBoxLayout(info);
        auto *infoIcon = new QLabel(MaterialIcons::text(0xE97A), info);
        infoIcon->setFont(MaterialIcons::font(18));
        infoIcon->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(cssColor(m_scheme.primary)));
        auto *infoText = new QLabel(tagUiText(u"Multi-membership supported. Select multiple.",
                                              u"Mehrere Zugeh\u00F6rigkeiten m\u00F6glich. W\u00E4hle mehrere aus.",
                                              u"\u652F\u6301\u591A\u6240\u5C5E\uFF0C\u53EF\u9009\u62E9\u591A\u4E2A"),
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
        auto *apply = new QPushButton(tagUiText(u"Apply", u"Anwenden", u"\u5E94\u7528"), this);
        apply->setObjectName(QStringLiteral("tagDialogConfirm"));
        apply->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;padding:6px 16px}")
                                 .arg(cssColor(m_scheme.primary), cssColor(m_scheme.onPrimary)));
        connect(cancel, &QPushButton::clicked, this, [this] { DialogRoute::pop(this); });
        connect(apply, &QPushButton::clicked, this, [this] { DialogRoute::pop(this, QVariant(m_selection)); });
        buttons->addWidget(cancel);
        buttons->addWidget(apply);
        column->addLayout(buttons);

        const QMargins m = column->contentsMargins();
        setFixedSize(content.width() + m.left() + m.right(), content.height() + m.top() + m.bottom());
        syncSelection();
    }

private:
    void toggle(QCheckBox *box, const QString &candidate, bool checked) {
        if (checked) {
            if (m_tags.graph().wouldCreateCycle(m_tagId, candidate).hasCycle) {
                SignalService::instance().emitSignal(SignalType::Error, tagCycleRefusalText());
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

    void syncSelection() {
        for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
            const bool on = m_selection.contains(it.key());
            it.value()->setChecked(on);
            QFont f = it.value()->font();
            f.setWeight(on ? QFont::DemiBold : QFont::Normal);
            it.value()->setFont(f);
        }
        while (QLayoutItem *item = m_chipsLayout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        if (m_selection.isEmpty()) {
            auto *top = new QLabel(tagUiText(u"Top-level (no memberships)", u"Oberste Ebene (keine Zugeh\u00F6rigkeit)",
                                             u"\u9876\u7EA7\uFF08\u65E0\u6240\u5C5E\uFF09"),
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
                                          tagUiText(u"Clear all memberships", u"Alle Zugeh\u00F6rigkeiten entfernen",
                                                    u"\u6E05\u9664\u6240\u6709\u6240\u5C5E"),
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

    const TagService &m_tags;
    QString m_tagId;
    ColorScheme m_scheme;
    QSet<QString> m_excluded;
    QStringList m_selection;
    QHash<QString, QCheckBox *> m_boxes;
    QWidget *m_chips;
    QVBoxLayout *m_chipsLayout;
};

} // namespace

QString tagCycleRefusalText() {
    return tagUiText(u"Cannot add: would create a cycle", u"Nicht m\u00F6glich: w\u00FCrde einen Zyklus erzeugen",
                     u"\u65E0\u6CD5\u6DFB\u52A0\uFF1A\u4F1A\u5F62\u6210\u5FAA\u73AF\u4F9D\u8D56");
}

QSize setParentDialogContentSize(const QSize &screen) {
    if (screen.width() < 600)
        return QSize(screen.width() - 64, int(screen.height() * 0.6));
    return QSize(360, 420);
}

void collectDescendants(const TagGraph &graph, const QString &tagId, QSet<QString> &into) {
    for (const QString &child : graph.getEffectiveChildren(tagId)) {
        if (into.contains(child))
            continue;
        into.insert(child);
        collectDescendants(graph, child, into);
    }
}

QCoro::Task<std::optional<QString>> showAddTagDialog(QWidget *context, std::optional<QString> parentId,
                                                     QString initialText) {
    const DialogBuilder builder = [parentId, initialText](QWidget *parent) {
        auto *body = new TagDialogBody(parent, parentId ? tagUiText(u"Add Included Tag", u"Enthaltenes Tag hinzuf\u00FCgen",
                                                                    u"\u6DFB\u52A0\u5305\u542B\u9879")
                                                        : tagUiText(u"Add Top-level Tag", u"Tag oberster Ebene hinzuf\u00FCgen",
                                                                    u"\u6DFB\u52A0\u9876\u7EA7\u6807\u7B7E"));
        if (parentId)
            body->content()->addWidget(body->muted(tagUiText(u"New tag will belong to ", u"Das neue Tag geh\u00F6rt zu ",
                                                             u"\u65B0\u6807\u7B7E\u5C06\u5F52\u5C5E\u5230 ") +
                                                       tagUiQuoted(*parentId),
                                                   QStringLiteral("tagDialogParentLine")));
        QLineEdit *edit = body->field(tagUiText(u"New Name", u"Neuer Name", u"\u65B0\u540D\u79F0"),
                                      tagUiText(u"Enter tag name", u"Tag-Namen eingeben", u"\u8F93\u5165\u6807\u7B7E\u540D\u79F0"),
                                      initialText);
        auto submit = [body, edit] {
            const QString name = edit->text().trimmed();
            if (!name.isEmpty())
                body->close(name);
        };
        QObject::connect(edit, &QLineEdit::returnPressed, body, submit);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        QObject::connect(body->button(tagUiText(u"Add", u"Hinzuf\u00FCgen", u"\u6DFB\u52A0"), QStringLiteral("tagDialogConfirm"),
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

QCoro::Task<std::optional<bool>> showDeleteConfirmDialog(QWidget *context, QString tagId) {
    const DialogBuilder builder = [tagId](QWidget *parent) {
        auto *body = new TagDialogBody(parent, tagUiText(u"Confirm Delete", u"L\u00F6schen best\u00E4tigen",
                                                         u"\u786E\u8BA4\u5220\u9664"));
        const QString q = tagUiQuoted(tagId);
        QString text = tagUiText(u"Delete tag ", u"Tag ", u"\u786E\u5B9A\u8981\u5220\u9664\u6807\u7B7E ") + q +
                       tagUiText(u"? It will be removed from every note that uses it, and the tag itself moves to the trash. "
                                 u"Restoring from the trash brings back only the tag (with its hierarchy, aliases and color) "
                                 u"\u2014 it does not re-attach it to those notes.",
                                 u" l\u00F6schen? Es wird aus allen Notizen entfernt, die es verwenden, und das Tag selbst "
                                 u"landet im Papierkorb. Beim Wiederherstellen aus dem Papierkorb kommt nur das Tag zur\u00FCck "
                                 u"(mit Hierarchie, Aliassen und Farbe) \u2013 den Notizen wird es nicht wieder zugewiesen.",
                                 u" \u5417\uFF1F\u5B83\u4F1A\u4ECE\u6240\u6709\u4F7F\u7528\u5B83\u7684\u7B14\u8BB0\u4E0A\u79FB"
                                 u"\u9664\uFF0C\u6807\u7B7E\u672C\u8EAB\u8FDB\u5165\u56DE\u6536\u7AD9\u3002\u4ECE\u56DE\u6536"
                                 u"\u7AD9\u6062\u590D\u53EA\u4F1A\u627E\u56DE\u6807\u7B7E\u672C\u8EAB\uFF08\u5C42\u7EA7\u3001"
                                 u"\u522B\u540D\u3001\u989C\u8272\u90FD\u5728\uFF09\uFF0C\u4E0D\u4F1A\u91CD\u65B0\u6302\u56DE"
                                 u"\u8FD9\u4E9B\u7B14\u8BB0\u3002");
        auto *label = new QLabel(text, body);
        label->setObjectName(QStringLiteral("tagDialogMessage"));
        label->setWordWrap(true);
        body->content()->addWidget(label);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(false); });
        QObject::connect(body->button(tagUiTextFr(u"Delete", u"L\u00F6schen", u"\u5220\u9664", u"Supprimer"),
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

QCoro::Task<std::optional<qint64>> showSortOrderDialog(QWidget *context, std::optional<qint64> current) {
    const DialogBuilder builder = [current](QWidget *parent) {
        auto *body = new TagDialogBody(parent, tagUiText(u"Set Sort Order", u"Reihenfolge festlegen",
                                                         u"\u8BBE\u7F6E\u6392\u5E8F\u5E8F\u53F7"));
        body->content()->addWidget(body->muted(
            tagUiText(u"Lower numbers appear first. Leave empty or clear to use default sorting.",
                      u"Kleinere Zahlen stehen weiter oben. Leer lassen oder l\u00F6schen f\u00FCr die Standardsortierung.",
                      u"\u6570\u503C\u8D8A\u5C0F\u8D8A\u9760\u524D\u3002\u7559\u7A7A\u6216\u6E05\u9664\u5C06\u4F7F\u7528"
                      u"\u9ED8\u8BA4\u6392\u5E8F\u3002"),
            QStringLiteral("tagDialogExplanation")));
        QLineEdit *edit = body->field(tagUiText(u"Sort Order", u"Reihenfolge", u"\u6392\u5E8F\u5E8F\u53F7"), QStringLiteral("0"),
                                      current ? QString::number(*current) : QString());
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        body->setMaximumWidth(300 + 48);
        if (current) {
            QObject::connect(body->button(tagUiText(u"Clear Order", u"Reihenfolge l\u00F6schen", u"\u6E05\u9664\u5E8F\u53F7"),
                                          QStringLiteral("tagDialogClear"), TagDialogBody::Kind::errorText),
                             &QPushButton::clicked, body, [body] { body->close(qint64(-1)); });
        }
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        // "OK" trims first, so a text of spaces clears; Enter takes the text as typed, so
        // only a truly empty field clears.
        auto finish = [body](const QString &text) {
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

QCoro::Task<std::optional<QString>> showRenameDialog(QWidget *context, QString current) {
    const DialogBuilder builder = [current](QWidget *parent) {
        auto *body = new TagDialogBody(parent, tagUiText(u"Rename Tag", u"Tag umbenennen", u"\u91CD\u547D\u540D\u6807\u7B7E"));
        QLineEdit *edit = body->field(tagUiText(u"New Name", u"Neuer Name", u"\u65B0\u540D\u79F0"), QString(), current);
        edit->selectAll();
        body->content()->addWidget(
            body->muted(tagUiText(u"Note: This will modify all notes containing this tag.",
                                  u"Hinweis: Das \u00E4ndert alle Notizen mit diesem Tag.",
                                  u"\u6CE8\u610F\uFF1A\u8FD9\u5C06\u4FEE\u6539\u6240\u6709\u5305\u542B\u6B64\u6807\u7B7E\u7684\u7B14\u8BB0\u3002"),
                        QStringLiteral("tagDialogNote")));
        auto submit = [body, edit, current] {
            const QString name = edit->text().trimmed();
            if (!name.isEmpty() && name != current)
                body->close(name);
        };
        QObject::connect(edit, &QLineEdit::returnPressed, body, submit);
        QObject::connect(body->button(tCancel(), QStringLiteral("tagDialogCancel"), TagDialogBody::Kind::text),
                         &QPushButton::clicked, body, [body] { body->close(std::nullopt); });
        QObject::connect(body->button(tagUiText(u"Rename", u"Umbenennen", u"\u91CD\u547D\u540D"), QStringLiteral("tagDialogConfirm"),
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

QCoro::Task<std::optional<QStringList>> showSetParentDialog(const TagService &tags, QWidget *context, QString tagId) {
    const TagService *service = &tags;
    const DialogBuilder builder = [service, tagId](QWidget *parent) { return new SetParentBody(parent, *service, tagId); };
    auto dialog = showMovableDialog(context, builder);
    const std::optional<QVariant> answer = co_await std::move(dialog);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toStringList();
}

QCoro::Task<TagIdRenameOutcome> renameTag(TagService &service, QString oldId, QString newName) {
    auto rename = service.renameTagId(oldId, newName);
    const TagIdRenameOutcome outcome = co_await std::move(rename);
    co_return outcome;
}

} // namespace zd
