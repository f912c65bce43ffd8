// The status page: what "reelvol status" shows as one self-contained HTML
// page (no script, no outside file, its own small stylesheet, readable on a
// phone), replaced atomically so a web server never sends half of it.
// Callers' names appear only when asked for: a page on the web is public.
#pragma once
#include <string>

#include "reelvol/status.h"

std::string StatusHtml(const StatusReport& s, bool showCallers);
// Text escaped for HTML after ShownText: & < > " ' as references.
std::string HtmlText(const std::string& s);
// Checks that the page can be written at path (its directory exists and
// is one); false with why.
bool PageTargetUsable(const std::string& path, std::string& why);
// Writes the page: a temporary file beside it, renamed over it.  False with why.
bool WritePage(const std::string& path, const std::string& html, std::string& why);
