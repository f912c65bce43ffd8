// PUTSYS, the drop-file writer: writes the drop file that GETSYS read back
// for the BBS, in the same format, from the caller record and the values
// GETSYS kept.
#pragma once
#include <cstdint>
#include <string>

// Chooses the writer by DropFileKind; with None (nothing was read, or the
// read failed) nothing is written.  Text formats are replaced atomically;
// PCBOARD.SYS and USERS.SYS are updated in place, record 1 only.  Platform
// failures are raised as DoorError for the caller's handler.
void WriteDropFile();

// The bytes the text writer for DropFileKind would write (empty for the
// PCBoard formats and None).
std::string DropFileText();

// Numbers as the writers put them: decimal, or with one blank in front
// when not negative; reals in their shortest form, whole ones without a point.
std::string Decimal(int64_t v);
std::string BlankDecimal(int64_t v);
std::string RealText(double v, bool blank);
