// The sysop's chat with the caller (F10) and the shell to the command
// interpreter (F5), both run as event handlers.
#pragma once
#include <cstdint>

extern int16_t ChatStartMinute;

void SysopChat();
void DosShell();
