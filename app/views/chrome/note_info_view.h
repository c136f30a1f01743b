#pragma once
// The side panel's Info tab: what is known of the open note in five sections (quick actions
// to pin or hide it, its title, kind and tags, its size and length, its times and how it is
// secured). The panel hands it the note, the file's status once read, and the toggles.
#include <QColor>
#include <QDateTime>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace zd {

class NoteEntry;

// What the file system says of the note's file.
struct NoteFileStat {
    qint64 size = 0;
    QDateTime changed;
    QDateTime modified;
};

struct NoteInfoInputs {
    std::shared_ptr<NoteEntry> note;
    QStringList tags;
    QColor paper, ink, accent, divider;
    std::optional<NoteFileStat> fileStat;
    // "pinned" or "hidden": flip that flag of the note.
    std::function<void(const QString &key)> onToggle;
};

class NoteInfoView : public QScrollArea {
    Q_OBJECT
public:
    explicit NoteInfoView(QWidget *parent = nullptr);
    // Builds the list anew when anything it shows changed; the scroll position stays.
    void setInputs(NoteInfoInputs inputs);

    // "-" for none; else the date and time as the application shows them.
    static QString fmtDate(const std::optional<QDateTime> &date);
    // "-" for none; bytes below 1 KB, KB with one decimal below 1 MB, else MB.
    static QString fmtSize(std::optional<qint64> bytes);

    // The rows' labels and values in order, as shown ("Label: value"), for tests and reading.
    QStringList rows() const;
    QToolButton *pinChip() const { return m_pin; }
    QToolButton *hiddenChip() const { return m_hidden; }

private:
    // Everything the list shows; a build with the same facts as the last one keeps the list.
    struct Facts {
        const void *texts = nullptr;
        const NoteEntry *note = nullptr;
        QString file, title, alg, salt;
        int kind = 0;
        bool pinned = false, hidden = false, enc = false, hasNp = false;
        std::optional<qint64> createdMs, updatedMs;
        qsizetype bodyLength = 0;
        QStringList tags;
        QColor paper, ink, accent, divider;
        std::optional<qint64> size;
        QDateTime changed, modified;
        bool operator==(const Facts &) const = default;
    };
    static Facts factsOf(const NoteInfoInputs &inputs);
    void build();

    NoteInfoInputs m_inputs;
    std::optional<Facts> m_shown;
    QToolButton *m_pin = nullptr;
    QToolButton *m_hidden = nullptr;
};

} // namespace zd
