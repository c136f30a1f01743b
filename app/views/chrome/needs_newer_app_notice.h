#pragma once
// What the editor area shows for a note whose stored document was written by a newer version
// of the app: the note is not opened, so nothing this version does not know can be lost.
#include "models/note/writer_version_gate.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace zd {

class NeedsNewerAppNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 420;

    NeedsNewerAppNotice(const WriterGateVerdict &verdict, QColor paper, QWidget *parent = nullptr);

    // The message for the verdict: it names the version that wrote the note when that is one.
    static QString messageFor(const WriterGateVerdict &verdict);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace zd
