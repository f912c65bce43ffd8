// The drop-file writer: writes the drop file that the reader read back
// for the BBS, in the same format, from the caller record it is given and
// the values the reader kept in it.
#pragma once
#include <cstdint>
#include <string>

#include "lintel/record.h"

// Chooses the writer by DropFileKind; with None (nothing was read, or the
// read failed) nothing is written.  Text formats are replaced atomically,
// or rewritten in place where the directory takes no temporary file;
// PCBOARD.SYS and USERS.SYS are updated in place, record 1 only.  Only the
// file that was read is written: one the BBS removed meanwhile stays
// removed.  Both are said on standard error and in the system log.
// Platform failures are raised as DoorError for the caller's handler.
void WriteDropFile(const CallerRecord& c);

// The bytes the text writer for DropFileKind would write (empty for the
// PCBoard formats and None).
std::string DropFileText(const CallerRecord& c);

// Numbers as the writers put them: decimal, or with one blank in front
// when not negative; reals in their shortest form, whole ones without a point.
std::string Decimal(int64_t v);
std::string BlankDecimal(int64_t v);
std::string RealText(double v, bool blank);
