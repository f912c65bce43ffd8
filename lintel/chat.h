// The sysop's chat with the caller (F10) and the shell to the command
// interpreter (F5), both run as event handlers.
#pragma once
#include <cstdint>

// The chat's state: the minute of the day the chat began.
struct ChatState {
    int16_t ChatStartMinute = 0;
};

void SysopChat();
void DosShell();
