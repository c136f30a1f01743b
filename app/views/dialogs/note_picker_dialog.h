#pragma once
// Picking one note from a list by typing part of its title. The general picker (the
// calendar's day menu, the editor) answers the chosen note's id and shown title; the
// library's own picker, titled "Select Note" with a Cancel button, answers the chosen
// note's position in the list it was given. Both filter on the title, case ignored, the
// query taken as typed (not trimmed).
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QListWidget;

namespace zd {

struct NotePickerItem {
    QString id;
    QString title;
};

// The positions of the titles that contain the query without regard to case, in order;
// every position for an empty query.
QList<int> filterNotesByTitle(const QList<NotePickerItem> &notes, const QString &query);

class NotePickerDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString emptyText;                 // shown when nothing matches
        QString hintText;                  // the search field's hint
        QString untitledLabel = QStringLiteral("Untitled");
        std::optional<QString> title;      // a heading above the field (the library's picker)
        bool cancelButton = false;         // a right-aligned Cancel below the list
    };

    NotePickerDialog(QList<NotePickerItem> notes, Options options, QWidget *parent = nullptr);

    // The general picker: the chosen note's id and the title as shown, none when closed.
    static QCoro::Task<std::optional<std::pair<QString, QString>>> show(QWidget *parent, QString emptyText,
                                                                         QList<NotePickerItem> notes, QString hintText,
                                                                         QString untitledLabel = QStringLiteral("Untitled"));
    // The library's picker over the notes: the chosen position, none when cancelled.
    static QCoro::Task<std::optional<int>> pickFromLibrary(QWidget *parent, QList<NotePickerItem> notes);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }
    // The chosen position in the given list, once a row was tapped.
    std::optional<int> chosen() const { return m_chosen; }
    QString shownTitle(int position) const;

private:
    void refilter();

    QList<NotePickerItem> m_notes;
    Options m_options;
    QLineEdit *m_search;
    QListWidget *m_list;
    QLabel *m_empty;
    std::optional<int> m_chosen;
};

} // namespace zd
