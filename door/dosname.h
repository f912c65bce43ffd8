// The plain DOS file name: the one form a name a caller types (or a volume
// VOLUME lists) must have before the door looks for it or hands it on.
#pragma once
#include <string>

// A plain DOS file name: one to eight name characters, optionally one dot
// and one to three more; no blank, control character, double quote or any
// of . / \ [ ] : | < > + = ; , apart from that dot.  "?" and "*" count as
// name characters only when wildcards is true.  Device names such as CON
// pass: they are names a caller may ask for.
bool PlainDosName(const std::string& name, bool wildcards);
