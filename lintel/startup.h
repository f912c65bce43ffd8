// Door start-up: InitDoor turns the bare process into a door ready to talk
// to the caller: keys and timer, configuration lines 1 to 4, the drop
// file, the line, both screens.  The command line comes first
// (commandline.h).
#pragma once

// Decides the caller's line once the drop file is read: LocalMode, the
// port number, and the backend the open will use (the command line's line
// option, DOOR32.SYS's inherited descriptor, or the COM port's device).
// A line the door cannot use (a COM port with no device, a DOOR32.SYS
// descriptor that is not open here) is refused with a report; nothing
// has touched the line then.
void ChooseLine();

// Defines Alt-X and Alt-N (keys 15-22) and binds every hot key to its
// handler, none enabled yet.
void BindSysopKeys();

// With --check InitDoor returns once the drop file is read and the line
// decided, touching no key, timer or line; the application reads its
// settings (a fault there is a refusal too) and calls CheckEnd (checklisting.h).
void InitDoor();
