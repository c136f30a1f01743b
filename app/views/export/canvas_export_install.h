#pragma once
// Gives the export service its canvas pictures: canvas blocks of every run are drawn off
// screen before rendering. Called once by the application at start-up (the service itself
// links no widgets).
namespace zd {

class ExportService;

void installCanvasPreRender(ExportService &service);

} // namespace zd
