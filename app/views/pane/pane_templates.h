#pragma once
// Templates going into the pane's note, along two roads: the template library picked from the
// more menu (it asks before replacing a note with content and brings the template's note
// kind), and a card of the toolbox's templates tab (it never asks, adds to a note with content
// and brings the template's header fields). Both merge the template's tags into the note's.
// Nothing goes into a note the pane no longer shows. A part of the pane, which owns it.
#include "services/templates/template_scan.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd::templates {
class TemplateInsertTarget;
}

namespace zd {

class EditorPane;

class PaneTemplates : public QObject {
    Q_OBJECT
public:
    explicit PaneTemplates(EditorPane &pane);

    // The more menu's "Insert template": the template library over the pane's templates.
    void openTemplatePicker();
    // The templates tab's road: `content` is the template's whole file text.
    QCoro::Task<void> insertTemplateContent(QString content, QStringList tags, templates::TemplateType type);
    // What the picked template is put into: the note the pane shows now.
    std::shared_ptr<templates::TemplateInsertTarget> target();

    // The header fields a template's front matter names ("header_style", "subtitle",
    // "author_line", "abstract_text"); empty without front matter.
    static QHash<QString, std::optional<QString>> headerFields(const QString &content);
    // Copies the fields into the note where it has none of its own.
    void applyTemplateHeaderStyle(const QHash<QString, std::optional<QString>> &fields);
    // After the next frame the editor takes the keyboard, unless the toolbox covers the pane.
    void refocusAfterTemplateReplace();

private:
    EditorPane &m_pane;
};

} // namespace zd
