// reelvol expire: removes from a download directory the files the worker
// restored there more than N days ago that nobody has changed since (the
// same inode, size and modification time as placed.log recorded), and
// nothing else; each removal is recorded in placed.log.
#pragma once
#include <string>

struct ExpireOptions {
    std::string doorDir, downloadDir;
    int days = 0;
    bool dryRun = false;  // list what would go, remove nothing
};

int RunExpire(const ExpireOptions& o);
