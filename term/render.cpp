// The renderer: the terminal bytes that bring a UTF-8 terminal from what
// it shows to the screen model, sending only the cells that changed; a
// terminal below 80 x 25 gets what fits and a notice.
#include "term/render.h"

#include <algorithm>

#include "term/cp437.h"

namespace {

// PC colour number to ANSI colour number.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char kSmallNotice[] = "needs 80x25";

std::string Sgr(unsigned char attr) {
    int fg = attr & 7, bg = (attr >> 4) & 7;
    std::string s = "\x1b[0;";
    if (attr & 0x80) s += "5;";
    s += std::to_string((attr & 8 ? 90 : 30) + kPcToAnsi[fg]);
    s += ';';
    s += std::to_string(40 + kPcToAnsi[bg]);
    s += 'm';
    return s;
}

std::string MoveTo(int row, int col) {
    return "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

struct Painter {
    int rows, cols;  // what fits: at most 25 x 80
    bool small;      // the terminal is below 80 x 25
    int noticeRow, noticeCol, noticeLen;
    int termRow = -1, termCol = -1;  // terminal cursor; -1 unknown
    int termAttr = -1;
    std::string out;

    Painter(int termRows, int termCols) {
        if (termRows <= 0) termRows = 25;
        if (termCols <= 0) termCols = 80;
        rows = std::min(termRows, 25);
        cols = std::min(termCols, 80);
        small = termRows < 25 || termCols < 80;
        noticeLen = small ? std::min<int>(cols, sizeof kSmallNotice - 1) : 0;
        noticeRow = rows;
        noticeCol = cols - noticeLen + 1;
    }

    bool UnderNotice(int row, int col) const { return small && row == noticeRow && col >= noticeCol; }
    bool Shows(int row, int col) const { return row <= rows && col <= cols && !UnderNotice(row, col); }

    void Cell(int row, int col, const ScreenCell& c) {
        if (termRow != row || termCol != col) out += MoveTo(row, col);
        if (termAttr != c.attr) {
            out += Sgr(c.attr);
            termAttr = c.attr;
        }
        out += Cp437ToUtf8(c.ch);
        termRow = row;
        termCol = col + 1;
        // Past the terminal's last column the terminal's own idea of the
        // cursor differs between terminals: position explicitly next time.
        if (col >= cols) termRow = -1;
    }

    void Notice() {
        if (!small) return;
        out += MoveTo(noticeRow, noticeCol);
        out += "\x1b[0;97;41m";
        out.append(kSmallNotice, noticeLen);
        termRow = -1;
        termAttr = -1;
    }
};

bool SameCell(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

std::string RenderDiff(const ScreenModel* prev, const ScreenModel& now, int rows, int cols) {
    Painter p(rows, cols);
    if (!prev) p.out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    for (int r = 1; r <= p.rows; ++r)
        for (int c = 1; c <= p.cols; ++c) {
            const ScreenCell& cell = now.cell[r - 1][c - 1];
            if (!p.Shows(r, c)) continue;
            if (prev && SameCell(prev->cell[r - 1][c - 1], cell)) continue;
            p.Cell(r, c, cell);
        }
    if (!prev) p.Notice();

    bool drew = !p.out.empty();
    bool shown = now.cursorVisible && p.Shows(now.row, now.col);
    bool wasShown = prev && prev->cursorVisible && p.Shows(prev->row, prev->col);
    if (shown && (drew || !prev || prev->row != now.row || prev->col != now.col))
        p.out += MoveTo(now.row, now.col);
    if (shown && (!prev || !wasShown)) p.out += "\x1b[?25h";
    if (!shown && wasShown) p.out += "\x1b[?25l";
    if (prev && now.beeps > prev->beeps) p.out.append(std::min(now.beeps - prev->beeps, 3), '\a');
    return p.out;
}
