/*
 * Connects Qt key presses to the registry's handlers. A press reaching CommandKeyLayer is turned
 * into a KeyCombination, compared with the bindings of the layer's scope, and the first match goes
 * to runHandlerFromUser. That function and runCommandFromUser catch what a handler throws and pass
 * it to tellFailure, which logs it and shows a toast.
 */
#include "core/commands/command_keys.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <QKeyEvent>

namespace zd {

KeyCombination combinationOf(const QKeyEvent &event) {
    const Qt::KeyboardModifiers m = event.modifiers();
    KeyCombination c;
    c.key = event.key() == Qt::Key_Backtab ? int(Qt::Key_Tab) : event.key();
    c.control = m & Qt::ControlModifier;
    // Backtab already means Shift was held, so Shift is set even if the event's modifiers lack it.
    c.shift = (m & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab;
    c.alt = m & Qt::AltModifier;
    c.meta = m & Qt::MetaModifier;
    if (c.key == Qt::Key_Enter)
        c.key = Qt::Key_Return;
    return c;
}

bool accepts(const KeyCombination &combination, const QKeyEvent &event) {
    // combinationOf folds Enter into Return, so the wanted side needs the same folding; otherwise
    // a binding declared on Enter could never match.
    KeyCombination wanted = combination;
    if (wanted.key == Qt::Key_Enter)
        wanted.key = Qt::Key_Return;
    return combinationOf(event) == wanted;
}

QKeySequence keySequenceOf(const KeyCombination &c) {
    Qt::KeyboardModifiers m;
    if (c.control)
        m |= Qt::ControlModifier;
    if (c.shift)
        m |= Qt::ShiftModifier;
    if (c.alt)
        m |= Qt::AltModifier;
    if (c.meta)
        m |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(m, Qt::Key(c.key)));
}

CommandKeyLayer::CommandKeyLayer(CommandScope scope, std::function<bool()> blocked, QObject *parent, bool exactScope)
    : QObject(parent), m_scope(scope), m_blocked(std::move(blocked)), m_exactScope(exactScope) {}

bool CommandKeyLayer::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Returning false lets the press travel on. The empty test comes first because calling an
    // empty std::function throws.
    if (key->isAutoRepeat() || (m_blocked && m_blocked()))
        return false;
    // The bindings come back as copies, so a handler may rebind or clear the registry without
    // disturbing this loop.
    for (const auto &[combination, handler] : CommandRegistry::instance().buildShortcutBindings(m_scope, m_exactScope)) {
        if (accepts(combination, *key)) {
            // The press counts as used even when the handler fails, so nothing further up reacts
            // to it as well.
            runHandlerFromUser(QStringLiteral("key ") + keySequenceOf(combination).toString(), handler);
            return true;
        }
    }
    return false;
}

namespace {

void tellFailure(const QString &what, const QString &message) {
    DiagnosticLog::instance().record(QStringLiteral("[commands] %1 failed: %2").arg(what, message));
    AppToast::instance().show(S::current().msg_operation_failed(message));
}

} // namespace

bool runHandlerFromUser(const QString &what, const CommandHandler &handler) {
    if (!handler)
        return false;
    try {
        handler();
        return true;
    } catch (const std::exception &e) {
        tellFailure(what, errorMessage(e));
    } catch (...) {
        tellFailure(what, errorMessage(std::current_exception()));
    }
    return false;
}

bool runCommandFromUser(const QString &id) {
    try {
        return CommandRegistry::instance().execute(id);
    } catch (const std::exception &e) {
        tellFailure(id, errorMessage(e));
    } catch (...) {
        tellFailure(id, errorMessage(std::current_exception()));
    }
    return false;
}

} // namespace zd
