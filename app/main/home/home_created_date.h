#pragma once
// A note's creation day changed by hand: from the calendar of the editor (its header's
// date) and from the note menu of the library, which also works for a note that no editor
// shows.
#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace zd {

class EditorPane;
class HomePageState;

// The picked day at the time of day of `base`, local time.
QDateTime createdWithPickedDay(const QDateTime &base, QDate day);

// The editor's calendar at the note's creation day (today when it has none); a chosen day
// goes to `applyPickedCreatedDate`.
QCoro::Task<void> pickCreatedDateInPane(EditorPane &pane);
// Makes `day` the creation day of the note the pane shows, keeping its time of day: the
// index record first (a failure there raises and changes nothing), then the note's meta and
// its stored document through the pane's save.
QCoro::Task<void> applyPickedCreatedDate(EditorPane &pane, QDate day);
// The note menu's "set created time" on the current note: the calendar at its creation day
// (inferred from its file when it has none), then the change, through `mounted` when that
// pane shows the note, else straight into the index record and the stored document.
QCoro::Task<void> changeCurrentCreatedAt(HomePageState &state, EditorPane *mounted);

} // namespace zd
