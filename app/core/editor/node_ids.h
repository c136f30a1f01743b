#pragma once
// The node ids a rich editor gives the blocks it makes: the clock's time with a running
// number, and ids checked against those handed out and the open document. The state owns it
// and lends it the clock and the document.
#include <QSet>
#include <QString>

namespace zd {

class RichDocEditorState;

class NodeIds {
public:
    explicit NodeIds(RichDocEditorState &state) : m_state(state) {}
    NodeIds(const NodeIds &) = delete;
    NodeIds &operator=(const NodeIds &) = delete;

    QString nid();
    // An id neither handed out before nor in the open document.
    QString uniqueNid();
    void setSeq(qint64 seq) { m_seq = seq; }
    qint64 seq() const { return m_seq; }
    // A new document starts with no ids handed out.
    void clearIssued() { m_issuedIds.clear(); }

private:
    RichDocEditorState &m_state;
    qint64 m_seq = 0;
    QSet<QString> m_issuedIds;
};

} // namespace zd
