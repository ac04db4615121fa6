// --html FILE: a report as one self-contained HTML page (styles inline, pictures as inline
// SVG, no script, nothing fetched), to attach to a release ticket. Every text that comes from
// the unit (log lines, messages, file names, diffs) is written as escaped text in valid UTF-8,
// so that a line such as "<script>" stays a line.
#pragma once

#include <string>

#include "launcher/plan_preview.h"
#include "launcher/powercut.h"
#include "launcher/report.h"

namespace quor::sim {

// What the terminal report of a run holds: exit, message, progress, logs, kernel calls, flash
// table and map, settings diffs, stand-ins run.
std::string HtmlRunReport(const RunReport &report);
// The plan's pictures and table, or the refusal (error) and the program's log lines.
std::string HtmlPlanReport(const PlanPreview &preview, bool ok, const std::string &error);
// The study's table and causes (the terminal text) and its timeline as a picture.
std::string HtmlPowerCutReport(const PowerCutOptions &options, const PowerCutStudy &study);
// The timeline of a power-cut study: one bar per operation over the flash time, red where a
// cut leaves the unit unbootable.
std::string PowerCutTimelineSvg(const PowerCutStudy &study);

// Writes the page; false with *error when the file cannot be written.
bool WriteHtmlFile(const std::string &path, const std::string &html, std::string *error);

} // namespace quor::sim
