#pragma once
// The check that a screen shows only texts of the table: with the test-only pseudo language
// every text read from the table arrives wrapped in ⟦ ⟧, so a visible text with a letter
// outside the markers was written somewhere else. User data, numbers and key names are let
// through by the caller's predicate and by the rules below.
#include "l10n/app_localizations_languages.h"
#include "l10n/localization_scope.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zd::test {

// Makes the pseudo language the current translations while it lives.
class PseudoLanguage {
public:
    PseudoLanguage() : m_root(std::make_unique<QObject>()) {
        auto *scope = new LocalizationScope(m_root.get());
        scope->setAppLocalizations(makePseudoLocalizations());
        S::init(m_root.get());
    }
    ~PseudoLanguage() { S::resetForTesting(); }

private:
    std::unique_ptr<QObject> m_root;
};

struct UnmarkedText {
    QString path;     // object names (or class names) from the root down
    QString property; // "text", "toolTip", "placeholderText", ...
    QString text;
};

// Whether what is left of a text once its marked parts are taken out holds a letter.
inline bool hasUnmarkedLetters(const QString &text) {
    QString rest;
    int depth = 0;
    for (const QChar c : text) {
        if (c == kPseudoOpen)
            ++depth;
        else if (c == kPseudoClose)
            depth = std::max(0, depth - 1);
        else if (depth == 0)
            rest += c;
    }
    // Key names ("Ctrl+Shift+P", "F1", "Esc") are no words to translate.
    const QString trimmed = rest.trimmed();
    if (!trimmed.isEmpty() && !QKeySequence::fromString(trimmed, QKeySequence::PortableText).isEmpty() &&
        !trimmed.contains(QLatin1Char(' ')))
        return false;
    for (const QChar c : rest) {
        if (c.isLetter())
            return true;
    }
    return false;
}

inline QString objectPath(const QObject *object, const QObject *root) {
    QStringList parts;
    for (const QObject *o = object; o; o = o->parent()) {
        parts.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
        if (o == root)
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// Every visible text under `root` (labels, buttons, fields' placeholders, tool tips, actions,
// group and tab titles, combo items, the window title) with letters outside the markers,
// but for those `isUserData` lets through.
inline std::vector<UnmarkedText> unmarkedTexts(QWidget *root,
                                               const std::function<bool(const QString &)> &isUserData = {}) {
    std::vector<UnmarkedText> found;
    auto check = [&](const QObject *o, const char *property, const QString &text) {
        if (text.isEmpty() || !hasUnmarkedLetters(text) || (isUserData && isUserData(text)))
            return;
        found.push_back({objectPath(o, root), QString::fromLatin1(property), text});
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        check(w, "toolTip", w->toolTip());
        if (w->isWindow())
            check(w, "windowTitle", w->windowTitle());
        if (auto *label = qobject_cast<QLabel *>(w))
            check(w, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            check(w, "text", button->text());
        if (auto *field = qobject_cast<QLineEdit *>(w))
            check(w, "placeholderText", field->placeholderText());
        if (auto *edit = qobject_cast<QTextEdit *>(w))
            check(w, "placeholderText", edit->placeholderText());
        if (auto *group = qobject_cast<QGroupBox *>(w))
            check(w, "title", group->title());
        if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                check(w, "tabText", tabs->tabText(i));
                check(w, "tabToolTip", tabs->tabToolTip(i));
            }
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                check(w, "itemText", combo->itemText(i));
        }
        for (QAction *action : w->actions()) {
            check(action, "text", action->text());
            check(action, "toolTip", action->toolTip() == action->text() ? QString() : action->toolTip());
        }
    }
    return found;
}

inline std::string describe(const std::vector<UnmarkedText> &texts) {
    QStringList lines;
    for (const UnmarkedText &t : texts)
        lines << QStringLiteral("%1 [%2]: \"%3\"").arg(t.path, t.property, t.text);
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace zd::test
