#pragma once
// Display choices the graph page, the graph view and its painters share.
namespace zd {

enum class GraphType { notes, tags };
enum class GraphViewMode { global, local };
enum class LabelMode { none, important, all };
enum class NodeColorMode { uniform, byTag, byDegree, byAge };
enum class GraphNodeShape { dot, pill };
enum class GraphEdgeStyle { followShape, straight, curved };
enum class GraphLayoutMode { network, rings, sphere };
// Which links the graph shows: the written ones, both, or only inferred relations.
enum class GraphLinkSource { mine, mixed, inferred };

} // namespace zd
