// The door's own program: main menu, volume browser, request dialogue.
