// The live page's own files, served by quor-sim-live from memory: one origin, nothing fetched
// from anywhere else.
#pragma once

namespace quor::sim {

extern const char kLivePageHtml[];
extern const char kLivePageJs[];
extern const char kLivePageCss[];

} // namespace quor::sim
