#pragma once
// Gives the shared export service what lives outside its area: the vector PDF renderer, the
// off-screen canvas drawing, the ink rasterizer of ink canvases and the tag hierarchy paths
// of the Markdown front matter and the tag hierarchy of notes packages. Called once at
// start-up; later calls do nothing.
namespace zd {

class ExportService;
class HandedTags;

// The open vault's tags the tag paths and hierarchies of exports come from; the vault's
// session hands them on.
HandedTags &exportVaultTags();

void installExportServices(ExportService &service);
// The application's own service.
void installExportServices();

} // namespace zd
