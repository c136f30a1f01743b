/*
 * Builds the small framed cards that show an agent's tool calls and their outcomes in the chat.
 * Each constructor lays out its whole content once from its arguments and keeps no state, so a
 * changed outcome or a decision needs a new card. File-local helpers supply the shared frame,
 * buttons and text lines, and pick note ids and block counts out of a result's JSON. Clicks go
 * straight to the callbacks captured in the connections; a card neither runs an action itself nor
 * alters its look afterwards.
 */
#include "views/ai/chat/ai_chat_agent_cards.h"
#include "theme/colors.h"
#include "l10n/localization_scope.h"

#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

void styleCard(QFrame *card, const AiChatTones &tones, const QColor &edge) {
    card->setFrameShape(QFrame::NoFrame);
    card->setStyleSheet(QStringLiteral("%1{background:%2;border:1px solid %3;border-radius:10px;}"
                                       "QLabel{border:none;background:transparent;}")
                            .arg(QString::fromLatin1(card->metaObject()->className()).section(QLatin1String("::"), -1),
                                 cssColor(tones.paperCardFill()), cssColor(edge)));
}

QPushButton *cardButton(const QString &name, const QString &label, const QColor &fg, const QColor &edge, QWidget *parent) {
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    // Without a focus policy, a click on the button leaves the keyboard focus where it was, for
    // example in the text being typed.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:1px solid %2;"
                                         "border-radius:7px;padding:3px 10px;}")
                              .arg(cssColor(fg), cssColor(edge)));
    return button;
}

QLabel *textLine(const QString &text, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Tool output and model text may contain markup. QLabel would otherwise guess the format and
    // could render it as rich text, so plain text is forced and tags show literally.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(color)));
    return label;
}

// The ids of the notes a result names: "noteId"/"id" of its data, or of each entry of a list.
QStringList namedNotes(const ActionResult &result) {
    QStringList ids;
    if (!result.data)
        return ids;
    const Json &data = result.data->get();
    // Takes at most one id per object: "noteId" wins over "id", and a value that is not a string
    // is passed over. An entry that is not an object adds nothing.
    auto take = [&ids](const Json &o) {
        if (!o.is_object())
            return;
        for (const char *key : {"noteId", "id"})
            if (auto it = o.find(key); it != o.end() && it->is_string()) {
                ids << QString::fromStdString(it->get<std::string>());
                return;
            }
    };
    if (data.is_array())
        for (const Json &e : data)
            take(e);
    else if (data.is_object()) {
        // An object can name a note itself and also carry lists. With
        // {"noteId":"a","notes":[{"id":"a"},{"id":"b"}]} the object gives a, the list gives a and
        // b, and the final result is a, b.
        take(data);
        for (const char *list : {"notes", "results"})
            if (auto it = data.find(list); it != data.end() && it->is_array())
                for (const Json &e : *it)
                    take(e);
    }
    // Keeps the first occurrence of each id, so the order of the Open buttons follows the order in
    // the data and no note gets two.
    ids.removeDuplicates();
    return ids;
}

// What a created note lacks: the blocks past the cap that were left out of it.
std::optional<QString> leftOutNotice(const ActionResult &result) {
    // The success test comes first, so a failed action shows only its message. The is_object test
    // guards the find calls that follow.
    if (!result.success || !result.data || !result.data->get().is_object())
        return std::nullopt;
    const Json &data = result.data->get();
    const auto dropped = data.find("blocksDropped");
    const auto kept = data.find("blocksKept");
    if (dropped == data.end() || !dropped->is_number_integer() || dropped->get<qint64>() <= 0)
        return std::nullopt;
    // A missing or non-integer kept count is shown as 0 rather than suppressing the notice,
    // because the dropped count alone is reason enough to warn.
    const qint64 keptCount = kept != data.end() && kept->is_number_integer() ? kept->get<qint64>() : 0;
    const QLocale locale;
    // Passing both numbers in one arg call fills the two places in a single pass. Kept 200 and
    // dropped 50 fill the first and second place, written in the default locale's number format.
    return S::current().ai_chat_the_note_was_too_long()
        .arg(locale.toString(keptCount), locale.toString(dropped->get<qint64>()));
}

} // namespace

