#pragma once
// How the open note's body sets its text, shared by the pane's source files.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

namespace zd {

struct EditorPane::PaneShownText {
    QString paperHex;
    double fontSize = 18;
    BodyTextSettings text;
};

} // namespace zd
