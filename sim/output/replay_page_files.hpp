#pragma once

#include <string_view>

// The replay page's own files, in sim/output/replay_page/, embedded byte for byte when the
// program is built (by embed_files.cmake there), so that the program writes the page with no file
// beside it. Each is named after its file.
namespace dustwick::sim::replay_page {

// The page, with {{title}}, {{style}}, {{run-data}} and {{script}} where the rest goes. Its
// policy forbids every fetch: nothing on the page may come from elsewhere.
extern const std::string_view kPageHtml;
extern const std::string_view kStyleCss;
// Reads the run's data from the page's "run-data" element and draws everything on canvases; it
// fetches nothing.
extern const std::string_view kScriptJs;

}  // namespace dustwick::sim::replay_page
