#pragma once
// The style menu of a free card, opened by a click on the card's grip: its style preset,
// colour, frame, shape and, for an image card, caption position, then the whole-card
// operations (split at the caret, merge into the card before, move out of the section,
// delete). The menu reads the card when it opens; its choice reads the document again.
#include "core/editor/card_styles.h"
#include "ui/common/frosted_menu.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <vector>

namespace zd {

class RichDocEditor;

// A preset's label in the current language; a name outside the table gives the default's.
QString sectionPresetLabel(const QString &name);
// The menu's entries for the card as `model` describes it.
std::vector<FrostedMenuEntry> cardStyleMenuEntries(const CardStyleMenuModel &model, const QColor &paper, const QColor &ink);
// Opens the menu at the global point and runs the chosen action; nothing when the editor is no
// longer shown, when the menu is dismissed or when the editor goes while it is open.
QCoro::Task<void> showSectionCardStyleMenu(QPointer<RichDocEditor> editor, QString cardId, QPoint globalPoint);

} // namespace zd
