// REELCAT.CFG: the tool's four settings, read from the current directory.
#pragma once
#include <string>

struct ReelcatConfig {
    std::string ListFile;     // list file the line is appended to
    std::string SearchDir;    // put in front of the command-line name for the search
    std::string FoundText;    // written after the name of a file that exists
    std::string MissingText;  // written after the name of a file that does not
};

// Reads REELCAT.CFG (found without regard to case). A file that is missing,
// unreadable or holds fewer than four values ends the tool with its error.
ReelcatConfig ReadConfig();
