/*
 * Opens the template picker and carries the picked template into a note through the target that
 * the editor supplies. openPicker hands the picker a callback; the callback runs handlePicked,
 * which wraps insertPicked and turns an exception into a log entry and a toast. insertPicked
 * strips the front matter and then either replaces the note, with help from confirmReplace and
 * mergeTags, or inserts a snippet. The steps run in a fixed order and no state is kept between
 * calls, so a failure leaves the earlier steps in place.
 */
#include "views/templates/template_insert_bridge.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "core/templates/template_front_matter.h"
#include "services/templates/template_manager.h"
#include "theme/colors.h"
#include "ui/common/movable_dialog.h"
#include "utils/errors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace zd::templates {

namespace {

// A note this short (one line, at most ten characters) is replaced without asking.
bool worthAsking(const QString &current) {
    // Trimming comes first, so blank lines around the text do not count: "hello\n" is one line of
    // five characters and goes without a question, while "a\nb" asks.
    const QString trimmed = current.trimmed();
    return trimmed.size() > 10 || trimmed.contains(QLatin1Char('\n'));
}

} // namespace

// The first spelling of a tag wins and keeps its place: "Work", " home " merged with "work",
// "Travel" gives "Work", "home", "Travel".
QStringList TemplateInsertBridge::mergeTags(const QStringList &existing, const QStringList &fromTemplate) {
    QStringList out;
    QSet<QString> seen;
    for (const QStringList *list : {&existing, &fromTemplate})
        for (const QString &tag : *list) {
            const QString trimmed = tag.trimmed();
            if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
                continue;
            seen.insert(trimmed.toLower());
            out << trimmed;
        }
    return out;
}

QCoro::Task<bool> TemplateInsertBridge::confirmReplace(QWidget *context, QColor ink, QColor paper) {
    // insertPicked passes a QPointer here, which turns null when the widget is destroyed. Without
    // a place for the question the answer is no, and the note stays as it is.
    if (!context)
        co_return false;
    DialogBuilder builder = [ink, paper](QWidget *) -> QWidget * {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("templateReplaceConfirm"));
        box->setMaximumWidth(420);
        // The rule names the box by its object name. QLabel is itself a QFrame, so a plain QFrame
        // selector would match the two labels as well.
        box->setStyleSheet(QStringLiteral("QFrame#templateReplaceConfirm{background:%1;border:1px solid %2;border-radius:12px}")
                               .arg(cssColor(paper), cssColor(colorWithOpacity(ink, 0.15))));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(20, 18, 20, 14);
        column->setSpacing(10);
        auto *title = new QLabel(S::current().templates_confirm_replace_title(), box);
        title->setObjectName(QStringLiteral("templateReplaceTitle"));
        QFont heavy = title->font();
        heavy.setWeight(QFont::DemiBold);
        title->setFont(heavy);
        title->setStyleSheet(QStringLiteral("color:%1;background:transparent;border:none").arg(cssColor(ink)));
        auto *message = new QLabel(S::current().templates_confirm_replace_message(), box);
        message->setObjectName(QStringLiteral("templateReplaceMessage"));
        message->setWordWrap(true);
        message->setStyleSheet(
            QStringLiteral("color:%1;background:transparent;border:none").arg(cssColor(colorWithOpacity(ink, 0.85))));
        column->addWidget(title);
        column->addWidget(message);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(S::current().templates_confirm_replace_cancel(), box);
        cancel->setObjectName(QStringLiteral("templateReplaceCancel"));
        cancel->setFlat(true);
        cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:6px 12px}")
                                  .arg(cssColor(colorWithOpacity(ink, 0.7))));
        auto *replace = new QPushButton(S::current().templates_confirm_replace_button(), box);
        replace->setObjectName(QStringLiteral("templateReplaceButton"));
        replace->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:8px;padding:6px 14px}")
                                   .arg(cssColor(ink), cssColor(colorWithOpacity(ink, 0.15))));
        buttons->addWidget(cancel);
        buttons->addWidget(replace);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(false)); });
        QObject::connect(replace, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, QVariant(true)); });
        return box;
    };
    const std::optional<QVariant> answer = co_await showFixedDialog(context, std::move(builder));
    // A dialog that closes without a value counts as a refusal, just as Cancel does.
    co_return answer && answer->toBool();
}

QCoro::Task<void> TemplateInsertBridge::handlePicked(TemplateInsertLook look, std::shared_ptr<TemplateInsertTarget> target,
                                                     TemplateItem item) {
    if (!target)
        co_return;
    // A step that fails is logged and told: the note may already hold the template's text
    // without its tags or kind, and the user must know.
    QString failure;
    try {
        QCoro::Task<void> inserting = insertPicked(look, target, std::move(item));
        co_await std::move(inserting);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        DiagnosticLog::instance().record(QStringLiteral("[TemplateInsert] inserting a template failed: ") + failure);
        AppToast::instance().show(S::current().templates_insert_failed(failure));
    }
}

QCoro::Task<void> TemplateInsertBridge::insertPicked(TemplateInsertLook look, std::shared_ptr<TemplateInsertTarget> target,
                                                     TemplateItem item) {
    // Only a block the template opens with goes: "---" lines further down are rules of its body.
    QString content = stripFrontMatter(item.content);
    if (item.type == TemplateType::full) {
        // Trailing white space goes; leading indentation may be the template's own.
        qsizetype end = content.size();
        // Counts back from the end: "  - a\n\n" shrinks from seven characters to five and keeps
        // its two leading spaces. A snippet keeps its trailing white space.
        while (end > 0 && content.at(end - 1).isSpace())
            --end;
        content.truncate(end);
        // The question comes before the first change. A refusal returns at once: the note, its
        // tags and its kind stay untouched, and afterInsertion is not called.
        if (worthAsking(target->currentText())) {
            QCoro::Task<bool> asking = confirmReplace(look.context, look.ink, look.paper);
            if (!co_await std::move(asking))
                co_return;
        }
        target->replaceContent(content);
        // The tags are awaited before the kind is set. If applyTags throws, the kind and
        // afterInsertion are skipped, while the replaced text stays.
        QCoro::Task<void> tagging = target->applyTags(mergeTags(target->currentTags(), item.tags));
        co_await std::move(tagging);
        // A template without a kind leaves the note's kind alone.
        if (item.kind)
            target->applyKind(*item.kind);
    } else if (look.richMode) {
        target->insertInRichMode(content);
    } else {
        target->insertInSourceMode(content);
    }
    target->afterInsertion();
}

QCoro::Task<void> TemplateInsertBridge::openPicker(TemplateManager &manager, TemplateInsertLook look,
                                                   std::shared_ptr<TemplateInsertTarget> target) {
    // The captures belong to this closure and not to the coroutine's frame. handlePicked takes its
    // arguments by value, so the captures are read before the first suspension and not after it.
    // Keep it so when adding steps here.
    TemplateChosen onChosen = [look, target](TemplateItem item) -> QCoro::Task<void> {
        QCoro::Task<void> handling = handlePicked(look, target, std::move(item));
        co_await std::move(handling);
    };
    QCoro::Task<void> picking = manager.openTemplatePicker(look.context, look.ink, look.paper, std::move(onChosen));
    co_await std::move(picking);
}

} // namespace zd::templates
