// The restore's progress bar and log lines on standard error.
#include "reelvol/progress.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "reelvol/catalog.h"

namespace {

double Now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void Draw(Progress& p, double now) {
    const int width = 24;
    double part = p.total > 0 ? static_cast<double>(p.done) / static_cast<double>(p.total) : 1.0;
    int filled = static_cast<int>(part * width);
    double elapsed = now - p.start;
    double rate = elapsed > 0 ? p.done / elapsed : 0;
    long left = rate > 0 ? static_cast<long>((p.total - p.done) / rate) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    fprintf(stderr, "\r%-12s [%s] %6s/%-6s %6s/s %ld:%02ld left \x1b[K", p.label.c_str(), bar.c_str(),
            SizeText(p.done).c_str(), SizeText(p.total).c_str(), SizeText(static_cast<int64_t>(rate)).c_str(),
            left / 60, left % 60);
    fflush(stderr);
    p.drawn = true;
    p.lastDraw = now;
}

}  // namespace

bool ProgressOnTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressStart(Progress& p, const std::string& label, int64_t total) {
    if (!p.asked) p.tty = ProgressOnTerminal();
    p.asked = true;
    p.label = label;
    p.total = total;
    p.done = 0;
    p.start = Now();
    p.lastDraw = 0;
    p.drawn = false;
    if (p.watcher) p.watcher(p, false);
}

void ProgressAdvance(Progress& p, int64_t done) {
    p.done = done;
    if (p.watcher) p.watcher(p, false);
    if (!p.tty) return;
    double now = Now();
    // Small files finish before a bar would be worth drawing.
    if (now - p.start < 0.3 || now - p.lastDraw < 0.1) return;
    Draw(p, now);
}

void ProgressEnd(Progress& p) {
    if (p.watcher && !p.label.empty()) p.watcher(p, true);
    if (p.tty && p.drawn) {
        fprintf(stderr, "\r\x1b[K");
        fflush(stderr);
    }
    p.drawn = false;
}

std::string Printable(const std::string& text) {
    std::string line;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            line += static_cast<char>(c);
            continue;
        }
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        line += hex;
    }
    return line;
}

void LogLine(const std::string& text) {
    fprintf(stderr, "reelvol: %s\n", Printable(text).c_str());
    fflush(stderr);
}