// Takes paper before ink, while the other cards take ink before paper. Both are QColor, so the
// compiler does not notice swapped arguments.
ActionConfirmCard::ActionConfirmCard(const QString &description, ActionSafety safety, std::function<void()> onConfirm,
                                     std::function<void()> onCancel, const QColor &paper, const QColor &ink,
                                     std::optional<bool> answer, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("actionConfirmCard"));
    const AiChatTones tones(paper, ink);
    styleCard(this, tones, safety == ActionSafety::dangerous ? tones.dangerEdge() : tones.toolCardEdge());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(textLine(description, ink, this));
    // The optional has three meanings: no value means still waiting, true means confirmed, false
    // means cancelled. A decided card returns here before the buttons are created, so its
    // callbacks are not connected to anything.
    if (answer) {
        QLabel *decided = textLine(*answer ? QStringLiteral("✓ ") + S::current().ai_chat_confirmed()
                                           : QStringLiteral("✗ ") + S::current().ai_chat_cancelled(),
                                   tones.textSecondary(), this);
        decided->setObjectName(QStringLiteral("actionDecision"));
        column->addWidget(decided);
        return;
    }
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton *cancel = cardButton(QStringLiteral("actionCancel"), S::current().ai_chat_cancel(),
                                     tones.textSecondary(), tones.hairline(), this);
    QPushButton *confirm = cardButton(QStringLiteral("actionConfirm"), S::current().ai_chat_confirm(),
                                      tones.activeInk(), tones.activeEdge(), this);
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    // The callback is copied into the lambda because the constructor's parameter is gone by the
    // time of the click. Both buttons exist even when a callback is empty, so the test has to
    // happen on the click.
    connect(confirm, &QPushButton::clicked, this, [onConfirm] {
        if (onConfirm)
            onConfirm();
    });
    connect(cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
}

// Shows a result from top to bottom: marked message, notice of left-out blocks, then a button row.
// An empty callback means its buttons are not created at all, so the click handlers call it
// without testing.
ActionResultCard::ActionResultCard(const ActionResult &result, const QColor &ink, const QColor &paper,
                                   std::function<void()> onUndo, std::function<void(const QString &)> onOpenNote,
                                   QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("actionResultCard"));
    const AiChatTones tones(paper, ink);
    styleCard(this, tones, result.success ? tones.successEdge() : tones.dangerEdge());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    const QString mark = result.success ? QStringLiteral("✓ ") : QStringLiteral("✗ ");
    // A result without a message still gets its line, which then holds just the mark.
    column->addWidget(textLine(mark + result.message.value_or(QString()),
                               result.success ? tones.successFg() : tones.dangerFg(), this));
    if (const std::optional<QString> notice = leftOutNotice(result)) {
        QLabel *line = textLine(*notice, tones.dangerFg(), this);
        line->setObjectName(QStringLiteral("actionLeftOut"));
        column->addWidget(line);
    }
    auto *row = new QHBoxLayout();
    if (onOpenNote) {
        int i = 0;
        // The index only makes the object names distinct: two notes give actionOpenNote0 and
        // actionOpenNote1. Their labels are identical, so the tooltip with the note id is what
        // tells them apart.
        for (const QString &id : namedNotes(result)) {
            QPushButton *open = cardButton(QStringLiteral("actionOpenNote%1").arg(i++), S::current().ai_chat_open(),
                                           ink, tones.hairline(), this);
            open->setToolTip(id);
            connect(open, &QPushButton::clicked, this, [onOpenNote, id] { onOpenNote(id); });
            row->addWidget(open);
        }
    }
    // The stretch sits between the two groups: Open buttons stay on the left and Undo is pushed to
    // the right edge.
    row->addStretch(1);
    if (onUndo) {
        QPushButton *undo = cardButton(QStringLiteral("actionUndo"), S::current().ai_chat_undo(),
                                       tones.textSecondary(), tones.hairline(), this);
        connect(undo, &QPushButton::clicked, this, [onUndo] { onUndo(); });
        row->addWidget(undo);
    }
    column->addLayout(row);
}

PlanPreviewCard::PlanPreviewCard(const QList<ParsedToolCall> &calls, const QColor &ink, const QColor &paper,
                                 QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("planPreviewCard"));
    const AiChatTones tones(paper, ink);
    styleCard(this, tones, tones.toolCardEdge());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    int n = 1;
    // The number is filled in before the tool name, so a percent sign inside the name is not taken
    // for a place still to fill. Numbering starts at 1, and an empty list leaves a bare frame.
    for (const ParsedToolCall &call : calls)
        column->addWidget(textLine(QStringLiteral("%1. %2").arg(n++).arg(call.toolName), tones.textSecondary(), this));
}

ToolMessageBubble::ToolMessageBubble(const QString &content, bool success, std::function<void()> onUndo,
                                     const QColor &ink, const QColor &paper, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("toolMessageBubble"));
    const AiChatTones tones(paper, ink);
    // The edge is the same for success and failure; only the text colour below tells them apart.
    styleCard(this, tones, tones.hairline());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    // The stretch factor gives the text all spare width, so Undo keeps its natural size at the
    // right.
    row->addWidget(textLine(content, success ? tones.textSecondary() : tones.dangerFg(), this), 1);
    if (onUndo) {
        QPushButton *undo = cardButton(QStringLiteral("actionUndo"), S::current().ai_chat_undo(),
                                       tones.textSecondary(), tones.hairline(), this);
        connect(undo, &QPushButton::clicked, this, [onUndo] { onUndo(); });
        row->addWidget(undo);
    }
}

} // namespace zd
